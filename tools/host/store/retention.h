// Pruning of what only helps diagnosis: log rows and the daily trace
// files (the driver's beside the program, the host's in its directory)
// older than a number of days, and the chain's outbox entries once sent.
// Call records, wake-up reports and orders are never pruned.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "common/console.h"
#include "store/store.h"

namespace pbxhost {

struct Pruned {
    int64_t logRows = 0;
    int traceFiles = 0;
    int64_t outboxEntries = 0;  // of the chain's outbox, sent
    int64_t heldBack = 0;       // waiting for the central database, so kept
};

// Log rows logged before the day keepDays before today, and
// PKT_YYYYMMDD.TXT files in traceDirectory of such days.
bool PruneOlderThan(Store& store, int keepDays, const std::string& traceDirectory, Pruned& pruned,
                    std::string& error);

// PKT_YYYYMMDD.TXT files in traceDirectory of days before the day
// keepDays before today.
bool PruneTraces(int keepDays, const std::string& traceDirectory, Pruned& pruned, std::string& error);

// The directory of the running program, where the driver writes its traces.
std::string ProgramDirectory();

// Pruning at the start and then every hour, for a run; nothing when
// keepDays is 0.
class Retention {
public:
    using Clock = std::chrono::steady_clock;
    // hostTraces: the host's trace directory; empty: none.
    Retention(int keepDays, Store& store, Console& console, std::string hostTraces = "");
    Clock::time_point Due(Clock::time_point now) const;
    void RunIfDue(Clock::time_point now);

private:
    int keepDays_;
    Store& store_;
    Console& console_;
    std::string traceDirectory_;
    std::string hostTraces_;
    Clock::time_point next_;
};

}  // namespace pbxhost
