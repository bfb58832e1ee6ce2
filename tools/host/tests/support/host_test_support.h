// Small helpers shared by the host's tests.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/console.h"

namespace pbxhost::testing {

// True when text holds part.
inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A fresh directory, removed with everything in it at the end.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string Path(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A console whose lines the test can read back.
class CapturedConsole {
public:
    CapturedConsole();
    ~CapturedConsole();
    Console& console() { return *console_; }
    std::string Out();
    std::string Err();

private:
    std::FILE* out_;
    std::FILE* err_;
    Console* console_;
};

// Rows of a query, each column as text ("NULL" for null), joined with '|'.
std::vector<std::string> Rows(const std::string& database, const std::string& sql);
long long Count(const std::string& database, const std::string& sql);

void WriteFile(const std::string& path, const std::string& text);
std::string ReadFile(const std::string& path);

}  // namespace pbxhost::testing
