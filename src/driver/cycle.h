// The driver's cycle: one run from the host's call to its return.
#pragma once

#include <cstdint>

#include "common/run_state.h"
#include "pbxlink/pbxlink.h"
#include "platform/platform.h"

namespace pbx {

// Starts state afresh, then turns until something ends the run; the host's
// record, the platform and the state go down to every part as one context.
// Run hands it a state of its own, so runs at once share nothing.
int32_t RunCycle(DriverHost& host, Platform& platform, RunState& state);

}  // namespace pbx
