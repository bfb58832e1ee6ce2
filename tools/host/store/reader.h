// A read-only connection to the host's database, for those who only read
// it: the front desk, status, bills, the export, the backup. It sees what
// was committed and, the database being a write-ahead log, never holds up
// the host's commits; it takes none of the writer's locks. One thread at a
// time.
#pragma once

#include <functional>
#include <memory>
#include <string>

struct sqlite3;

namespace pbxhost {

class Statement;

class Reader {
public:
    // The database must exist. One made by a newer host is refused and left
    // as it is; one of an older schema is brought up to date first, as any
    // command that opens it does.
    static std::unique_ptr<Reader> Open(const std::string& path, std::string& error);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Runs work in one read transaction, so that all it reads is of one
    // moment (a Read inside work joins it). work returns false with error
    // set when it fails.
    bool Read(const std::function<bool(std::string& error)>& work, std::string& error);
    // sql in one read, its parameters set by bind, each row given to each
    // (which returns false with error set to stop). The store's queries.
    bool Select(const std::string& sql, const std::function<void(Statement&)>& bind,
                const std::function<bool(const Statement& row, std::string& error)>& each, std::string& error);
    // For the store's own queries, inside a Read.
    sqlite3* connection() const { return db_; }

private:
    explicit Reader(sqlite3* db) : db_(db) {}
    sqlite3* db_;
    int depth_ = 0;
};

}  // namespace pbxhost
