// GET /metrics: the station in Prometheus' text format, behind the same gate
// as the API: the link, the last report, what is stored, the orders, the
// reconnects, the store's errors and the driver's runs.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "station/live_state.h"
#include "store/outbox.h"
#include "web/desk_context.h"

namespace pbxhost {

struct StationMetrics {
    LiveSnapshot live;
    std::optional<int64_t> secondsSinceLastReport;  // none: no report stored yet
    int64_t callRecords = 0;
    int64_t wakeUpReports = 0;
    std::map<std::string, int64_t> ordersByState;  // every state, 0 when none
    int64_t storeErrors = 0;
    OutboxSummary central;  // the chain's outbox
};

std::string MetricsText(const StationMetrics& metrics);

void AddMetricsRoute(httplib::Server& server, DeskContext& desk);

}  // namespace pbxhost
