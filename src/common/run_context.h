// What every part of a run works with: the host's record, the platform and
// the run's state. Run makes one at its start and hands it down.
#pragma once

#include "common/run_state.h"
#include "pbxlink/pbxlink.h"
#include "platform/platform.h"

namespace pbx {

struct RunContext {
    const DriverHost& host;
    Platform& platform;
    RunState& state;
};

}  // namespace pbx
