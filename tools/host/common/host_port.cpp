/*
 * Takes an address text apart into host and port, and turns the port's digits into a checked
 * number.
 */
#include "common/host_port.h"

namespace pbxhost {

bool SplitHostPort(const std::string& text, std::string& host, std::string& port) {
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find("]:");
        if (close == std::string::npos) return false;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
        return true;
    }
    const size_t colon = text.rfind(':');
    // The first and the last colon must be the same one, so a bare ::1 is refused.
    if (colon == std::string::npos || text.find(':') != colon) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    return true;
}

int PortNumber(const std::string& port) {
    // At most five digits keep value far from overflow.
    if (port.empty() || port.size() > 5) return -1;
    int value = 0;
    for (unsigned char c : port) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value <= 65535 ? value : -1;
}

}  // namespace pbxhost
