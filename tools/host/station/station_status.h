// The station at a glance: the link, the last report, today's work and the
// orders, read from the database (and the live state in the host itself).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "station/billing.h"
#include "station/live_state.h"
#include "store/outbox.h"
#include "store/reader.h"

namespace pbxhost {

struct StationStatus {
    bool hostRunning = false;            // a host holds the database now
    bool driverRunning = false;          // as the host last said
    std::string link = "stopped";        // a LinkCondition name
    std::string linkSince;               // empty: not known
    std::string linkDetail;
    int64_t hostPid = 0;
    std::string startedAt;
    std::string updatedAt;
    std::optional<std::string> lastReportAt;  // the newest call record or wake-up report stored
    std::string today;                   // "YYYY-MM-DD", the day of the counts
    int64_t callsToday = 0;              // stored today
    int64_t pulsesToday = 0;
    std::vector<BillTotal> costToday;
    int64_t wakeUpsToday = 0;
    int64_t ordersDoneToday = 0;
    int64_t ordersFailedToday = 0;
    int64_t ordersWaiting = 0;           // queued or being sent
    int64_t ordersFailed = 0;            // all that ever failed
    OutboxSummary central;               // the chain's outbox, when the station has one
};

// What the database holds. hostRunning is what the stored row says; a
// caller that can tell better (the lock, the live state) sets it after.
bool ReadStatus(Reader& reader, StationStatus& status, std::string& error);

// No host holds the database: what the row says of the link is history.
// A host that ended without stopping (killed) left its last condition
// there; it is kept as the detail.
void NoHostRunning(StationStatus& status);

// The live state of a host in this process over what was stored.
void ApplyLive(StationStatus& status, const LiveSnapshot& live);

// The outbox as status and /metrics show it: the oldest entry's age now.
struct CentralFigures {
    int64_t waiting = 0;
    std::optional<int64_t> oldestSeconds;
};
CentralFigures CentralFiguresOf(const OutboxSummary& summary);
// Its /metrics families (Prometheus' text format); nothing without an outbox.
std::string CentralMetricsText(const OutboxSummary& summary);

// One line, the members in the order scripts know.
std::string StatusJson(const StationStatus& status);
std::string StatusText(const StationStatus& status);

}  // namespace pbxhost
