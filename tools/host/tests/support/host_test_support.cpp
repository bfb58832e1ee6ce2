/*
 * Helpers for the host's tests: a temporary directory that removes itself, a Console whose output
 * can be read back, and short ways to query a database or to write and read a file. Rows and Count
 * open the database read-only on a connection of their own for each call, so they see what has
 * been committed and cannot disturb what is being tested. Failures are reported to the running
 * test, not thrown.
 */
#include "support/host_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace pbxhost::testing {

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pbxlink-host-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer itself, so the path is taken from pattern only
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // With an error_code remove_all reports a failure there instead of throwing, which in a
    // destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

CapturedConsole::CapturedConsole() : out_(std::tmpfile()), err_(std::tmpfile()), console_(new Console(out_, err_)) {}

CapturedConsole::~CapturedConsole() {
    // The console goes first, as it was given the two files that are closed next.
    delete console_;
    std::fclose(out_);
    std::fclose(err_);
}

namespace {
// Flushes first so that all output is in the file, and moves back to the end so that later output
// is appended; a stream also needs such a move between reading and writing. Each call gives
// everything since the start.
std::string ReadAll(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fseek(file, 0, SEEK_END);
    return text;
}
}  // namespace

std::string CapturedConsole::Out() { return ReadAll(out_); }
std::string CapturedConsole::Err() { return ReadAll(err_); }

std::vector<std::string> Rows(const std::string& database, const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << database;
        // SQLite may give a handle even when opening fails, and it must be closed too; closing a
        // null one does nothing.
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
    } else {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                if (i > 0) row += "|";
                // The text belongs to the statement and lasts only until the next step, so it is
                // copied at once. A NULL column gives a null pointer, shown as the word NULL.
                const unsigned char* text = sqlite3_column_text(statement, i);
                row += text ? reinterpret_cast<const char*>(text) : "NULL";
            }
            rows.push_back(row);
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

long long Count(const std::string& database, const std::string& sql) {
    const auto rows = Rows(database, sql);
    // A failed query gives no rows and so -1, which no count can be.
    return rows.size() == 1 ? std::stoll(rows[0]) : -1;
}

// The stream is a temporary, so the file is written out and closed by the end of the statement and
// can be opened right after.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace pbxhost::testing
