// Local wall-clock fields and minute numbers: the simulator's report dates, the trace reader's calendar.
#pragma once

#include <cstdint>

namespace pbxclock {

struct WallTime {
    int year = 2024;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The machine's local clock.
WallTime SystemWallTime();

// Days since 1 January 1970 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int year, int month, int day);
// The civil date of such a day number.
void CivilFromDays(int64_t days, int& year, int& month, int& day);
// Minutes since 1 January 1970 00:00 of the wall time (seconds dropped).
int64_t MinuteNumber(const WallTime& time);
// The wall time of a minute number, seconds 0.
WallTime FromMinuteNumber(int64_t minutes);

}  // namespace pbxclock
