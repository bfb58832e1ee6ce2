// printf into a string of whatever length it takes, for report lines.
#pragma once

#include <string>

namespace pbxtext {

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace pbxtext
