// Scripted sessions of the storage fault sweep, and what a finished one must
// leave: every report the exchange saw acknowledged stored once, every order
// done and sent no more than once again, a sound database.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "exchange_model.h"
#include "reliability/station_run.h"
#include "reliability/storage_faults.h"
#include "support/virtual_platform.h"

namespace storagesweep {

struct StorageSession {
    std::string name;
    std::string exchangeType = "HOTELCIL";
    int calls = 0;                    // waiting at the exchange at the start
    std::vector<std::string> orders;  // queued while the host runs
    int callsBefore = 0;              // stored by a clean run before the session: an existing file
};

const std::vector<StorageSession>& StorageSessions();

// One pass: the faulted run, then (the fault mended) the host started again
// with the orders the operator could not queue, on the same database and
// against the same exchange.
struct SweepOutcome {
    StationOutcome faulted;
    StationOutcome mended;
    int operations = 0;  // file operations of the faulted run that a fault could fail
    int full = 0, busy = 0, io = 0;  // of those, the ones each kind of fault could
    int injected = 0;
    int OperationsFor(int code) const { return code == SQLITE_FULL ? full : code == SQLITE_BUSY ? busy : io; }
    std::vector<std::string> wrong;  // what the pass broke, empty when sound
};

SweepOutcome RunPass(const StorageSession& session, const storage_faults::Plan& plan,
                     const std::string& directory);

const char* CodeName(int code);

}  // namespace storagesweep
