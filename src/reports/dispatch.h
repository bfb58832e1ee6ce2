// Routing of a received report by its code.
#pragma once

#include <cstdint>

#include "common/run_context.h"
#include "link/inbound_message.h"

namespace pbx {

// 0 to go on, -1 to end the run.
int32_t DispatchReport(const RunContext& run, const InboundMessage& message);

}  // namespace pbx
