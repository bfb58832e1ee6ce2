#include "web/desk_data.h"

#include "store/sqlite_statement.h"

namespace pbxhost {
namespace {

// The period as the export reads it: ?1 first day, ?2 last day, ?3
// extension. Only the conditions given are written, so that a period is a
// range of the time index and not a scan of every call.
std::string Period(const ExportFilter& filter) {
    std::string sql = " FROM call_records WHERE 1";
    if (filter.from) sql += " AND coalesce(call_start, received_at) >= ?1";
    if (filter.to) sql += " AND coalesce(call_start, received_at) < date(?2, '+1 day')";
    if (filter.extension) sql += " AND calling_extension = ?3";
    return sql;
}

Statement& BindPeriod(Statement& s, const ExportFilter& filter) {
    if (filter.from) s.Bind(1, *filter.from);
    if (filter.to) s.Bind(2, *filter.to);
    if (filter.extension) s.Bind(3, *filter.extension);
    return s;
}

}  // namespace

std::unique_ptr<DeskReader> DeskReader::Open(const std::string& database, std::string& error) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        error = database + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 2000);
    // Pages read the same months again and again: map the file and keep
    // what was read, rather than copy it in at every request.
    sqlite3_exec(db, "PRAGMA mmap_size=268435456; PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);
    return std::unique_ptr<DeskReader>(new DeskReader(db));
}

DeskReader::~DeskReader() { sqlite3_close(db_); }

bool DeskReader::Calls(const ExportFilter& filter, int limit, int offset, CallsView& view, std::string& error) {
    view = CallsView{};
    // One read transaction, so the list and its totals agree.
    sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    struct End {
        sqlite3* db;
        ~End() { sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); }
    } end{db_};

    Statement rows(db_, (std::string("SELECT id, call_start, received_at, calling_extension, dialled_number,"
                                     " duration_seconds, pulses, cost_micros, currency") +
                         Period(filter) + " ORDER BY coalesce(call_start, received_at) DESC, id DESC LIMIT ?4 OFFSET ?5")
                            .c_str());
    Statement rooms(db_, (std::string("SELECT calling_extension, currency, count(*), sum(duration_seconds), sum(pulses),"
                                      " sum(cost_micros)") +
                          Period(filter) + " GROUP BY calling_extension, currency ORDER BY calling_extension, currency")
                             .c_str());
    Statement hours(db_, (std::string("SELECT CAST(substr(coalesce(call_start, received_at), 12, 2) AS INTEGER),"
                                      " count(*)") +
                          Period(filter) + " GROUP BY 1")
                             .c_str());
    if (!rows.ok() || !rooms.ok() || !hours.ok()) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    BindPeriod(rows, filter).Bind(4, int64_t{limit}).Bind(5, int64_t{offset});
    int step;
    while ((step = rows.Step()) == SQLITE_ROW) {
        DeskCall c;
        c.id = rows.Int(0);
        c.start = rows.Text(1);
        c.received = rows.Text(2);
        c.extension = rows.TextOr(3, "");
        c.number = rows.TextOr(4, "");
        c.durationSeconds = rows.Int(5);
        c.pulses = rows.Int(6);
        c.costMicros = rows.IntOrNull(7);
        c.currency = rows.TextOr(8, "");
        view.calls.push_back(std::move(c));
    }
    if (step != SQLITE_DONE) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    BindPeriod(rooms, filter);
    // One row per room and currency (NULL for calls charged without a price).
    while ((step = rooms.Step()) == SQLITE_ROW) {
        const std::string extension = rooms.TextOr(0, "");
        if (view.rooms.empty() || view.rooms.back().extension != extension) {
            view.rooms.emplace_back();
            view.rooms.back().extension = extension;
        }
        RoomTotal& r = view.rooms.back();
        const auto currency = rooms.Text(1);
        const int64_t calls = rooms.Int(2), pulses = rooms.Int(4);
        r.calls += calls;
        r.seconds += rooms.Int(3);
        r.pulses += pulses;
        view.total += calls;
        view.pulses += pulses;
        const auto cost = rooms.IntOrNull(5);
        if (currency && cost) {
            r.cost.push_back(Money{*currency, *cost});
            bool added = false;
            for (Money& m : view.cost)
                if (m.currency == *currency) m.micros += *cost, added = true;
            if (!added) view.cost.push_back(Money{*currency, *cost});
        }
    }
    if (step != SQLITE_DONE) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    BindPeriod(hours, filter);
    while ((step = hours.Step()) == SQLITE_ROW) {
        const int64_t hour = hours.Int(0);
        if (hour >= 0 && hour < 24) view.perHour[static_cast<size_t>(hour)] += hours.Int(1);
    }
    if (step != SQLITE_DONE) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

bool DeskReader::LastReport(std::optional<std::string>& at, std::string& error) {
    // By the row id, newest last: no scan of the whole table.
    Statement s(db_,
                "SELECT max(at) FROM (SELECT (SELECT stored_at FROM call_records ORDER BY id DESC LIMIT 1) AS at"
                " UNION ALL SELECT (SELECT stored_at FROM wake_up_reports ORDER BY id DESC LIMIT 1))");
    if (!s.ok() || s.Step() != SQLITE_ROW) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    at = s.Text(0);
    s.Reset();
    return true;
}

bool DeskReader::WakeUps(int limit, std::vector<DeskWakeUp>& reports, std::string& error) {
    reports.clear();
    Statement s(db_,
                "SELECT id, received_at, code, extension, wake_up_at, status FROM wake_up_reports"
                " ORDER BY id DESC LIMIT ?1");
    if (!s.ok()) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    s.Bind(1, int64_t{limit});
    int step;
    while ((step = s.Step()) == SQLITE_ROW) {
        DeskWakeUp w;
        w.id = s.Int(0);
        w.receivedAt = s.Text(1);
        w.code = s.TextOr(2, "");
        w.extension = s.TextOr(3, "");
        w.wakeUpAt = s.Text(4);
        w.status = s.TextOr(5, "");
        reports.push_back(std::move(w));
    }
    if (step == SQLITE_DONE) return true;
    error = sqlite3_errmsg(db_);
    return false;
}

}  // namespace pbxhost
