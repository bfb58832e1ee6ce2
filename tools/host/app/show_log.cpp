/*
 * Prints stored log lines, oldest query position first, and can go on following the log. ShowLog
 * builds one LogQuery from the options and runs it through ReadLogLines; the callback prints each
 * line and moves the query past it, so the next round asks only for what came later.
 */
#include "app/show_log.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "store/log_lines.h"

namespace pbxhost {
namespace {

// The texts hold bytes the exchange sent: no control byte reaches the terminal.
std::string Printable(const std::string& text) {
    std::string out;
    // Unsigned, because a signed char from 0x80 up would be negative and be taken for a control
    // byte. An escape byte comes out as the four characters \x1B.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

int ShowLog(const LogOptions& options) {
    std::string error;
    auto reader = Reader::Open(options.database, error);
    if (!reader) {
        std::fprintf(stderr, "pbxlink-host log: %s: %s\n", options.database.c_str(), error.c_str());
        return 1;
    }
    LogQuery query;
    if (!options.since.empty()) query.since = options.since;
    if (!options.grep.empty()) query.holding = options.grep;
    for (;;) {
        const bool ok = ReadLogLines(
            *reader, query,
            [&](const LogLine& line) {
                const std::string text = line.loggedAt.value_or("(no time)         ") + "  " + Printable(line.text) + "\n";
                std::fputs(text.c_str(), stdout);
                query.afterId = line.id;
            },
            error);
        // Output to a pipe or file is buffered, so without this a follower would see lines late.
        std::fflush(stdout);
        if (!ok) {
            std::fprintf(stderr, "pbxlink-host log: %s\n", error.c_str());
            return 1;
        }
        if (!options.follow) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

}  // namespace pbxhost
