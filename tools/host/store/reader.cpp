/*
 * Reads the host's SQLite database over a connection of its own. Open settles the schema version
 * first and lets Store::Open do any upgrade; Select wraps one Statement in Read, and Read counts
 * its nesting in depth_ so that the outermost call alone begins and ends the transaction.
 */
#include "store/reader.h"

#include <sqlite3.h>

#include "store/connection.h"
#include "store/sqlite_statement.h"
#include "store/store.h"
#include "store/store_schema.h"

namespace pbxhost {
namespace {

sqlite3* OpenReadOnly(const std::string& path, int64_t& version, std::string& error) {
    sqlite3* db = OpenConnection(path, Access::kReadOnly, error);
    if (db != nullptr && ReadInt(db, "PRAGMA user_version", version, error) && SchemaKnown(version, error)) return db;
    // Reached with a null db too, when the open itself failed; sqlite3_close takes null as nothing
    // to do.
    sqlite3_close(db);
    return nullptr;
}

}  // namespace

std::unique_ptr<Reader> Reader::Open(const std::string& path, std::string& error) {
    int64_t version = 0;
    sqlite3* db = OpenReadOnly(path, version, error);
    if (db == nullptr) return nullptr;
    if (version < kSchemaVersion) {
        // Only until a host has run on the file once.
        sqlite3_close(db);
        // The Store is a temporary, closed again before the next line, so the upgrade is committed
        // when the file is reopened and its version read anew.
        if (!Store::Open(path, error, StoreAccess::kExisting)) return nullptr;
        db = OpenReadOnly(path, version, error);
        if (db == nullptr) return nullptr;
    }
    // Readers go over the same months again and again: map the file and
    // keep what was read, rather than copy it in at every read.
    sqlite3_exec(db, "PRAGMA mmap_size=268435456; PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);
    return std::unique_ptr<Reader>(new Reader(db));
}

Reader::~Reader() { sqlite3_close(db_); }

bool Reader::Read(const std::function<bool(std::string&)>& work, std::string& error) {
    const bool outermost = depth_ == 0;
    const bool begun = outermost && sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    ++depth_;
    const bool ok = work(error);
    --depth_;
    // COMMIT even when work failed: a read-only connection has nothing to roll back, and the
    // snapshot must be let go.
    if (begun) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    return ok;
}

bool Reader::Select(const std::string& sql, const std::function<void(Statement&)>& bind,
                    const std::function<bool(const Statement&, std::string&)>& each, std::string& error) {
    return Read(
        [&](std::string& why) {
            // Destroyed on leaving the lambda, so the cursor is gone before Read commits.
            Statement select(db_, sql.c_str());
            if (!select.Prepared(why)) return false;
            bind(select);
            return select.ForEachRow(each, why);
        },
        error);
}

}  // namespace pbxhost
