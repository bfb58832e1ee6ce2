/*
 * Copies a whole database with SQLite's online backup interface, and checks a copy for damage and
 * for a schema this host can use. Both forms of CopyDatabase end in Copy and differ in the source
 * connection; neither runs CheckCopy, which is a separate call.
 */
#include "store/database_copy.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <cstdint>

#include "store/connection.h"
#include "store/sqlite_statement.h"
#include "store/store_schema.h"

namespace pbxhost {

bool CheckCopy(const std::string& path, std::string& error) {
    sqlite3* db = OpenConnection(path, Access::kReadOnly, error);
    if (db == nullptr) return false;
    std::string verdict;
    int64_t version = -1;
    {
        // integrity_check reports damage as rows of text, not as a failed statement, so the text
        // itself is compared with "ok" below. The block ends the statement before sqlite3_close,
        // which refuses a connection that still has one.
        Statement check(db, "PRAGMA integrity_check");
        if (check.OneRow(
                [&verdict](const Statement& row, std::string&) {
                    verdict = row.TextOr(0, "");
                    return true;
                },
                error) &&
            ReadInt(db, "PRAGMA user_version", version, error)) {
            // Version 0, which SQLite gives a file whose user_version was never set, is refused
            // too.
            if (verdict != "ok") error = "the copy fails its check: " + verdict;
            // An older host's backup is brought up to date when it is next opened.
            else if (version < 1 || version > kSchemaVersion) error = "the copy has schema " + std::to_string(version);
        }
    }
    sqlite3_close(db);
    return error.empty();
}

namespace {

bool Copy(sqlite3* from, const std::string& path, unsigned mode, std::string& error) {
    sqlite3* copy = OpenConnection(path, Access::kCreate, error);
    if (copy == nullptr) {
        error = path + ": " + error;
        return false;
    }
    // Before any row is in it: the guests' numbers are never readable by others.
    chmod(path.c_str(), static_cast<mode_t>(mode));
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", from, "main");
    int step = SQLITE_ERROR;
    if (backup != nullptr) {
        do {
            // -1 asks for all remaining pages in one step; while a database is busy or locked, the
            // step is tried again after 50 ms.
            step = sqlite3_backup_step(backup, -1);
            if (step == SQLITE_BUSY || step == SQLITE_LOCKED) sqlite3_sleep(50);
        } while (step == SQLITE_OK || step == SQLITE_BUSY || step == SQLITE_LOCKED);
        sqlite3_backup_finish(backup);
    }
    // Backup errors are kept on the destination connection, so the message is read before it is
    // closed. A null backup leaves step at SQLITE_ERROR.
    if (step != SQLITE_DONE) error = path + ": " + sqlite3_errmsg(copy);
    sqlite3_close(copy);
    return step == SQLITE_DONE;
}

}  // namespace

bool CopyDatabase(Reader& from, const std::string& path, unsigned mode, std::string& error) {
    return from.Read([&](std::string& why) { return Copy(from.connection(), path, mode, why); }, error);
}

bool CopyDatabase(const std::string& from, const std::string& path, unsigned mode, std::string& error) {
    sqlite3* db = OpenConnection(from, Access::kReadOnly, error);
    const bool ok = db != nullptr && Copy(db, path, mode, error);
    sqlite3_close(db);
    return ok;
}

}  // namespace pbxhost
