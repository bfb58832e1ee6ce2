/*
 * Converts a moment to local time with Microsoft's localtime_s, result first.
 */
#include "shared/local_time.h"

namespace pbxclock {

std::tm LocalTime(std::time_t moment) {
    std::tm local{};
    localtime_s(&local, &moment);
    return local;
}

}  // namespace pbxclock
