#include "desk_data.h"

#include "sqlite_statement.h"

namespace pbxhost {
namespace {

// The period as the export reads it: ?1 first day, ?2 last day, ?3 extension.
constexpr char kPeriod[] =
    " FROM call_records"
    " WHERE (?1 IS NULL OR coalesce(call_start, received_at) >= ?1)"
    "   AND (?2 IS NULL OR coalesce(call_start, received_at) < date(?2, '+1 day'))"
    "   AND (?3 IS NULL OR calling_extension = ?3)";

Statement& BindPeriod(Statement& s, const ExportFilter& filter) {
    return s.Bind(1, filter.from).Bind(2, filter.to).Bind(3, filter.extension);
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
                                     " duration_seconds, pulses") +
                         kPeriod + " ORDER BY coalesce(call_start, received_at) DESC, id DESC LIMIT ?4 OFFSET ?5")
                            .c_str());
    Statement rooms(db_, (std::string("SELECT calling_extension, count(*), sum(duration_seconds), sum(pulses)") +
                          kPeriod + " GROUP BY calling_extension ORDER BY calling_extension")
                             .c_str());
    Statement hours(db_, (std::string("SELECT CAST(substr(coalesce(call_start, received_at), 12, 2) AS INTEGER),"
                                      " count(*)") +
                          kPeriod + " GROUP BY 1")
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
        view.calls.push_back(std::move(c));
    }
    if (step != SQLITE_DONE) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    BindPeriod(rooms, filter);
    while ((step = rooms.Step()) == SQLITE_ROW) {
        RoomTotal r;
        r.extension = rooms.TextOr(0, "");
        r.calls = rooms.Int(1);
        r.seconds = rooms.Int(2);
        r.pulses = rooms.Int(3);
        view.total += r.calls;
        view.pulses += r.pulses;
        view.rooms.push_back(std::move(r));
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

bool DeskReader::Orders(int limit, std::vector<DeskOrder>& orders, std::string& error) {
    orders.clear();
    Statement s(db_,
                "SELECT id, kind, extension, coalesce(class_code, wake_up_time, ''), state, attempts, error_code,"
                " queued_at, last_attempt_at, finished_at FROM commands"
                " ORDER BY state IN ('queued', 'sending') DESC, id DESC LIMIT ?1");
    if (!s.ok()) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    s.Bind(1, int64_t{limit});
    int step;
    while ((step = s.Step()) == SQLITE_ROW) {
        DeskOrder o;
        o.id = s.Int(0);
        o.kind = s.TextOr(1, "");
        o.extension = s.TextOr(2, "");
        o.detail = s.TextOr(3, "");
        o.state = s.TextOr(4, "");
        o.attempts = s.Int(5);
        o.errorCode = s.Text(6);
        o.queuedAt = s.TextOr(7, "");
        o.lastAttemptAt = s.Text(8);
        o.finishedAt = s.Text(9);
        orders.push_back(std::move(o));
    }
    if (step == SQLITE_DONE) return true;
    error = sqlite3_errmsg(db_);
    return false;
}

bool DeskReader::OrderCounts(int64_t& waiting, int64_t& failed, std::string& error) {
    Statement s(db_,
                "SELECT count(*) FILTER (WHERE state IN ('queued', 'sending')),"
                " count(*) FILTER (WHERE state = 'failed') FROM commands");
    if (!s.ok() || s.Step() != SQLITE_ROW) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    waiting = s.Int(0);
    failed = s.Int(1);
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
