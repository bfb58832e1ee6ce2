// A whole number in decimal, the whole text and nothing else, within bounds:
// how the tools read numbers from the command line and settings files.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <string>

namespace pbxnumber {

inline bool ToLong(const std::string& text, long long low, long long high, long long& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

inline bool ToInt(const std::string& text, long low, long high, long& value) {
    long long parsed = 0;
    if (!ToLong(text, low, high, parsed)) return false;
    value = static_cast<long>(parsed);
    return true;
}

}  // namespace pbxnumber
