#include "store/connection.h"

#include <sys/stat.h>

#include "store/store_schema.h"

namespace pbxhost {
namespace {

// A writer waits long for a lock: giving up loses a report. A reader on a
// write-ahead log hardly ever waits, and a page should not hang when it does.
constexpr int kWriterWaitMs = 5000;
constexpr int kReaderWaitMs = 2000;

}  // namespace

sqlite3* OpenConnection(const std::string& path, Access access, std::string& error) {
    struct stat info {};
    if (access != Access::kCreate && stat(path.c_str(), &info) != 0) {
        error = "no database at " + path;
        return nullptr;
    }
    int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
    if (access != Access::kReadOnly) flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    if (access == Access::kCreate) flags |= SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, access == Access::kReadOnly ? kReaderWaitMs : kWriterWaitMs);
    sqlite3_extended_result_codes(db, 1);
    return db;
}

bool SchemaKnown(int64_t version, std::string& error) {
    if (version <= kSchemaVersion) return true;
    error = "the database was made by a newer pbxlink-host (schema " + std::to_string(version) + ")";
    return false;
}

}  // namespace pbxhost
