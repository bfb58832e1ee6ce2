#include "store/call_records.h"

#include <cstdint>
#include <map>
#include <utility>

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
    // Every time of the last day sorts before the day with a '~' after it,
    // every later day after it; date(?2, '+1 day') has no day after
    // 9999-12-31, and a comparison with its NULL would match no call.
    if (filter.to) sql += " AND " + kTime + " < ?2 || '~'";
    if (filter.extension) sql += " AND calling_extension = ?3";
    return sql;
}

void Bind(Statement& s, const CallFilter& filter) {
    if (filter.from) s.Bind(1, *filter.from);
    if (filter.to) s.Bind(2, *filter.to);
    if (filter.extension) s.Bind(3, *filter.extension);
}

// Columns: extension, currency, calls, seconds, pulses, cost.
bool Sums(Reader& reader, const std::string& sql, const std::function<void(Statement&)>& bind,
          std::vector<CallSums>& sums, std::string& error) {
    sums.clear();
    return reader.Select(sql, bind,
                 [&](const Statement& s, std::string&) {
                     CallSums group;
                     group.extension = s.TextOr(0, "");
                     group.currency = s.Text(1);
                     group.calls = s.Int(2);
                     group.seconds = s.Int(3);
                     group.pulses = s.Int(4);
                     group.costMicros = s.IntOrNull(5);
                     sums.push_back(std::move(group));
                     return true;
                 },
                 error);
}

// The one value of a query of one row.
bool StoredAt(Reader& reader, const char* sql, std::optional<std::string>& at, std::string& error) {
    at.reset();
    return reader.Select(sql, [](Statement&) {},
                 [&](const Statement& s, std::string&) {
                     at = s.Text(0);
                     return true;
                 },
                 error);
}

}  // namespace

void ChargeCall(CallRow& call, const std::optional<int64_t>& pulsePriceMicros, const std::string& currency,
                const std::optional<int64_t>& callFeeMicros, int64_t markupPercentMicros) {
    call.costMicros.reset();
    call.currency.reset();
    if (!pulsePriceMicros && !callFeeMicros) return;
    // Wide enough for the largest price, pulses and markup together.
    const __int128 pulses = static_cast<__int128>(pulsePriceMicros.value_or(0)) * call.pulses;
    const __int128 hundredPercent = 100 * static_cast<__int128>(1000000);
    const __int128 raised = pulses + (pulses * markupPercentMicros + hundredPercent / 2) / hundredPercent;
    // A call without pulses cost the hotel nothing (a free number): no fee.
    const __int128 cost = raised + (call.pulses > 0 ? callFeeMicros.value_or(0) : 0);
    call.costMicros = cost > INT64_MAX ? INT64_MAX : static_cast<int64_t>(cost);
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
    return reader.Select(
        sql,
        [&](Statement& s) {
            Bind(s, filter);
            if (limit) s.Bind(4, *limit);
            s.Bind(5, offset);
        },
        [&](const Statement& s, std::string& stop) {
            CallRow call;
            call.id = s.Int(0);
            call.callStart = s.Text(1);
            call.receivedAt = s.Text(2);
            call.callingExtension = s.TextOr(3, "");
            call.dialledNumber = s.TextOr(4, "");
            call.durationSeconds = s.Int(5);
            call.pulses = s.Int(6);
            call.costMicros = s.IntOrNull(7);
            call.currency = s.Text(8);
            return each(call, stop);
        },
        error);
}

namespace {

// From the calls themselves.
bool SumEachCall(Reader& reader, const CallFilter& filter, std::vector<CallSums>& sums,
                 std::array<int64_t, 24>& perHour, std::string& error) {
    sums.clear();
    perHour.fill(0);
    return reader.Select(
        "SELECT calling_extension, currency, CAST(substr(" + kTime + ", 12, 2) AS INTEGER), count(*),"
        " sum(duration_seconds), sum(pulses), sum(cost_micros)" + Where(filter) +
            " GROUP BY 1, 2, 3 ORDER BY calling_extension, currency",
        [&](Statement& s) { Bind(s, filter); },
        [&](const Statement& s, std::string&) {
            const std::string extension = s.TextOr(0, "");
            const std::optional<std::string> currency = s.Text(1);
            if (sums.empty() || sums.back().extension != extension || sums.back().currency != currency) {
                sums.emplace_back();
                sums.back().extension = extension;
                sums.back().currency = currency;
            }
            CallSums& group = sums.back();
            const int64_t hour = s.Int(2), calls = s.Int(3);
            if (hour >= 0 && hour < 24) perHour[static_cast<size_t>(hour)] += calls;
            group.calls += calls;
            group.seconds += s.Int(4);
            group.pulses += s.Int(5);
            if (const auto cost = s.IntOrNull(6)) group.costMicros = group.costMicros.value_or(0) + *cost;
            return true;
        },
        error);
}

// The sums of a room's calls of a day in one currency, added up over the
// period's days.
struct DaySums {
    int64_t calls = 0, seconds = 0, pulses = 0, costed = 0, costMicros = 0;
};

// From the sums of each day: whole is false where a sum could not be kept
// as a whole number (it overflowed) and the calls must be read instead.
bool SumEachDay(Reader& reader, const CallFilter& filter, std::vector<CallSums>& sums,
                std::array<int64_t, 24>& perHour, bool& whole, std::string& error) {
    sums.clear();
    perHour.fill(0);
    whole = true;
    std::string where = " WHERE 1";
    if (filter.from) where += " AND day >= ?1";
    if (filter.to) where += " AND day < ?2 || '~'";
    const auto bind = [&](Statement& s) { Bind(s, filter); };
    // In the order the calls' own sums come: by extension, then currency, no currency first.
    std::map<std::pair<std::string, std::optional<std::string>>, DaySums> rooms;
    const auto add = [&whole](int64_t& sum, int64_t value) {
        if (__builtin_add_overflow(sum, value, &sum)) whole = false;
    };
    const bool read =
        reader.Select(
              "SELECT calling_extension, priced, currency, calls, seconds, pulses, costed, cost_micros"
              " FROM call_room_days" + where,
              bind,
              [&](const Statement& s, std::string&) {
                  for (int column = 3; column <= 7; ++column)
                      if (!s.IsInt(column)) whole = false;
                  if (!whole) return true;
                  DaySums& room = rooms[{s.TextOr(0, ""), s.Int(1) != 0 ? s.Text(2) : std::nullopt}];
                  add(room.calls, s.Int(3));
                  add(room.seconds, s.Int(4));
                  add(room.pulses, s.Int(5));
                  add(room.costed, s.Int(6));
                  add(room.costMicros, s.Int(7));
                  return true;
              },
              error) &&
        reader.Select("SELECT hour, calls FROM call_hours" + where, bind,
              [&](const Statement& s, std::string&) {
                  const int64_t hour = s.Int(0);
                  if (hour >= 0 && hour < 24) add(perHour[static_cast<size_t>(hour)], s.Int(1));
                  return true;
              },
              error);
    if (!read || !whole) return read;
    for (const auto& [key, room] : rooms) {
        CallSums group;
        group.extension = key.first;
        group.currency = key.second;
        group.calls = room.calls;
        group.seconds = room.seconds;
        group.pulses = room.pulses;
        if (room.costed > 0) group.costMicros = room.costMicros;
        sums.push_back(std::move(group));
    }
    return true;
}

// Bounds the day sums compare with as with the calls' times.
bool DaySumsServe(const CallFilter& filter) {
    if (filter.extension || (!filter.from && !filter.to)) return false;
    for (const auto* bound : {&filter.from, &filter.to})
        if (*bound && (*bound)->size() > 10) return false;
    return true;
}

}  // namespace

bool SumCallsByRoomAndHour(Reader& reader, const CallFilter& filter, std::vector<CallSums>& sums,
                           std::array<int64_t, 24>& perHour, std::string& error) {
    // A room's own calls are few and have their index; a period of all
    // rooms is read from the day sums, some hundreds of rows a day.
    bool whole = false;
    if (DaySumsServe(filter) && !SumEachDay(reader, filter, sums, perHour, whole, error)) return false;
    return whole || SumEachCall(reader, filter, sums, perHour, error);
}

bool SumCallsStoredSince(Reader& reader, const std::string& day, std::vector<CallSums>& sums, std::string& error) {
    return Sums(reader,
                "SELECT '', currency, count(*), sum(duration_seconds), sum(pulses), sum(cost_micros)"
                " FROM call_records WHERE stored_at >= ?1 GROUP BY currency ORDER BY currency",
                [&](Statement& s) { s.Bind(1, day); }, sums, error);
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

bool CountCallRecords(Reader& reader, int64_t& count, std::string& error) {
    return reader.Select("SELECT count(*) FROM call_records", [](Statement&) {},
                         [&count](const Statement& row, std::string&) {
                             count = row.Int(0);
                             return true;
                         },
                         error);
}

}  // namespace pbxhost
