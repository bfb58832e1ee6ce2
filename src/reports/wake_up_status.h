// Decoding of a wake-up status report ("40", "41", "42").
#pragma once

#include <cstdint>

#include "common/run_context.h"
#include "link/inbound_message.h"

namespace pbx {

// 0 to go on, -1 when the host refused the report and then asked to stop.
int32_t DecodeWakeUpStatus(const RunContext& run, const InboundMessage& message);

}  // namespace pbx
