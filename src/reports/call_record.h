// Decoding of a call record ("00" report) for the host's charging.
#pragma once

#include <cstdint>

#include "link/inbound_message.h"
#include "pbxlink/pbxlink.h"

namespace pbx {

// 0 to go on, -1 when the host refused the record and then asked to stop.
int32_t DecodeCallRecord(const DriverHost& host, const InboundMessage& message);

}  // namespace pbx
