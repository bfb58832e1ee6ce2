/*
 * Reads the commands table through a Reader, as full orders or as counts. The order queries share
 * one column list and go through Collect, which binds the filters and turns each row into an
 * OrderRow with Order; the counts pass plain numbers back. Nothing here writes to the queue.
 */
#include "store/order_rows.h"

#include "store/sqlite_statement.h"
#include "store/store_schema.h"

namespace pbxhost {
namespace {

// Order reads these by position, so a column added or moved here must change its indexes too.
const char* const kColumns =
    "SELECT id, kind, extension, class_code, wake_up_time, state, attempts, error_code, queued_at,"
    " last_attempt_at, finished_at FROM commands";

OrderRow Order(const Statement& row) {
    OrderRow order;
    order.id = row.Int(0);
    order.kind = row.TextOr(1, "");
    order.extension = row.TextOr(2, "");
    order.classCode = row.TextOr(3, "");
    order.wakeUpTime = row.TextOr(4, "");
    order.state = row.TextOr(5, "");
    order.attempts = row.Int(6);
    order.errorCode = row.TextOr(7, "");
    order.queuedAt = row.TextOr(8, "");
    order.lastAttemptAt = row.TextOr(9, "");
    order.finishedAt = row.TextOr(10, "");
    // Cancel orders show the time as well: kind "wake", extension "101" and time "06:30" give
    // "wake 101 06:30". A null time leaves a trailing space.
    order.text = order.kind + " " + order.extension + " " + (order.kind == "class" ? order.classCode : order.wakeUpTime);
    return order;
}

bool Collect(Reader& reader, const std::string& sql, const std::function<void(Statement&)>& bind,
             std::vector<OrderRow>& orders, std::string& error) {
    // Cleared first, so a failed read does not leave an earlier call's orders behind.
    orders.clear();
    return reader.Select(sql, bind,
                         [&orders](const Statement& row, std::string&) {
                             orders.push_back(Order(row));
                             return true;
                         },
                         error);
}

bool Count(Reader& reader, const char* sql, const std::string& day, int64_t& count, std::string& error) {
    return reader.Select(sql, [&day](Statement& s) { s.Bind(1, day); },
                         [&count](const Statement& row, std::string&) {
                             count = row.Int(0);
                             return true;
                         },
                         error);
}

}  // namespace

bool ReadOrders(Reader& reader, const OrderQuery& query, std::vector<OrderRow>& orders, std::string& error) {
    // An unset filter is bound as null, which makes its condition true for every row.
    return Collect(reader,
                   std::string(kColumns) +
                       " WHERE (?1 IS NULL OR state = ?1) AND (?2 IS NULL OR extension = ?2) ORDER BY id DESC LIMIT ?3",
                   [&query](Statement& s) {
                       s.Bind(1, query.state).Bind(2, query.extension).Bind(3, static_cast<int64_t>(query.limit));
                   },
                   orders, error);
}

bool ReadWakeUpOrdersSince(Reader& reader, const std::string& since, std::vector<OrderRow>& orders,
                           std::string& error) {
    // queued_at is compared as text, so since must be written in the same form as the column.
    return Collect(reader,
                   std::string(kColumns) +
                       " WHERE kind IN ('wake', 'cancel') AND state <> 'failed' AND queued_at >= ?1 ORDER BY id",
                   [&since](Statement& s) { s.Bind(1, since); }, orders, error);
}

bool CountOrders(Reader& reader, const std::string& day, OrderCounts& counts, std::string& error) {
    // One Read surrounds the four counts, so an order finishing meanwhile is not counted both as
    // open and as done. The day is compared as text: a bare day sorts before the times that begin
    // with it, so an order finished at midnight is included.
    return reader.Read(
        [&](std::string& why) {
            return Count(reader, "SELECT count(*) FROM commands WHERE state = 'done' AND finished_at >= ?1", day,
                         counts.doneSince, why) &&
                   Count(reader, "SELECT count(*) FROM commands WHERE state = 'failed' AND finished_at >= ?1", day,
                         counts.failedSince, why) &&
                   Count(reader, "SELECT count(*) FROM commands WHERE " PBXHOST_OPEN_ORDER, day, counts.open, why) &&
                   Count(reader, "SELECT count(*) FROM commands WHERE state = 'failed'", day, counts.failed, why);
        },
        error);
}

bool CountOrdersByState(Reader& reader, std::map<std::string, int64_t>& byState, std::string& error) {
    // GROUP BY gives no row for a state without orders, so the zeros come first. Other keys
    // already in the map are left as they are.
    for (const char* state : {"queued", "sending", "done", "failed"}) byState[state] = 0;
    return reader.Select("SELECT state, count(*) FROM commands GROUP BY state", [](Statement&) {},
                         [&byState](const Statement& row, std::string&) {
                             byState[row.TextOr(0, "")] = row.Int(1);
                             return true;
                         },
                         error);
}

}  // namespace pbxhost
