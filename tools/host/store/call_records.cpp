#include "store/call_records.h"

#include "store/sqlite_statement.h"
#include "store/store_schema.h"

namespace pbxhost {
namespace {

const std::string kTime = kCallTime;

// ?1 first day, ?2 last day, ?3 extension. Only the conditions given are
// written, so that a period is a range of the time index and not a scan of
// every call.
std::string Where(const CallFilter& filter) {
    std::string sql = " FROM call_records WHERE 1";
    if (filter.from) sql += " AND " + kTime + " >= ?1";
    if (filter.to) sql += " AND " + kTime + " < date(?2, '+1 day')";
    if (filter.extension) sql += " AND calling_extension = ?3";
    return sql;
}

Statement& Bind(Statement& s, const CallFilter& filter) {
    if (filter.from) s.Bind(1, *filter.from);
    if (filter.to) s.Bind(2, *filter.to);
    if (filter.extension) s.Bind(3, *filter.extension);
    return s;
}

// Every row of select to row, then true when the statement completed.
bool EachRow(sqlite3* db, Statement& select, const std::function<bool(std::string&)>& row, std::string& error) {
    int step;
    while ((step = select.Step()) == SQLITE_ROW) {
        if (!row(error)) {
            select.Reset();
            return false;
        }
    }
    if (step == SQLITE_DONE) return true;
    error = sqlite3_errmsg(db);
    return false;
}

// The sums of the calls of one group, from column first on: calls,
// seconds, pulses, cost.
void ReadSums(const Statement& s, int first, CallSums& sums) {
    sums.calls = s.Int(first);
    sums.seconds = s.Int(first + 1);
    sums.pulses = s.Int(first + 2);
    sums.costMicros = s.IntOrNull(first + 3);
}

bool Sums(Reader& reader, const std::string& sql, const std::function<void(Statement&)>& bind, bool byRoom,
          std::vector<CallSums>& sums, std::string& error) {
    sums.clear();
    return reader.Read(
        [&](sqlite3* db, std::string& why) {
            Statement select(db, sql.c_str());
            if (!select.ok()) {
                why = sqlite3_errmsg(db);
                return false;
            }
            bind(select);
            return EachRow(db, select, [&](std::string&) {
                CallSums group;
                if (byRoom) group.extension = select.TextOr(0, "");
                group.currency = select.Text(1);
                ReadSums(select, 2, group);
                sums.push_back(std::move(group));
                return true;
            }, why);
        },
        error);
}

bool StoredAt(Reader& reader, const char* sql, std::optional<std::string>& at, std::string& error) {
    return reader.Read(
        [&](sqlite3* db, std::string& why) {
            Statement select(db, sql);
            if (!select.ok() || select.Step() != SQLITE_ROW) {
                why = sqlite3_errmsg(db);
                return false;
            }
            at = select.Text(0);
            select.Reset();
            return true;
        },
        error);
}

}  // namespace

void ChargeCall(CallRow& call, const std::optional<int64_t>& pulsePriceMicros, const std::string& currency) {
    call.costMicros.reset();
    call.currency.reset();
    if (!pulsePriceMicros) return;
    call.costMicros = *pulsePriceMicros * call.pulses;
    call.currency = currency;
}

bool ReadCalls(Reader& reader, const CallFilter& filter, CallOrder order, std::optional<int64_t> limit,
               int64_t offset, const CallVisitor& each, std::string& error) {
    const std::string direction = order == CallOrder::kNewestFirst ? " DESC" : "";
    std::string sql =
        "SELECT id, call_start, received_at, calling_extension, dialled_number, duration_seconds, pulses,"
        " cost_micros, currency" +
        Where(filter) + " ORDER BY " + kTime + direction + ", id" + direction;
    if (limit) sql += " LIMIT ?4 OFFSET ?5";
    else if (offset > 0) sql += " LIMIT -1 OFFSET ?5";
    return reader.Read(
        [&](sqlite3* db, std::string& why) {
            Statement select(db, sql.c_str());
            if (!select.ok()) {
                why = sqlite3_errmsg(db);
                return false;
            }
            Bind(select, filter);
            if (limit) select.Bind(4, *limit);
            select.Bind(5, offset);
            return EachRow(db, select, [&](std::string& stop) {
                CallRow call;
                call.id = select.Int(0);
                call.callStart = select.Text(1);
                call.receivedAt = select.Text(2);
                call.callingExtension = select.TextOr(3, "");
                call.dialledNumber = select.TextOr(4, "");
                call.durationSeconds = select.Int(5);
                call.pulses = select.Int(6);
                call.costMicros = select.IntOrNull(7);
                call.currency = select.Text(8);
                return each(call, stop);
            }, why);
        },
        error);
}

bool SumCallsByRoom(Reader& reader, const CallFilter& filter, std::vector<CallSums>& sums, std::string& error) {
    return Sums(reader,
                "SELECT calling_extension, currency, count(*), sum(duration_seconds), sum(pulses), sum(cost_micros)" +
                    Where(filter) + " GROUP BY calling_extension, currency ORDER BY calling_extension, currency",
                [&](Statement& s) { Bind(s, filter); }, true, sums, error);
}

bool SumCallsStoredSince(Reader& reader, const std::string& day, std::vector<CallSums>& sums, std::string& error) {
    return Sums(reader,
                "SELECT NULL, currency, count(*), sum(duration_seconds), sum(pulses), sum(cost_micros)"
                " FROM call_records WHERE stored_at >= ?1 GROUP BY currency ORDER BY currency",
                [&](Statement& s) { s.Bind(1, day); }, false, sums, error);
}

bool CountCallsByHour(Reader& reader, const CallFilter& filter, std::array<int64_t, 24>& perHour,
                      std::string& error) {
    perHour.fill(0);
    const std::string sql = "SELECT CAST(substr(" + kTime + ", 12, 2) AS INTEGER), count(*)" + Where(filter) +
                            " GROUP BY 1";
    return reader.Read(
        [&](sqlite3* db, std::string& why) {
            Statement select(db, sql.c_str());
            if (!select.ok()) {
                why = sqlite3_errmsg(db);
                return false;
            }
            Bind(select, filter);
            return EachRow(db, select, [&](std::string&) {
                const int64_t hour = select.Int(0);
                if (hour >= 0 && hour < 24) perHour[static_cast<size_t>(hour)] += select.Int(1);
                return true;
            }, why);
        },
        error);
}

bool NewestReportStoredAt(Reader& reader, std::optional<std::string>& at, std::string& error) {
    // By the row id, newest last: no scan of the whole table.
    return StoredAt(reader,
                    "SELECT max(at) FROM (SELECT (SELECT stored_at FROM call_records ORDER BY id DESC LIMIT 1) AS at"
                    " UNION ALL SELECT (SELECT stored_at FROM wake_up_reports ORDER BY id DESC LIMIT 1))",
                    at, error);
}

bool LatestReportStoredAt(Reader& reader, std::optional<std::string>& at, std::string& error) {
    return StoredAt(reader,
                    "SELECT max(at) FROM (SELECT max(stored_at) AS at FROM call_records"
                    " UNION ALL SELECT max(stored_at) FROM wake_up_reports)",
                    at, error);
}

}  // namespace pbxhost
