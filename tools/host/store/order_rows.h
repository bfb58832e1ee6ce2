// The order queue (the commands table) read back: the orders themselves,
// and their counts for the status and the metrics.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/reader.h"

namespace pbxhost {

struct OrderRow {
    int64_t id = 0;
    std::string kind;       // "class", "wake", "cancel"
    std::string extension;
    std::string classCode;  // class only
    std::string wakeUpTime; // "HH:MM", wake and cancel only
    std::string state;      // "queued", "sending", "done", "failed"
    int64_t attempts = 0;
    std::string errorCode;  // CommandError's code, "invalid" for a row set aside
    std::string queuedAt;
    std::string lastAttemptAt;
    std::string finishedAt;
    std::string text;       // the order as a command line
};

struct OrderQuery {
    std::optional<std::string> state;     // only orders in this state
    std::optional<std::string> extension; // only orders for this extension
    int limit = 200;                      // newest first
};

bool ReadOrders(Reader& reader, const OrderQuery& query, std::vector<OrderRow>& orders, std::string& error);

// Wake-up orders and their cancels, not failed, queued at since or later,
// in the order queued.
bool ReadWakeUpOrdersSince(Reader& reader, const std::string& since, std::vector<OrderRow>& orders,
                           std::string& error);

// Orders finished on day or after it ("YYYY-MM-DD"), those still open
// (queued or being sent) and all that failed.
struct OrderCounts {
    int64_t doneSince = 0;
    int64_t failedSince = 0;
    int64_t open = 0;
    int64_t failed = 0;
};
bool CountOrders(Reader& reader, const std::string& day, OrderCounts& counts, std::string& error);

// Every state, 0 for one no order is in.
bool CountOrdersByState(Reader& reader, std::map<std::string, int64_t>& byState, std::string& error);

}  // namespace pbxhost
