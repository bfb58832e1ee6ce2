// The machine's local time of a moment; one file per operating system
// (local_time_posix.cpp, local_time_win32.cpp).
#pragma once

#include <ctime>

namespace pbxclock {

std::tm LocalTime(std::time_t moment);

}  // namespace pbxclock
