#include "common/console.h"

#include "common/host_time.h"

namespace pbxhost {

void Console::Write(std::FILE* to, const std::string& text, const std::string& at) {
    const std::string line = (at.empty() ? IsoNow() : at) + "  " + text + "\n";
    std::lock_guard<std::mutex> lock(mutex_);
    std::fputs(line.c_str(), to);
    std::fflush(to);
}

void Console::Line(const std::string& text, const std::string& at) { Write(out_, text, at); }

void Console::Problem(const std::string& text, const std::string& at) { Write(err_, text, at); }

void Console::Plain(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
}

}  // namespace pbxhost
