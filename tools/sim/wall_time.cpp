/*
 * Reads the local clock and converts between calendar dates, day numbers and minute numbers. Days
 * count from 1 January 1970 and minutes from its midnight, so earlier moments are negative. The
 * minute conversions build on the day conversions and drop the seconds.
 */
#include "wall_time.h"

#include <ctime>

namespace pbxsim {

WallTime SystemWallTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    WallTime t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    return t;
}

// Howard Hinnant's civil calendar algorithms.
int64_t DaysFromCivil(int year, int month, int day) {
    // January and February count as the end of the year before, so a leap day falls last. For 1
    // January 1970, y is 1969, era 4, doy 306 and doe 135080, and 584388 + 135080 - 719468 gives
    // 0.
    const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t mp = (month + 9) % 12;
    const int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t days, int& year, int& month, int& day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

int64_t MinuteNumber(const WallTime& time) {
    return DaysFromCivil(time.year, time.month, time.day) * 1440 + time.hour * 60 + time.minute;
}

WallTime FromMinuteNumber(int64_t minutes) {
    int64_t days = minutes / 1440;
    int64_t rest = minutes % 1440;
    // Division rounds towards zero: minute -1 gives day 0 and rest -1, turned here into day -1 at
    // 23:59.
    if (rest < 0) {
        rest += 1440;
        --days;
    }
    WallTime t;
    CivilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(rest / 60);
    t.minute = static_cast<int>(rest % 60);
    t.second = 0;
    return t;
}

}  // namespace pbxsim
