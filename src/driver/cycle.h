// The driver's cycle: one run from the host's call to its return.
#pragma once

#include <cstdint>

#include "common/run_context.h"
#include "link/inbound_message.h"
#include "link/poll.h"
#include "pbxlink/pbxlink.h"

namespace pbx {

// The variant named by the exchange-type name, compared whole, ASCII case ignored.
int32_t VariantFromName(const char* name);

// One poll, then ShouldStop; a stop forces status to -1 but the message, if
// any, is still returned.
InboundMessage* PollStep(const RunContext& run, PollResult& status);

// Resets the run's state, then turns until something ends the run; the
// host's record, the platform and that state go down to every part as one
// context.
int32_t RunCycle(DriverHost& host);

}  // namespace pbx
