/*
 * Turns the machine's clock into plain date and time fields, and those fields into a single count
 * of minutes and back, using the shared calendar functions for the dates.
 */
#include "shared/wall_time.h"

#include <ctime>

#include "shared/local_time.h"
#include "shared/civil_date.h"

namespace pbxclock {

WallTime SystemWallTime() {
    const std::tm local = LocalTime(std::time(nullptr));
    WallTime t;
    // tm counts years from 1900 and months from 0.
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    return t;
}

int64_t DaysFromCivil(int year, int month, int day) { return pbxcivil::DaysFromCivil(year, month, day); }

void CivilFromDays(int64_t days, int& year, int& month, int& day) {
    const pbxcivil::CivilDate date = pbxcivil::CivilFromDays(days);
    year = date.year;
    month = date.month;
    day = date.day;
}

int64_t MinuteNumber(const WallTime& time) {
    // 2 January 1970 01:05 gives 1440 + 60 + 5 = 1505.
    return DaysFromCivil(time.year, time.month, time.day) * 1440 + time.hour * 60 + time.minute;
}

WallTime FromMinuteNumber(int64_t minutes) {
    int64_t days = minutes / 1440;
    int64_t rest = minutes % 1440;
    // Division rounds towards zero, so minutes before 1970 need a step back: -1 becomes day -1,
    // minute 1439, which is 31 December 1969 23:59.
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

}  // namespace pbxclock
