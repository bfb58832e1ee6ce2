// The order queue (the commands table) for other processes and the web
// part: an order is checked exactly as a command line is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/reader.h"
#include "store/store.h"

namespace pbxhost {

enum class OrderResult { kQueued, kBad, kFailed };

// line: "class EXT CODE", "wake EXT HH:MM" or "cancel EXT HH:MM". kBad with
// a message naming what is wrong (nothing is stored); kFailed when the
// database refused it.
OrderResult QueueOrder(Store& store, const std::string& line, int64_t& id, std::string& message);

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

}  // namespace pbxhost
