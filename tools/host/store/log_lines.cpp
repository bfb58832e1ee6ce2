/*
 * Searches the log table and hands each matching line to a callback as it is read, without
 * collecting them. The filters are bound, so the SQL text varies only in its direction.
 */
#include "store/log_lines.h"

#include "store/sqlite_statement.h"

namespace pbxhost {

bool ReadLogLines(Reader& reader, const LogQuery& query, const std::function<void(const LogLine&)>& each,
                  std::string& error) {
    // instr, not LIKE: the text is matched as written, '%' and '_' too.
    const std::string sql = std::string(
                                "SELECT id, logged_at, source, text FROM log WHERE id > ?1"
                                " AND (?2 IS NULL OR logged_at >= ?2) AND (?3 IS NULL OR instr(text, ?3) > 0)"
                                " ORDER BY id") +
                            (query.newestFirst ? " DESC" : "") + " LIMIT ?4";
    return reader.Select(
        sql,
        [&query](Statement& select) {
            // An unset since or holding is bound as null and switches its condition off; a limit
            // of -1 is SQLite's way of saying no limit.
            select.Bind(1, query.afterId).Bind(2, query.since).Bind(3, query.holding).Bind(4, query.limit.value_or(-1));
        },
        [&each](const Statement& row, std::string&) {
            LogLine line;
            line.id = row.Int(0);
            line.loggedAt = row.Text(1);
            line.source = row.TextOr(2, "");
            line.text = row.TextOr(3, "");
            each(line);
            return true;
        },
        error);
}

}  // namespace pbxhost
