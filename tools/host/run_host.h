// One run of the reference host: database, commands, link, driver, summary.
#pragma once

#include <atomic>

#include "console.h"
#include "host_options.h"
#include "host_session.h"

namespace pbxhost {

// The exit status: 0 after a stop, 1 when the run could not start, 3 when
// the database failed during the run.
int RunHost(const RunOptions& options, Console& console, std::atomic<bool>& stop);

void PrintSummary(Console& console, const SessionCounts& counts, long long commandsWaiting, int runs);

}  // namespace pbxhost
