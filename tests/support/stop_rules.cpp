/*
 * Follows the callbacks of one run and keeps the first breach of the rules for ending it. Note
 * numbers each callback, checks it against the current mode, then stores it with its result as the
 * previous one, so callbacks must be noted in the order they happened. The first stop opens an
 * ending phase with a small budget of callbacks still allowed. From then on every callback is
 * charged to that budget, apart from the trace's failure line.
 */
#include "support/stop_rules.h"

#include <cstring>

#include "common/texts.h"

namespace pbxtest {
namespace {

constexpr int32_t kHostStop = -99;
constexpr int kPollByte = 'T';
constexpr int kEnq = 0x05;
constexpr int kAck = 0x06;
constexpr int kNak = 0x15;
// The trace's failure line up to its argument.
constexpr char kTraceFailedPrefix[] = "Neuspjelo pisanje u datoteku prometa";

bool Same(const char* a, const char* b) { return a != nullptr && std::strcmp(a, b) == 0; }

}  // namespace

const char* CallName(Call call) {
    switch (call) {
        case Call::kExchangeType: return "GetExchangeType";
        case Call::kNextCommand: return "GetNextCommand";
        case Call::kRetry: return "CommandRetry";
        case Call::kDone: return "CommandDone";
        case Call::kError: return "CommandError";
        case Call::kRead: return "ReadByte";
        case Call::kWrite: return "WriteBytes";
        case Call::kShouldStop: return "ShouldStop";
        case Call::kReportCall: return "ReportCall";
        case Call::kReportWakeUp: return "ReportWakeUp";
        case Call::kLog: return "LogMessage";
        case Call::kLinkState: return "SetLinkState";
    }
    return "?";
}

void StopRules::Break(const std::string& what) {
    // The first violation stays and later ones are dropped, so the message points to where the run
    // first went wrong. Numbers count from 1, as Note raises index_ before any check.
    if (violation_.empty()) violation_ = "callback " + std::to_string(index_) + ": " + what;
}

void StopRules::Stop(const Tail& tail, const std::string& cause) {
    // Reached only while ending_ is false, because Note returns before its switch once a stop is
    // seen. A second stop condition therefore cannot refill the budget.
    ending_ = true;
    tail_ = tail;
    cause_ = cause + " (callback " + std::to_string(index_) + ")";
}

void StopRules::Note(Call call, int32_t result, int byte, const char* text) {
    ++index_;
    // The flag lasts for one callback. It is cleared here and raised again only by a new reception
    // ACK or by a failure line belonging to the last one, so a ShouldStop further on gets no
    // budget for a report.
    const bool afterReceptionAck = receptionAck_;
    receptionAck_ = false;

    if (!started_) {
        if (call != Call::kExchangeType) Break(std::string(CallName(call)) + " before GetExchangeType");
        started_ = true;
        previous_ = call;
        previousResult_ = result;
        return;
    }
    if (call == Call::kExchangeType) Break("GetExchangeType asked again");

    // A byte that was traced may still bring the trace's failure line.
    const bool traceLine = call == Call::kLog && text != nullptr &&
                           std::strncmp(text, kTraceFailedPrefix, std::strlen(kTraceFailedPrefix)) == 0 &&
                           (previous_ == Call::kRead || previous_ == Call::kWrite);
    // The ACK of a report that could not be written still leaves the report
    // acknowledged as far as the driver knows.
    if (afterReceptionAck && (traceLine || (call == Call::kLog && Same(text, pbx::text::kSendFailedControl))))
        receptionAck_ = true;

    if (ending_) {
        // After a poll's ReadByte -99 the budget is one ShouldStop: the first takes the slot from
        // 1 to 0, a second finds 0 and is a violation. A CommandDone has no slot at all and is one
        // at once.
        int* slot = nullptr;
        if (call == Call::kShouldStop) slot = &tail_.shouldStop;
        if (call == Call::kLog) slot = &tail_.log;
        if (call == Call::kReportCall || call == Call::kReportWakeUp) slot = &tail_.report;
        if (call == Call::kWrite && byte == kAck) slot = &tail_.ack;
        if (call == Call::kWrite && byte == kNak) slot = &tail_.nak;
        if (traceLine) {
        } else if (slot == nullptr || *slot == 0) {
            Break(std::string(CallName(call)) + " after " + cause_);
        } else {
            --*slot;
        }
        previous_ = call;
        previousResult_ = result;
        return;
    }

    switch (call) {
        case Call::kRead:
            if (result == kHostStop) Stop(commandMode_ ? Tail{} : Tail{1, 0, 0, 0, 0}, "ReadByte -99");
            break;
        case Call::kWrite:
            // Command mode lasts until the next ShouldStop. Without it, a 'T' inside a command's
            // frame would be taken for a poll byte.
            if (!commandMode_ && byte == kEnq) commandMode_ = true;
            if (!commandMode_ && byte != kPollByte && byte != kAck && byte != kNak)
                Break("a poll wrote byte " + std::to_string(byte));
            if (commandMode_) {
                if (result == kHostStop) Stop(Tail{}, "WriteBytes -99 while sending a command");
            } else if (byte == kPollByte) {
                if (result == kHostStop) Stop(Tail{1, 0, 0, 0, 0}, "WriteBytes -99 for the poll byte");
                else if (result != 0) Stop(Tail{1, 1, 0, 0, 0}, "the poll byte not written");
            } else if (byte == kAck && previous_ == Call::kRead && previousResult_ == 0) {
                // Only an ACK right after a read that gave a byte counts; one that follows any
                // other callback leaves the flag down.
                receptionAck_ = true;
            }
            break;
        case Call::kShouldStop:
            commandMode_ = false;
            if (result != 0)
                // The report's line, and the line of a further ACK that failed.
                Stop(afterReceptionAck ? Tail{1, 2, 1, 1, 0} : Tail{}, "ShouldStop nonzero");
            break;
        case Call::kNextCommand:
            if (result > 0) Stop(Tail{1, 0, 0, 0, 0}, "GetNextCommand positive");
            break;
        case Call::kLog:
            if (Same(text, pbx::text::kNoMemoryMessage) || Same(text, pbx::text::kNoMemoryPayload))
                Stop(Tail{1, 1, 0, 0, 1}, "no memory for a report");
            break;
        default:
            break;
    }
    previous_ = call;
    previousResult_ = result;
}

}  // namespace pbxtest
