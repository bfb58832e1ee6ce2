/*
 * Wraps one prepared SQLite statement from compiling to finalizing. The constructor keeps a
 * failure to itself until Prepared is asked; Bind calls chain, and Run, ForEachRow and OneRow all
 * go through Step, which resets the statement when it ends so that it can be bound and run again.
 * Error texts come from the connection, so they are taken before anything else runs on it.
 */
#include "store/sqlite_statement.h"

namespace pbxhost {

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
    // Compiles the first statement in sql only; a script of several goes through Exec.
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) statement_ = nullptr;
}

Statement::~Statement() { sqlite3_finalize(statement_); }

bool Statement::Prepared(std::string& why) const {
    if (statement_ != nullptr) return true;
    why = Error();
    return false;
}

Statement& Statement::Bind(int index, int64_t value) {
    sqlite3_bind_int64(statement_, index, value);
    return *this;
}

Statement& Statement::Bind(int index, const std::string& value) {
    // SQLITE_TRANSIENT has SQLite copy the bytes at once, so a temporary may be bound, as AddLog
    // does with its source.
    sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::Bind(int index, const std::optional<std::string>& value) {
    if (value) return Bind(index, *value);
    sqlite3_bind_null(statement_, index);
    return *this;
}

int Statement::Step() {
    if (statement_ == nullptr) return SQLITE_MISUSE;
    const int result = sqlite3_step(statement_);
    // On a row the statement stays where it is, for its columns to be read. At the end the reset
    // also drops the bindings: each run must bind anew, and a parameter left out is NULL, not the
    // value of the run before.
    if (result != SQLITE_ROW) Reset();
    return result;
}

bool Statement::Run() {
    int result;
    while ((result = Step()) == SQLITE_ROW) {
    }
    return result == SQLITE_DONE;
}

bool Statement::Run(std::string& why) {
    if (Run()) return true;
    why = Error();
    return false;
}

bool Statement::ForEachRow(const Row& each, std::string& why) {
    if (!Prepared(why)) return false;
    int step;
    while ((step = Step()) == SQLITE_ROW) {
        if (!each(*this, why)) {
            // Stopped midway, the statement would otherwise stay active and hold its read open.
            Reset();
            return false;
        }
    }
    if (step == SQLITE_DONE) return true;
    why = Error();
    return false;
}

bool Statement::OneRow(const Row& row, std::string& why) {
    if (!Prepared(why)) return false;
    if (Step() != SQLITE_ROW) {
        why = Error();
        return false;
    }
    const bool ok = row(*this, why);
    // Only after row has read its columns, which a reset makes invalid; further rows are never
    // fetched.
    Reset();
    return ok;
}

int64_t Statement::Int(int column) const { return sqlite3_column_int64(statement_, column); }

bool Statement::IsInt(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_INTEGER; }

std::optional<int64_t> Statement::IntOrNull(int column) const {
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
    return Int(column);
}

std::optional<std::string> Statement::Text(int column) const {
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
    // Text before size: sqlite3_column_text may convert the value, and the byte count must be that
    // of the converted form.
    const unsigned char* text = sqlite3_column_text(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
}

std::string Statement::TextOr(int column, const std::string& fallback) const {
    auto text = Text(column);
    return text ? *text : fallback;
}

void Statement::Reset() {
    if (statement_ == nullptr) return;
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

std::string Statement::Error() const {
    // SQLite's words alone: they reach the operator's console and the
    // desk's pages as they are (a full disk is "database or disk is full").
    return db_ ? sqlite3_errmsg(db_) : "out of memory";
}

bool Exec(sqlite3* db, const char* sql, std::string& error) {
    char* message = nullptr;
    // Stops at the first statement that fails; those before it have run, so a script that must be
    // all or nothing needs a transaction around it.
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

bool ReadInt(sqlite3* db, const char* sql, int64_t& value, std::string& error) {
    Statement statement(db, sql);
    return statement.OneRow(
        [&value](const Statement& row, std::string&) {
            // A NULL in the column reads as 0.
            value = row.Int(0);
            return true;
        },
        error);
}

}  // namespace pbxhost
