// The front desk of a run, started beside the driver from the run's options.
#pragma once

#include <memory>

#include "front_desk.h"
#include "host_options.h"
#include "run_host.h"

namespace pbxhost {

// Hooks that start the desk into holder once the run's database and live
// state exist, and stop it after the driver. Without --http they do nothing.
StationHooks FrontDeskHooks(const RunOptions& options, std::unique_ptr<FrontDesk>& holder);

}  // namespace pbxhost
