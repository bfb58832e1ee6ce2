/*
 * Plays a scripted session against the driver's Run, with a host that counts callbacks and injects
 * one fault at a chosen count. Every callback takes the same path: Begin counts it, the script and
 * the fault settle its result, and Note passes it to the stop rules and adds a token to the trace.
 * Bytes go to and come from the scripted exchange, while commands are handed out from a queue.
 * WriteByte remembers an acknowledged report until a report or log callback offers it. Finish must
 * follow Run, since a report lost at the very end shows up only there.
 */
#include "sweep_run.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>

#include "common/date_time.h"
#include "pbxlink/pbxlink.h"
#include "support/host_wiring.h"
#include "support/virtual_platform.h"

namespace reliability {
namespace {

using pbxtest::Call;

constexpr int kGrace = 2000;  // callbacks a run may make after the host insisted on stopping

class SweepHost {
public:
    // Keeps references to session, platform and out, so all three must outlive this object.
    SweepHost(const Session& session, const Fault& fault, int budget, pbxtest::VirtualPlatform& platform,
              Outcome& out)
        : session_(session), fault_(fault), budget_(budget), platform_(platform), out_(out) {
        // The scripts are copied because a run uses them up, while the session itself stays
        // unchanged for further runs.
        for (const QueuedReport& report : session.reports) exchange_.reports.push_back(report);
        exchange_.enqAnswers.assign(session.enqAnswers.begin(), session.enqAnswers.end());
        exchange_.frameVerdicts.assign(session.frameVerdicts.begin(), session.frameVerdicts.end());
        commands_.assign(session.commands.begin(), session.commands.end());
        pbxtest::WireHost(host, *this);
        host.retryInterval = session.retryInterval;
        host.traceEnabled = 0;
        // This fault counts allocations, not callbacks, so the platform applies it and the
        // callbacks below behave as without a fault.
        if (fault.kind == FaultKind::kNoMemory) platform_.failAllocationAt = fault.at;
    }

    DriverHost host{};

    // Call once Run has returned. While the run lasts, a lost report is noticed at the next poll
    // or command pass, and after the last one neither comes.
    void Finish() {
        if (awaiting_) Violate("report " + std::to_string(awaitingId_) + " acknowledged but never offered");
        if (rules_.Broken()) Violate(rules_.Violation());
    }

    // The callbacks, wired to host.
    int32_t GetExchangeType(char* buffer, int32_t size) { return ExchangeType(buffer, size); }
    int32_t GetNextCommand(CommandRecord* r) { return NextCommand(*r); }
    int32_t CommandRetry(CommandRecord*) { return Ignored(Call::kRetry, "retry"); }
    int32_t CommandDone(CommandRecord*) { return Ignored(Call::kDone, "done"); }
    int32_t CommandError(const char* code, CommandRecord*) { return Ignored(Call::kError, std::string("error ") + code); }
    int32_t ReadByte(unsigned char* byte) { return ReadOne(*byte); }
    // Takes each write as a single byte; the length is not looked at.
    int32_t WriteBytes(const unsigned char* bytes, int32_t) { return WriteByte(bytes[0]); }
    int32_t ShouldStop() { return StopAnswer(); }
    int32_t ReportCall(int32_t, const PbxDateTime*, const PbxDateTime*, const PbxSpan*, const char*, int32_t, int32_t,
                       int32_t, const char* dialled) {
        // A refused call answers 1 and a refused wake-up -1, so both signs of a nonzero result are
        // tried.
        return Report(Call::kReportCall, Delivery::kCall, dialled, 1);
    }
    int32_t ReportWakeUp(const char*, const PbxDateTime*, const PbxDateTime*, const char* extension,
                         const PbxDateTime*, const char*) {
        return Report(Call::kReportWakeUp, Delivery::kWakeUp, extension, -1);
    }
    int32_t LogMessage(const PbxDateTime*, const char* text) { return Log(text); }
    int32_t SetLinkState(int32_t) { return Ignored(Call::kLinkState, ""); }

private:
    void Violate(const std::string& what) {
        // The first four violations are enough to explain a run, and the cap keeps an endless one
        // from filling memory.
        if (out_.violations.size() < 4) out_.violations.push_back(what);
    }

    // Counts the callback; true when this one is the N-th or later.
    bool Begin(Call call) {
        // Counting starts at 1, so a fault at 1 hits the very first callback.
        ++index_;
        out_.callbacks = index_;
        out_.calls.push_back(call);
        // Compared with == so that it is recorded once. With a budget of 500, the host insists
        // from callback 501 on and the violation comes at callback 2500.
        if (index_ == budget_ + kGrace) Violate("no end after " + std::to_string(index_) + " callbacks");
        return index_ >= fault_.at;
    }

    bool Insisting() const { return index_ > budget_; }

    // -99 or a failure for a link callback, from the fault; 0 for none.
    int32_t LinkFault(bool reached) {
        // Comes before the fault, so that a run past its budget is told to stop whatever fault it
        // carries.
        if (Insisting()) return -99;
        if (!reached) return 0;
        switch (fault_.kind) {
            case FaultKind::kStopOnce:
                if (fired_) return 0;
                fired_ = true;
                return -99;
            case FaultKind::kStopFromHere: return -99;
            // Needs the exact index. If callback N is not a read or write, that callback fails
            // through FailsHere instead and the link is left alone.
            case FaultKind::kFailOnce: return index_ == fault_.at ? 1 : 0;
            case FaultKind::kLinkFailFromHere: return 1;
            default: return 0;
        }
    }

    // For the callbacks that do not go through LinkFault. Each caller turns it into its own kind
    // of failure: 7 from NextCommand, a nonzero answer from StopAnswer, the refusal value from
    // Report, -1 from the others.
    bool FailsHere() const { return fault_.kind == FaultKind::kFailOnce && index_ == fault_.at; }

    // The rules get the true result, while the trace token leaves out results the driver ignores.
    // A failure in such a callback thus gives the same token as success.
    void Note(Call call, int32_t result, int byte = -1, const char* text = nullptr) {
        rules_.Note(call, result, byte, text);
        uint64_t token = static_cast<uint64_t>(call) << 56;
        // Going through uint32_t keeps the default -1 from spreading into the top byte that holds
        // the call. It fills bits 24 to 55 and no more; a written 'T' (0x54) gives 0x54000000.
        token ^= static_cast<uint64_t>(static_cast<uint32_t>(byte)) << 24;
        if (!ResultIgnored(call)) token ^= static_cast<uint32_t>(result);
        // std::hash need only agree within one execution of the program, so traces must not be
        // stored and compared with those of a later one.
        if (text != nullptr) token ^= std::hash<std::string>{}(text) << 1;
        out_.trace.push_back(token);
    }

    void Event(const std::string& event) { out_.events.push_back(event); }

    // Every report acknowledged is offered before the driver turns to anything else.
    void Delivered(Delivery::Kind kind, const std::string& detail) {
        // Kind and detail must both match. An offer with a wrong number leaves the report
        // outstanding, and it is then reported as a violation.
        if (awaiting_ && awaitingDelivery_.kind == kind && awaitingDelivery_.detail == detail) awaiting_ = false;
    }

    void MustHaveDelivered(const char* before) {
        if (awaiting_) {
            Violate("report " + std::to_string(awaitingId_) + " acknowledged but not offered before " + before);
            // Cleared so that one lost report gives one violation and does not keep SessionDone
            // false for the rest of the run.
            awaiting_ = false;
        }
    }

    // True when the script is used up and nothing is in flight. record_ is null until the first
    // command pass; after that, pending in the driver's own record tells whether a command is
    // still open. An outstanding report also holds the run open, so a stop cannot fall between its
    // acknowledgement and its offer.
    bool SessionDone() const {
        return exchange_.reports.empty() && exchange_.Idle() && commands_.empty() &&
               (record_ == nullptr || record_->pending == 0) && polls_ >= session_.minimumPolls && !awaiting_;
    }

    int32_t ExchangeType(char* buffer, int32_t size) {
        Begin(Call::kExchangeType);
        std::snprintf(buffer, static_cast<size_t>(size), "%s", session_.exchangeType.c_str());
        // The buffer is filled even when the call fails, because the driver ignores this result
        // and goes on with the type it finds there.
        const int32_t result = FailsHere() ? -1 : 0;
        Note(Call::kExchangeType, result);
        return result;
    }

    int32_t NextCommand(CommandRecord& record) {
        Begin(Call::kNextCommand);
        MustHaveDelivered("the next command pass");
        record_ = &record;
        // Stays -1 when the queue is empty and no command is pending, which means there is nothing
        // to send.
        int32_t result = -1;
        if (FailsHere()) {
            result = 7;  // the host's way to end the run
        } else if (record.pending != 0) {
            result = 0;  // placed again after CommandRetry
        } else if (!commands_.empty()) {
            // The record points into placed_, so placed_ has to stay unchanged while the command
            // is pending. It is replaced only here, where pending is 0, and the pointers therefore
            // survive retries.
            placed_ = commands_.front();
            commands_.pop_front();
            record.pending = 1;
            record.commandCode = placed_.code.c_str();
            record.extension = placed_.extension.c_str();
            record.classCode = placed_.classCode.c_str();
            record.wakeUpTime = pbx::MakeDateTime(2024, 3, 15, placed_.hour, placed_.minute, 0);
            record.attemptCount = 0;
            result = 0;
        }
        Note(Call::kNextCommand, result);
        return result;
    }

    int32_t Ignored(Call call, const std::string& event) {
        Begin(call);
        // SetLinkState passes an empty event, so link changes reach the trace but not the event
        // list.
        if (!event.empty()) Event(event);
        const int32_t result = FailsHere() ? -1 : 0;
        Note(call, result);
        return result;
    }

    int32_t ReadOne(unsigned char& byte) {
        const bool reached = Begin(Call::kRead);
        // A link fault is settled before the exchange is asked, so the waiting byte is not taken
        // and a later read can still get it.
        int32_t result = LinkFault(reached);
        int value = -1;
        if (result == 0) {
            uint8_t next = 0;
            result = exchange_.Read(next);
            // Fires only when a byte really came, so a fault set on a read without data waits for
            // the next byte.
            if (result == 0 && reached && !fired_ &&
                (fault_.kind == FaultKind::kByteLost || fault_.kind == FaultKind::kByteGarbled)) {
                fired_ = true;
                // The exchange has already handed the byte over, so it is gone for good, unlike
                // with a failed link.
                if (fault_.kind == FaultKind::kByteLost) result = 1;
                // Flips bit 5, so 'T' (0x54) would arrive as 't' (0x74).
                next ^= 0x20;
            }
            if (result == 0) {
                byte = next;
                value = next;
            }
        }
        Note(Call::kRead, result, value);
        return result;
    }

    int32_t WriteByte(uint8_t byte) {
        const bool reached = Begin(Call::kWrite);
        // A 'T' inside a command frame is data, so it counts as a poll only outside one. The rules
        // are asked before Note tells them about this byte.
        const bool pollByte = !rules_.SendingCommand() && byte == 'T';
        if (pollByte) {
            ++polls_;
            MustHaveDelivered("the next poll");
        }
        const QueuedReport* awaiting = exchange_.FrameAwaitingAnswer();
        // Kind, detail and id are copied before Received, which may take the report out of the
        // queue and leave the pointer dangling.
        const Delivery delivery = awaiting ? awaiting->delivery : Delivery{};
        const int id = awaiting ? awaiting->id : 0;
        const int32_t result = LinkFault(reached);
        if (result == 0) exchange_.Received(byte);
        Note(Call::kWrite, result, byte);
        // Must follow Note, since the answer concerns the byte just noted.
        if (rules_.ReceptionAck()) {
            if (awaiting == nullptr) {
                Violate("an ACK for a frame the exchange did not send");
            } else if (delivery.kind != Delivery::kNothing) {
                awaiting_ = true;
                awaitingDelivery_ = delivery;
                awaitingId_ = id;
            }
        }
        return result;
    }

    int32_t StopAnswer() {
        const bool reached = Begin(Call::kShouldStop);
        // SessionDone is how a faultless run ends; the other conditions come from a fault or the
        // spent budget.
        bool stop = stopFlag_ || Insisting() || SessionDone() || FailsHere();
        if (reached && fault_.kind == FaultKind::kShouldStopFromHere) stop = true;
        const int32_t result = stop ? 1 : 0;
        Note(Call::kShouldStop, result);
        return result;
    }

    int32_t Report(Call call, Delivery::Kind kind, const char* detail, int32_t refusal) {
        const bool reached = Begin(call);
        Event((kind == Delivery::kCall ? "call " : "wakeup ") + std::string(detail));
        // Counts as delivered even if the host refuses below: the rule is that the driver offers
        // the report, not that the host takes it.
        Delivered(kind, detail);
        bool refuse = FailsHere();
        if (reached && !fired_ &&
            (fault_.kind == FaultKind::kRefuseOnce || fault_.kind == FaultKind::kRefuseThenStop)) {
            fired_ = true;
            refuse = true;
            // The refusal itself does not stop the run; the next ShouldStop does.
            if (fault_.kind == FaultKind::kRefuseThenStop) stopFlag_ = true;
        }
        const int32_t result = refuse ? refusal : 0;
        Note(call, result);
        return result;
    }

    int32_t Log(const char* text) {
        Begin(Call::kLog);
        Event(std::string("log ") + text);
        // Some reports are delivered as nothing but a log line, so the whole text is compared with
        // the expected one.
        Delivered(Delivery::kLine, text);
        const int32_t result = FailsHere() ? -1 : 0;
        Note(Call::kLog, result, -1, text);
        return result;
    }

    const Session& session_;
    const Fault fault_;
    const int budget_;
    pbxtest::VirtualPlatform& platform_;
    Outcome& out_;
    ScriptedExchange exchange_;
    std::deque<ScriptedCommand> commands_;
    ScriptedCommand placed_;
    const CommandRecord* record_ = nullptr;
    pbxtest::StopRules rules_;
    int index_ = 0;
    int polls_ = 0;
    // Shared by the one-shot faults. One flag is enough because a run carries a single fault kind.
    bool fired_ = false;
    bool stopFlag_ = false;
    bool awaiting_ = false;
    Delivery awaitingDelivery_;
    int awaitingId_ = 0;
};

}  // namespace

const char* FaultName(FaultKind kind) {
    switch (kind) {
        case FaultKind::kNone: return "none";
        case FaultKind::kStopOnce: return "-99 once";
        case FaultKind::kStopFromHere: return "-99 on";
        case FaultKind::kFailOnce: return "failure";
        case FaultKind::kLinkFailFromHere: return "link dead";
        case FaultKind::kShouldStopFromHere: return "ShouldStop";
        case FaultKind::kRefuseOnce: return "refused";
        case FaultKind::kRefuseThenStop: return "refused+stop";
        case FaultKind::kNoMemory: return "no memory";
        case FaultKind::kByteLost: return "byte lost";
        case FaultKind::kByteGarbled: return "byte garbled";
    }
    // Reached only by a value outside the enumerators. Without a default label, compilers can warn
    // about a new kind that has no name.
    return "?";
}

// Reads, writes, ShouldStop, the next command and both reports are absent because their results
// steer the driver. Listing one of them here would hide its result from the trace.
bool ResultIgnored(Call call) {
    return call == Call::kExchangeType || call == Call::kRetry || call == Call::kDone || call == Call::kError ||
           call == Call::kLog || call == Call::kLinkState;
}

Outcome RunSession(const Session& session, const Fault& fault, int budget) {
    Outcome out;
    pbxtest::VirtualPlatform platform;
    // Declared after platform and out, which it refers to, so it is destroyed before them.
    SweepHost sweep(session, fault, budget, platform, out);
    out.result = Run(&sweep.host);
    sweep.Finish();
    // Read after Run has returned, so a block still counted here was not released by the run.
    out.liveBlocks = platform.LiveBlocks();
    out.allocationAttempts = platform.allocationAttempts;
    return out;
}

}  // namespace reliability
