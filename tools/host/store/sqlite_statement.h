// The one way the store speaks SQL: a prepared statement, its bindings, its
// rows, and its error, taken in one place for every caller.
// Values only ever reach SQL as bound parameters.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pbxhost {

class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return statement_ != nullptr; }
    // True when the statement was prepared; why otherwise.
    bool Prepared(std::string& why) const;

    Statement& Bind(int index, int64_t value);
    Statement& Bind(int index, const std::string& value);
    Statement& Bind(int index, const std::optional<std::string>& value);  // nothing binds NULL

    // SQLITE_ROW, SQLITE_DONE or an error code. After DONE or an error the
    // statement is reset and its bindings cleared.
    int Step();
    // Step to the end; true when the statement completed.
    bool Run();
    bool Run(std::string& why);
    // Every row to each, in order; false with why when the statement fails
    // (each may also stop it by returning false with why set).
    using Row = std::function<bool(const Statement& row, std::string& why)>;
    bool ForEachRow(const Row& each, std::string& why);
    // The one row the statement must give; false with why when none came.
    bool OneRow(const Row& row, std::string& why);

    int64_t Int(int column) const;
    std::optional<int64_t> IntOrNull(int column) const;
    bool IsInt(int column) const;  // an integer, not a fraction, text or NULL
    std::optional<std::string> Text(int column) const;
    std::string TextOr(int column, const std::string& fallback) const;

    void Reset();
    // The connection's last error, as SQLite words it.
    std::string Error() const;

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

// Statements without parameters or rows (a schema, BEGIN, COMMIT) run in
// order; false with SQLite's words in error.
bool Exec(sqlite3* db, const char* sql, std::string& error);

// The integer in the first column of the first row of sql; false with
// error set when there is none.
bool ReadInt(sqlite3* db, const char* sql, int64_t& value, std::string& error);

}  // namespace pbxhost
