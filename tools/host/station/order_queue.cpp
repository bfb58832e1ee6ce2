/*
 * Puts a single order line into the commands table and lists the orders held there. QueueOrder
 * goes through the same ParseOrderLine as the command feed and writes through the Store, while
 * ReadOrders runs one filtered query through a Reader.
 */
#include "station/order_queue.h"

#include "common/order_text.h"
#include "store/sqlite_statement.h"

namespace pbxhost {

OrderResult QueueOrder(Store& store, const std::string& line, int64_t& id, std::string& message) {
    HostOrder command;
    switch (ParseOrderLine(line, command, message)) {
        case ParseResult::kOrder: break;
        // A feed passes over such a line in silence, but a caller here expects an order, so it
        // becomes an error with its own message.
        case ParseResult::kSkip: message = "no order given"; return OrderResult::kBad;
        case ParseResult::kBad: return OrderResult::kBad;
    }
    return store.QueueCommand(command, id, message) ? OrderResult::kQueued : OrderResult::kFailed;
}

bool ReadOrders(Reader& reader, const OrderQuery& query, std::vector<OrderRow>& orders, std::string& error) {
    orders.clear();
    return reader.Read(
        [&](sqlite3* db, std::string& why) {
            // A NULL parameter switches its condition off, so one statement serves all four mixes
            // of filters. Sorting by falling id before the LIMIT keeps the newest orders, not the
            // oldest.
            Statement select(db,
                "SELECT id, kind, extension, class_code, wake_up_time, state, attempts, error_code, queued_at,"
                " last_attempt_at, finished_at FROM commands"
                " WHERE (?1 IS NULL OR state = ?1) AND (?2 IS NULL OR extension = ?2)"
                " ORDER BY id DESC LIMIT ?3");
            if (!select.ok()) {
                why = sqlite3_errmsg(db);
                return false;
            }
            select.Bind(1, query.state).Bind(2, query.extension).Bind(3, static_cast<int64_t>(query.limit));
            int step;
            while ((step = select.Step()) == SQLITE_ROW) {
                OrderRow row;
                row.id = select.Int(0);
                row.kind = select.TextOr(1, "");
                row.extension = select.TextOr(2, "");
                row.classCode = select.TextOr(3, "");
                row.wakeUpTime = select.TextOr(4, "");
                row.state = select.TextOr(5, "");
                row.attempts = select.Int(6);
                row.errorCode = select.TextOr(7, "");
                row.queuedAt = select.TextOr(8, "");
                row.lastAttemptAt = select.TextOr(9, "");
                row.finishedAt = select.TextOr(10, "");
                // Rebuilds the command line from its columns: kind "wake", extension "101" and
                // time "07:30" give "wake 101 07:30".
                row.text = row.kind + " " + row.extension + " " + (row.kind == "class" ? row.classCode : row.wakeUpTime);
                orders.push_back(std::move(row));
            }
            // The loop also ends on an error, and only SQLITE_DONE means the list is complete. On
            // failure the rows read so far stay in orders, so callers must look at the result
            // first.
            if (step != SQLITE_DONE) {
                why = sqlite3_errmsg(db);
                return false;
            }
            return true;
        },
        error);
}

}  // namespace pbxhost
