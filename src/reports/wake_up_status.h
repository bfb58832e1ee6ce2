// Decoding of a wake-up status report ("40", "41", "42").
#pragma once

#include <cstdint>

#include "link/inbound_message.h"
#include "pbxlink/pbxlink.h"

namespace pbx {

// 0 to go on, -1 when the host refused the report and then asked to stop.
int32_t DecodeWakeUpStatus(const DriverHost& host, const InboundMessage& message);

}  // namespace pbx
