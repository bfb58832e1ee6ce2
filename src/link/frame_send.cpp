#include "link/frame_send.h"

#include <cstddef>

#include "common/host_log.h"
#include "common/texts.h"
#include "link/block_check.h"
#include "link/link_bytes.h"

namespace pbx {
namespace {

constexpr int32_t kFrameSize = kMaxFrameText + 3;  // STX, text, ETX, BCC
constexpr int32_t kPauseAfterEnqMs = 100;
constexpr int32_t kPauseBeforeFrameMs = 100;
constexpr int32_t kPauseAfterFrameByteMs = 10;
constexpr int32_t kPauseBeforeAnswerMs = 100;

// Length of text, or kMaxFrameText + 1 for anything longer; never reads
// further than that.
int32_t BoundedLength(const char* text) {
    int32_t length = 0;
    while (length <= kMaxFrameText && text[length] != '\0') ++length;
    return length;
}

// Reads the exchange's answer: kSendAcknowledged for ACK, kSendNoAck for
// anything else or nothing, kSendStop when the host wants to stop.
SendResult ReadAnswer(const RunContext& run) {
    uint8_t answer = 0;
    const int32_t read = ReadTracedByte(run, answer);
    if (read == kHostStop) return kSendStop;
    if (read != 0 || answer != kAck) return kSendNoAck;
    return kSendAcknowledged;
}

}  // namespace

SendResult SendFrame(const RunContext& run, const char* text) {
    if (text == nullptr) text = "";
    const int32_t length = BoundedLength(text);
    if (length > kMaxFrameText) {
        // Refused before the handshake: the exchange never sees a cut frame.
        LogNow(run, text::kSendFailedFrame);
        return kSendWriteFailed;
    }

    Platform& platform = run.platform;
    const int32_t enq = WriteTracedByte(run, kEnq);
    if (enq == kHostStop) return kSendStop;
    if (enq != 0) {
        LogNow(run, text::kSendFailedControl);
        return kSendWriteFailed;
    }
    platform.SleepMs(kPauseAfterEnqMs);

    const SendResult ready = ReadAnswer(run);
    if (ready != kSendAcknowledged) return ready;
    platform.SleepMs(kPauseBeforeFrameMs);

    uint8_t frame[kFrameSize];
    int32_t size = 0;
    BlockCheck bcc;
    frame[size++] = kStx;
    for (int32_t i = 0; i < length; ++i) {
        const uint8_t byte = static_cast<uint8_t>(text[i]);
        frame[size++] = byte;
        bcc.Add(byte);
    }
    frame[size++] = kEtx;
    bcc.Add(kEtx);
    frame[size++] = bcc.Value();

    for (int32_t i = 0; i < size; ++i) {
        const int32_t written = WriteTracedByte(run, frame[i]);
        if (written == kHostStop) return kSendStop;
        if (written != 0) {
            LogNow(run, text::kSendFailedFrame);
            return kSendWriteFailed;
        }
        platform.SleepMs(kPauseAfterFrameByteMs);
    }
    platform.SleepMs(kPauseBeforeAnswerMs);

    return ReadAnswer(run);
}

}  // namespace pbx
