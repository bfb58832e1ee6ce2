// HOST:PORT and [V6ADDR]:PORT, as the link and the front desk take them.
#pragma once

#include <string>

namespace pbxhost {

// Splits the text at its one colon, or after the brackets of an IPv6
// address; false when it has neither shape.
bool SplitHostPort(const std::string& text, std::string& host, std::string& port);

// The port's number when it is one to five digits and at most 65535, else -1.
int PortNumber(const std::string& port);

}  // namespace pbxhost
