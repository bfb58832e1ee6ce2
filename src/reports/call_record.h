// Decoding of a call record ("00" report) for the host's charging.
#pragma once

#include <cstdint>

#include "common/run_state.h"
#include "common/run_context.h"
#include "link/inbound_message.h"

namespace pbx {

// 0 to go on, -1 when the host refused the record and then asked to stop.
// The variant tells where the call type stands.
int32_t DecodeCallRecord(const RunContext& run, const InboundMessage& message, ExchangeVariant variant);

}  // namespace pbx
