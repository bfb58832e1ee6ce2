// The front desk of a run, started beside the driver from the run's options.
#pragma once

#include <memory>

#include "app/host_options.h"
#include "app/run_host.h"
#include "web/front_desk.h"

namespace pbxhost {

// Hooks that start the desk into holder once the run's database and live
// state exist, and stop it after the driver. Without --http they do nothing.
StationHooks FrontDeskHooks(const RunOptions& options, std::unique_ptr<FrontDesk>& holder);

}  // namespace pbxhost
