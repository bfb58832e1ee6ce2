// One run of the reference host, as a list of phases, each a function of its
// own: check, open the store, start the chain's forwarder, load the driver,
// feed the commands files, open the trace, wire the live state (and start
// the desk), open the link, run until stopped, summarise.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "app/host_options.h"
#include "common/console.h"
#include "session/host_session.h"
#include "station/live_state.h"
#include "store/store.h"

namespace pbxhost {

// What runs beside the driver in the same process (the web front desk):
// started once the database is open, before the link is opened;
// stopped after the driver, before the database closes.
struct StationHooks {
    // False with a message: the run does not start (kExitCouldNotStart).
    std::function<bool(Store& store, LiveState& live, Console& console, std::string& error)> start;
    std::function<void()> stop;
};

// The exit status, one of app/exit_status.h.
int RunHost(const RunOptions& options, Console& console, std::atomic<bool>& stop, const StationHooks& hooks = {});

void PrintSummary(Console& console, const SessionCounts& counts, long long commandsWaiting, int runs);

}  // namespace pbxhost
