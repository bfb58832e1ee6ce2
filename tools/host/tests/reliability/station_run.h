// One run of the station in this process, made as RunHost makes it (the
// store, the link's state kept in it, the session), with the real driver in
// virtual time against the exchange model, and orders queued by `queue`
// commands of their own while it runs. It ends as an operator would end it
// once nothing is left to do, or when the host ends it itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exchange_model.h"
#include "session/host_session.h"
#include "support/virtual_platform.h"

namespace storagesweep {

struct StationPlan {
    std::string database;
    // Each queued by a `queue` of its own once the driver runs.
    std::vector<std::string> orders;
    // Virtual time with nothing on the line (but polls) that ends the run.
    int64_t quietMs = 3000;
    int64_t limitMs = 300000;
};

struct StationOutcome {
    int status = 0;   // as the program's: 0 stopped, 1 could not start, 3 a report not stored
    std::string out;  // what the operator saw
    std::string err;
    // Orders a `queue` could not queue (its message is in err).
    std::vector<std::string> ordersRefused;
    pbxhost::SessionCounts counts;
    bool limitReached = false;
};

StationOutcome RunStation(const StationPlan& plan, pbxsim::ExchangeModel& model, pbxtest::VirtualPlatform& platform);

}  // namespace storagesweep
