// The sending side of the link: data frames with their handshake.
#pragma once

#include <cstdint>

#include "common/run_context.h"
#include "link/send_result.h"

namespace pbx {

// The longest text a frame carries.
constexpr int32_t kMaxFrameText = 1021;

// kSendStop, kSendNoAck, kSendWriteFailed or kSendAcknowledged.
SendResult SendFrame(const RunContext& run, const char* text);

}  // namespace pbx
