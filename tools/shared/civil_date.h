// Dates of the proleptic Gregorian calendar as day numbers, for the tools
// and the tests. The driver keeps its own, so that the reference host still
// links no code of it. Howard Hinnant's civil calendar algorithms.
#pragma once

#include <cstdint>

namespace pbxcivil {

struct CivilDate {
    int year;
    int month;
    int day;
};

// Days since 1 January 1970 of a date (negative before it).
constexpr int64_t DaysFromCivil(int64_t year, int month, int day) {
    const int64_t y = year - (month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The date of such a day number.
constexpr CivilDate CivilFromDays(int64_t days) {
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return CivilDate{static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0)), month, day};
}

// Month 1 to 12, day 1 to the month's last (29 February in leap years only).
constexpr bool IsCivilDate(int64_t year, int month, int day) {
    if (month < 1 || month > 12 || day < 1) return false;
    constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Day 0 of the driver's date-times, 30 December 1899, in that count.
constexpr int64_t kDateTimeEpoch = DaysFromCivil(1899, 12, 30);

static_assert(DaysFromCivil(1970, 1, 1) == 0, "day 0");
static_assert(kDateTimeEpoch == -25569, "30 December 1899");
static_assert(CivilFromDays(DaysFromCivil(2024, 2, 29)).day == 29, "a leap day");
static_assert(IsCivilDate(2000, 2, 29) && !IsCivilDate(1900, 2, 29) && !IsCivilDate(2023, 4, 31), "days of months");

}  // namespace pbxcivil
