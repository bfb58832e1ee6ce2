/*
 * Hands log rows to the caller one at a time as SQLite steps to them, so a long log is not
 * gathered in memory first. The query runs inside Reader::Read, and an SQLite failure comes back
 * as the connection's own message.
 */
#include "store/log_lines.h"

#include "store/sqlite_statement.h"

namespace pbxhost {

bool ReadLogLines(Reader& reader, const LogQuery& query, const std::function<void(const LogLine&)>& each,
                  std::string& error) {
    return reader.Read(
        [&](sqlite3* db, std::string& why) {
            // instr, not LIKE: the text is matched as written, '%' and '_' too.
            Statement select(db,
                             "SELECT id, logged_at, source, text FROM log WHERE id > ?1"
                             " AND (?2 IS NULL OR logged_at >= ?2) AND (?3 IS NULL OR instr(text, ?3) > 0)"
                             " ORDER BY id");
            if (!select.ok()) {
                why = sqlite3_errmsg(db);
                return false;
            }
            // An absent since or holding binds NULL, and the "IS NULL" half of its condition then
            // lets each row through.
            select.Bind(1, query.afterId).Bind(2, query.since).Bind(3, query.holding);
            int step;
            while ((step = select.Step()) == SQLITE_ROW) {
                LogLine line;
                line.id = select.Int(0);
                line.loggedAt = select.Text(1);
                line.source = select.TextOr(2, "");
                line.text = select.TextOr(3, "");
                each(line);
            }
            // A failure part way leaves the rows before it already given to each, so false can
            // mean a list cut short.
            if (step == SQLITE_DONE) return true;
            why = sqlite3_errmsg(db);
            return false;
        },
        error);
}

}  // namespace pbxhost
