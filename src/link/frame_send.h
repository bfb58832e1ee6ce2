// The sending side of the link: data frames with their handshake, lone ACK and NAK.
#pragma once

#include <cstdint>

#include "common/run_context.h"

namespace pbx {

enum SendResult : int32_t {
    kSendStop = -1,
    kSendWritten = 0,
    kSendNoAck = 2,
    kSendWriteFailed = 3,
    kSendAcknowledged = 4,
};

// The longest text a frame carries.
constexpr int32_t kMaxFrameText = 1021;

// kSendStop, kSendNoAck, kSendWriteFailed or kSendAcknowledged.
SendResult SendFrame(const RunContext& run, const char* text);
// kSendStop, kSendWritten or kSendWriteFailed.
SendResult SendAck(const RunContext& run);
SendResult SendNak(const RunContext& run);

}  // namespace pbx
