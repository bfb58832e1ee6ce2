// What the operator sees: one line at a time, each with its time, from any thread.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace pbxhost {

class Console {
public:
    Console(std::FILE* out = stdout, std::FILE* err = stderr) : out_(out), err_(err) {}

    // "YYYY-MM-DD HH:MM:SS  text"; the time is now when none is given.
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
