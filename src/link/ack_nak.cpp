/*
 * Sends a single ACK or NAK byte as a traced write. SendAck and SendNak differ only in the byte
 * and the pause, and share SendAnswer for the sleep, the write and the translation into a
 * SendResult.
 */
#include "link/ack_nak.h"

#include "common/host_log.h"
#include "common/texts.h"
#include "link/link_bytes.h"

namespace pbx {
namespace {

constexpr int32_t kPauseBeforeAckMs = 100;
constexpr int32_t kPauseBeforeNakMs = 500;

SendResult SendAnswer(const RunContext& run, uint8_t byte, int32_t pauseMs) {
    run.platform.SleepMs(pauseMs);
    const int32_t written = WriteTracedByte(run, byte);
    // Tested before the general failure check so that a stop by the host ends without a failure
    // line in the log.
    if (written == kHostStop) return kSendStop;
    if (written != 0) {
        LogNow(run, text::kSendFailedControl);
        return kSendWriteFailed;
    }
    return kSendWritten;
}

}  // namespace

SendResult SendAck(const RunContext& run) { return SendAnswer(run, kAck, kPauseBeforeAckMs); }

SendResult SendNak(const RunContext& run) { return SendAnswer(run, kNak, kPauseBeforeNakMs); }

}  // namespace pbx
