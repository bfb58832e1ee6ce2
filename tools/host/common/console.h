// What the operator sees: one line at a time, each with its time, from any thread.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "common/line_queue.h"

namespace pbxhost {

// text with its control characters (C0, DEL, and C1 in UTF-8) written as
// \xNN or \u00NN: an exchange's or a visitor's bytes cannot move the
// cursor, retitle the terminal or forge a line of their own.
std::string ConsoleSafe(const std::string& text);

// Whether standard output or error is the journal's stream (sd-daemon(3):
// JOURNAL_STREAM names its device and inode).
bool WritesToJournal();

class Console {
public:
    Console(std::FILE* out = stdout, std::FILE* err = stderr)
        : out_(out), err_(err), journal_(out == stdout && err == stderr && WritesToJournal()) {}

    // "YYYY-MM-DD HH:MM:SS  text", text made ConsoleSafe; the time is now
    // when none is given. Into the journal, which keeps its own time: the
    // priority first ("<6>" information, "<4>" a warning, "<3>" a fault) and
    // no time (the log table keeps the driver's).
    void Line(const std::string& text, const std::string& at = "");
    // What an operator should look at (the link down), on standard output.
    void Warning(const std::string& text, const std::string& at = "");
    void Problem(const std::string& text, const std::string& at = "");
    // As it stands, without a time.
    void Plain(const std::string& text);
    // A Line its caller stores in the log itself (the driver's).
    void Stored(const std::string& text, const std::string& at);
    // Every Line, Warning and Problem from now on is also added to lines,
    // for the log table; null: none. lines outlives its use.
    void KeepIn(LineQueue* lines) { kept_ = lines; }

private:
    void Write(std::FILE* to, char priority, const std::string& text, const std::string& at, bool keep = true);
    std::FILE* out_;
    std::FILE* err_;
    bool journal_;
    std::atomic<LineQueue*> kept_{nullptr};
    std::mutex mutex_;
};

}  // namespace pbxhost
