/*
 * Checks a database file before it is relied on, and makes a copy of a live one through SQLite's
 * backup interface. Both functions open their own connection to the file at the path and close it
 * before returning, and both report failure as false with a message in error.
 */
#include "app/database_copy.h"

#include <sys/stat.h>

#include <cstdint>

#include "store/connection.h"
#include "store/store_schema.h"

namespace pbxhost {

// The result is error.empty(), so error must be empty on entry; an old message would make a good
// file fail.
bool CheckCopy(const std::string& path, std::string& error) {
    sqlite3* db = OpenConnection(path, Access::kReadOnly, error);
    bool ok = db != nullptr;
    std::string verdict;
    int64_t version = -1;
    if (ok) {
        sqlite3_stmt* check = nullptr;
        ok = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
             sqlite3_step(check) == SQLITE_ROW;
        // Copied into a string now, because SQLite's text is gone once the statement is finalized.
        if (ok) verdict = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
        sqlite3_finalize(check);
        sqlite3_stmt* user = nullptr;
        ok = ok && sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &user, nullptr) == SQLITE_OK &&
             sqlite3_step(user) == SQLITE_ROW;
        if (ok) version = sqlite3_column_int64(user, 0);
        sqlite3_finalize(user);
    }
    // The message belongs to the connection, so it is fetched before the close.
    if (db != nullptr && !ok) error = sqlite3_errmsg(db);
    else if (ok && verdict != "ok") error = "the copy fails its check: " + verdict;
    // An older host's backup is brought up to date when it is next opened.
    else if (ok && (version < 1 || version > kSchemaVersion)) error = "the copy has schema " + std::to_string(version);
    sqlite3_close(db);
    return error.empty();
}

bool CopyDatabase(sqlite3* from, const std::string& path, unsigned mode, std::string& error) {
    sqlite3* copy = OpenConnection(path, Access::kCreate, error);
    if (copy == nullptr) {
        error = path + ": " + error;
        return false;
    }
    // Before any row is in it: the guests' numbers are never readable by others.
    chmod(path.c_str(), static_cast<mode_t>(mode));
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", from, "main");
    // Stands for failure if the backup can't even be set up and the loop is skipped.
    int step = SQLITE_ERROR;
    if (backup != nullptr) {
        do {
            // -1 asks for all remaining pages in one step. A busy or locked database is tried
            // again after 50 ms, with no limit on the number of tries.
            step = sqlite3_backup_step(backup, -1);
            if (step == SQLITE_BUSY || step == SQLITE_LOCKED) sqlite3_sleep(50);
        } while (step == SQLITE_OK || step == SQLITE_BUSY || step == SQLITE_LOCKED);
        sqlite3_backup_finish(backup);
    }
    if (step != SQLITE_DONE) error = path + ": " + sqlite3_errmsg(copy);
    sqlite3_close(copy);
    return step == SQLITE_DONE;
}

}  // namespace pbxhost
