#include "link/poll_exchange.h"

#include "common/host_log.h"
#include "common/texts.h"
#include "link/ack_nak.h"
#include "link/block_check.h"
#include "link/byte_text.h"
#include "link/link_bytes.h"
#include "link/report_layout.h"
#include "link/report_lengths.h"
#include "link/trace.h"

namespace pbx {
namespace {

constexpr uint8_t kPoll = 'T';
constexpr uint8_t kNothingToReport = 'T';
constexpr uint8_t kReportFollows = 't';
constexpr int32_t kPauseBeforePollMs = 500;
constexpr int32_t kBodyCapacity = 1023;

struct Body {
    uint8_t bytes[kBodyCapacity + 1];
    int32_t length = 0;
};

enum class Reception {
    kChecked,       // the block check came and matched
    kNoStx,         // no STX came: nothing stored
    kStop,
    kNoBlockCheck,  // the frame broke off before its block check
    kBadBlockCheck,
};

// Reads bytes up to and including the BCC. A read that fails before ETX ends
// the frame as if its block check never came: nothing unchecked is accepted.
Reception ReceiveFrame(const RunContext& run, Body& body) {
    uint8_t byte = 0;
    int32_t read;
    while ((read = ReadTracedByte(run, byte)) == 0 && byte != kStx) {
    }
    if (read == kHostStop) return Reception::kStop;
    if (read != 0) return Reception::kNoStx;

    BlockCheck bcc;
    for (;;) {
        read = ReadTracedByte(run, byte);
        if (read == kHostStop) return Reception::kStop;
        if (read != 0) return Reception::kNoBlockCheck;
        bcc.Add(byte);
        if (byte == kEtx) break;
        if (body.length < kBodyCapacity) body.bytes[body.length++] = byte;
    }

    read = ReadTracedByte(run, byte);
    if (read == kHostStop) return Reception::kStop;
    if (read != 0) return Reception::kNoBlockCheck;
    return byte == bcc.Value() ? Reception::kChecked : Reception::kBadBlockCheck;
}

// Logs the line, if any, answers the frame with NAK and gives the result.
InboundMessage* RefuseFrame(const RunContext& run, const char* line, PollResult& result, PollResult code) {
    if (line != nullptr) LogNow(run, line);
    SendNak(run);
    result = code;
    return nullptr;
}

InboundMessage* CheckAndKeep(const RunContext& run, const Body& body, PollResult& result) {
    if (body.length == 0) return RefuseFrame(run, nullptr, result, kPollNoAnswer);
    if (body.length == 1) return RefuseFrame(run, text::kBodyTooShort, result, kPollFaulty);

    const uint8_t first = body.bytes[0];
    const uint8_t second = body.bytes[1];
    const int32_t minimumLength = MinimumBodyLength(first, second);
    if (minimumLength < 0) {
        // The code as the trace shows it: a zero byte must not cut the line.
        char code[2 * kByteTextMax + 1];
        size_t length = WriteByteText(first, code);
        length += WriteByteText(second, code + length);
        code[length] = '\0';
        LogFormattedAt(run, run.platform.Now(), text::kUnknownCodeFormat, code);
        return RefuseFrame(run, nullptr, result, kPollFaulty);
    }
    if (body.length < minimumLength) return RefuseFrame(run, text::kWrongLength, result, kPollFaulty);

    MessageShortage shortage = MessageShortage::kNone;
    InboundMessage* message = MakeInboundMessage(run.platform, first, second, body.bytes + kReportHeaderLength,
                                                 body.length - kReportHeaderLength, shortage);
    switch (shortage) {
        case MessageShortage::kMessage:
            return RefuseFrame(run, text::kNoMemoryMessage, result, kPollFatal);
        case MessageShortage::kPayload:
            return RefuseFrame(run, text::kNoMemoryPayload, result, kPollFatal);
        case MessageShortage::kNone:
            break;
    }

    result = kPollAnswered;
    SendAck(run);
    return message;
}

}  // namespace

InboundMessage* PollExchange(const RunContext& run, PollResult& result) {
    run.platform.SleepMs(kPauseBeforePollMs);

    uint8_t poll = kPoll;
    const int32_t written = run.host.WriteBytes(run.host.context, &poll, 1);
    if (written == kHostStop) {
        result = kPollStop;
        return nullptr;
    }
    if (written != 0) {
        LogNow(run, text::kPollWriteFailed);
        result = kPollFatal;
        return nullptr;
    }

    unsigned char answer = 0;
    const int32_t read = run.host.ReadByte(run.host.context, &answer);
    if (read == kHostStop) {
        result = kPollStop;
        return nullptr;
    }
    if (read != 0) {
        result = kPollNoAnswer;
        return nullptr;
    }
    // An idle exchange leaves no trace: only polls that got something are kept.
    if (answer == kNothingToReport) {
        result = kPollAnswered;
        return nullptr;
    }
    TraceByte(run, poll, kTraceTx);
    TraceByte(run, answer, kTraceRx);
    if (answer != kReportFollows) {
        result = kPollFaulty;
        return nullptr;
    }

    SendNak(run);  // invites the frame

    Body body;
    switch (ReceiveFrame(run, body)) {
        case Reception::kStop:
            result = kPollStop;
            return nullptr;
        case Reception::kNoBlockCheck:
            return RefuseFrame(run, nullptr, result, kPollNoAnswer);
        case Reception::kBadBlockCheck:
            return RefuseFrame(run, text::kBadBlockCheck, result, kPollFaulty);
        case Reception::kNoStx:  // the empty body: refused as no answer
        case Reception::kChecked:
            break;
    }
    return CheckAndKeep(run, body, result);
}

}  // namespace pbx
