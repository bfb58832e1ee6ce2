// What the operator sees: one line at a time, each with its time, from any thread.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace pbxhost {

// text with its control characters (C0, DEL, and C1 in UTF-8) written as
// \xNN or \u00NN: an exchange's or a visitor's bytes cannot move the
// cursor, retitle the terminal or forge a line of their own.
std::string ConsoleSafe(const std::string& text);

class Console {
public:
    Console(std::FILE* out = stdout, std::FILE* err = stderr) : out_(out), err_(err) {}

    // "YYYY-MM-DD HH:MM:SS  text", text made ConsoleSafe; the time is now
    // when none is given.
    void Line(const std::string& text, const std::string& at = "");
    void Problem(const std::string& text, const std::string& at = "");
    // As it stands, without a time.
    void Plain(const std::string& text);

private:
    void Write(std::FILE* to, const std::string& text, const std::string& at);
    std::FILE* out_;
    std::FILE* err_;
    std::mutex mutex_;
};

}  // namespace pbxhost
