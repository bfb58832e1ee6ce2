// Routing of a received report by its code.
#pragma once

#include <cstdint>

#include "link/inbound_message.h"
#include "pbxlink/pbxlink.h"

namespace pbx {

// 0 to go on, -1 to end the run.
int32_t DispatchReport(const DriverHost& host, const InboundMessage& message);

}  // namespace pbx
