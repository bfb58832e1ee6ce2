// The station's settings for the chain's central database.
#pragma once

#include <string>
#include <vector>

namespace pbxhost {

struct CentralOptions {
    std::string conninfo;        // a libpq connection string or URI; empty: no central database
    std::string passwordFile;    // empty: libpq's own (PGPASSFILE, ~/.pgpass, a client certificate)
    std::string stationId;       // the station's name in the chain
    int batchSize = 5000;        // records in one central transaction
    int alertAfterSeconds = 0;   // 0: no alert
    std::vector<std::string> onBacklog;  // run when the oldest entry waits longer than that
    bool enabled() const { return !conninfo.empty(); }
};

// Empty when the settings can be used together, else what is wrong.
std::string CheckCentralOptions(const CentralOptions& options);

// Empty when libpq can read the connection string, else what is wrong with
// it. A password in it is refused: it would stand on the command line or in
// a settings file that others may read.
std::string CheckConninfo(const std::string& conninfo);

}  // namespace pbxhost
