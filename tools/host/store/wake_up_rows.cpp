/*
 * Lists and counts stored wake-up reports through reader.Select, which takes the SQL, a function
 * that binds values and one that receives a row. The two listings share a column list and Report,
 * which turns a row into a StoredWakeUp; one collects them in a vector, the other passes them on
 * one by one. The count needs neither and reads a single number.
 */
#include "store/wake_up_rows.h"

#include "store/sqlite_statement.h"

namespace pbxhost {
namespace {

// The stored room as SQL sees it: trim() with a blank drops what RoomOf drops.
#define PBXHOST_STORED_ROOM "trim(extension, ' ')"

// Report reads these columns by position, so a change of their order here must be made there too.
const char* const kColumns = "SELECT id, received_at, code, extension, wake_up_at, status FROM wake_up_reports";

StoredWakeUp Report(const Statement& row) {
    StoredWakeUp w;
    w.id = row.Int(0);
    w.receivedAt = row.Text(1);
    w.code = row.TextOr(2, "");
    w.extension = row.TextOr(3, "");
    w.wakeUpAt = row.Text(4);
    w.status = row.TextOr(5, "");
    return w;
}

}  // namespace

std::string RoomOf(const std::string& extension) {
    const size_t first = extension.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    // For " 12 " first is 1 and the last non-blank is at 2, so the length is 2 - 1 + 1 = 2 and the
    // room "12". Blanks inside the text stay.
    return extension.substr(first, extension.find_last_not_of(' ') - first + 1);
}

bool SameRoom(const std::string& a, const std::string& b) { return RoomOf(a) == RoomOf(b); }

// Newest is judged by id, not by received_at, which may be NULL. SQLite takes a negative limit as
// no limit.
bool ReadWakeUpReports(Reader& reader, int limit, const std::optional<std::string>& extension,
                       std::vector<StoredWakeUp>& reports, std::string& error) {
    reports.clear();
    const std::optional<std::string> room = extension ? std::optional<std::string>(RoomOf(*extension)) : std::nullopt;
    return reader.Select(std::string(kColumns) + " WHERE ?2 IS NULL OR " PBXHOST_STORED_ROOM " = ?2 ORDER BY id DESC LIMIT ?1",
                         [&](Statement& s) { s.Bind(1, int64_t{limit}).Bind(2, room); },
                         [&reports](const Statement& row, std::string&) {
                             reports.push_back(Report(row));
                             return true;
                         },
                         error);
}

// each gets its report while the query is still being read, so reports already passed on stand
// even if a later row fails. The reference is to a temporary: copy what must outlive the call.
bool ReadWakeUpReportsBetween(Reader& reader, const std::string& first, const std::string& last,
                              const std::function<void(const StoredWakeUp&)>& each, std::string& error) {
    return reader.Select(std::string(kColumns) + " WHERE wake_up_at >= ?1 AND wake_up_at <= ?2 ORDER BY id",
                         [&](Statement& s) { s.Bind(1, first).Bind(2, last); },
                         [&each](const Statement& row, std::string&) {
                             each(Report(row));
                             return true;
                         },
                         error);
}

bool CountWakeUpReports(Reader& reader, const std::optional<std::string>& storedSince, int64_t& count,
                        std::string& error) {
    // A day is a prefix of its times, and the shorter text sorts first: "2024-05-01 00:00:00" is
    // >= "2024-05-01", so midnight itself is counted.
    return reader.Select(storedSince ? "SELECT count(*) FROM wake_up_reports WHERE stored_at >= ?1"
                                     : "SELECT count(*) FROM wake_up_reports",
                         [&](Statement& s) {
                             // The statement without a WHERE has no ?1 to bind.
                             if (storedSince) s.Bind(1, *storedSince);
                         },
                         [&count](const Statement& row, std::string&) {
                             // count(*) gives one row even for an empty table, so no reports
                             // yields 0.
                             count = row.Int(0);
                             return true;
                         },
                         error);
}

}  // namespace pbxhost
