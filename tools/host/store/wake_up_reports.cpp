/*
 * Runs two queries over the stored wake-up reports and gives the rows back in a vector. Each query
 * supplies its SQL and its bound values to Collect, which does the reading inside reader.Read and
 * turns columns into fields. RoomOf trims the room asked for as the SQL trims the stored one, so
 * "103" finds "103 ".
 */
#include "store/wake_up_reports.h"

#include <functional>

#include "store/sqlite_statement.h"

namespace pbxhost {
namespace {

// The stored room as SQL sees it: trim() with a blank drops what RoomOf drops.
#define PBXHOST_STORED_ROOM "trim(extension, ' ')"

// sql must select the six columns in the order read below, since they are taken by position. A
// read that fails midway leaves the rows so far in reports, so they count only when this returns
// true.
bool Collect(Reader& reader, const char* sql, const std::function<void(Statement&)>& bind,
             std::vector<WakeUpReportRow>& reports, std::string& error) {
    reports.clear();
    return reader.Read(
        [&](sqlite3* db, std::string& why) {
            Statement s(db, sql);
            if (!s.ok()) {
                why = sqlite3_errmsg(db);
                return false;
            }
            bind(s);
            int step;
            while ((step = s.Step()) == SQLITE_ROW) {
                WakeUpReportRow w;
                w.id = s.Int(0);
                w.receivedAt = s.Text(1);
                w.code = s.TextOr(2, "");
                w.extension = s.TextOr(3, "");
                w.wakeUpAt = s.Text(4);
                w.status = s.TextOr(5, "");
                reports.push_back(std::move(w));
            }
            // Only SQLITE_DONE means that every row was read; any other end of the loop is an
            // error, not a short result.
            if (step == SQLITE_DONE) return true;
            why = sqlite3_errmsg(db);
            return false;
        },
        error);
}

}  // namespace

std::string RoomOf(const std::string& extension) {
    const size_t first = extension.find_first_not_of(' ');
    // Empty or all blanks: there is no first character to cut from, and substr would throw on
    // npos.
    if (first == std::string::npos) return "";
    return extension.substr(first, extension.find_last_not_of(' ') - first + 1);
}

bool SameRoom(const std::string& a, const std::string& b) { return RoomOf(a) == RoomOf(b); }

bool ReadWakeUpReports(Reader& reader, int64_t limit, const std::optional<std::string>& room,
                       std::vector<WakeUpReportRow>& reports, std::string& error) {
    // A room of blanks becomes "", which matches only reports with a blank extension; it does not
    // mean all rooms.
    const std::optional<std::string> asked = room ? std::optional<std::string>(RoomOf(*room)) : std::nullopt;
    return Collect(reader,
                   "SELECT id, received_at, code, extension, wake_up_at, status FROM wake_up_reports"
                   " WHERE ?2 IS NULL OR " PBXHOST_STORED_ROOM " = ?2 ORDER BY id DESC LIMIT ?1",
                   [&](Statement& s) { s.Bind(1, limit).Bind(2, asked); }, reports, error);
}

bool ReadWakeUpReportsBetween(Reader& reader, const std::string& first, const std::string& last,
                              std::vector<WakeUpReportRow>& reports, std::string& error) {
    // Times compare as text, so a bare date as last would leave out that day's reports:
    // "2024-05-01 07:00:00" sorts after "2024-05-01". Reports with a NULL wake_up_at match no
    // range.
    return Collect(reader,
                   "SELECT id, received_at, code, extension, wake_up_at, status FROM wake_up_reports"
                   " WHERE wake_up_at >= ?1 AND wake_up_at <= ?2 ORDER BY id",
                   [&](Statement& s) { s.Bind(1, first).Bind(2, last); }, reports, error);
}

}  // namespace pbxhost
