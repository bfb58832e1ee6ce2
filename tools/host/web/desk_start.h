// The front desk of a run, started from the run's options.
#pragma once

#include <memory>
#include <string>

#include "console.h"
#include "front_desk.h"
#include "host_options.h"
#include "store.h"

namespace pbxhost {

// Null with a message when the token file cannot be used or the address
// cannot be had. Orders go into the run's queue through store.
std::unique_ptr<FrontDesk> StartFrontDesk(const RunOptions& options, Store& store, Console& console,
                                          DeskLiveSource live, std::string& error);

}  // namespace pbxhost
