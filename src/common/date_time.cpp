/*
 * Turns calendar dates into fractional day counts from 30 December 1899 and back, and does
 * arithmetic and text output on them. Before that day the time of day is stored as a negative
 * fraction, so differences and subtractions pass through a linear form first. ReadFields checks
 * the range and rounds to the second; the hour, minute and pattern readers build on it. It ignores
 * the status word, which HourOf and MinuteOf check themselves.
 */
#include "common/date_time.h"

#include <cmath>

namespace pbx {
namespace {

constexpr double kSecondsPerDay = 86400.0;
// Added to a difference in seconds before it is truncated: half a second in
// days, a nudge that keeps differences of whole-second readings from falling
// a hair short.
constexpr double kTruncationNudge = 5.787037037037037e-6;
// Day numbers of 1 January 100 and 31 December 9999 counted from 30 December 1899.
constexpr double kFirstDay = -657434.0;
// Exclusive bound: 31 December 9999 is day 2958465, so its times of day still pass Readable.
constexpr double kLastDay = 2958466.0;

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days from 1 March of year 0 in the proleptic Gregorian calendar.
constexpr int64_t DaysFromCivil(int64_t y, int m, int d) {
    // January and February count towards the previous year, which puts the leap day last, so no
    // month's offset depends on it.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Days before the month, with March as month 0: 30 December gives (153 * 9 + 2) / 5 = 275,
    // plus 29, so 304.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last day of an era, 146096, gives 146096
    // - 100 + 4 - 1 = 145999, hence year 399 and not 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

constexpr int64_t kEpoch = DaysFromCivil(1899, 12, 30);

// Before the epoch the stored value is the day, minus the time of day:
// 29 December 1899 06:00 is -1.25. The linear form runs straight through.
double ToLinear(double value) {
    if (value >= 0) return value;
    const double whole = std::trunc(value);
    return whole - (value - whole);
}

// Undoes ToLinear: -0.75 has floor -1 and lies 0.25 of a day past it, so it is stored as -1.25.
double FromLinear(double linear) {
    if (linear >= 0) return linear;
    const double whole = std::floor(linear);
    return whole - (linear - whole);
}

bool Readable(double value) { return std::isfinite(value) && value >= kFirstDay && value < kLastDay; }

}  // namespace

DateTime MakeDateTime(int year, int month, int day, int hour, int minute, int second) {
    DateTime result{0.0, 1};
    if (year < 100 || year > 9999 || month < 1 || month > 12) return result;
    if (day < 1 || day > DaysInMonth(year, month)) return result;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return result;
    const double dayNumber = static_cast<double>(DaysFromCivil(year, month, day) - kEpoch);
    const double fraction = (hour * 3600 + minute * 60 + second) / kSecondsPerDay;
    result.days = dayNumber >= 0 ? dayNumber + fraction : dayNumber - fraction;
    result.status = 0;
    return result;
}

Span MakeSpan(int hours, int minutes, int seconds) {
    return Span{hours / 24.0 + minutes / 1440.0 + seconds / kSecondsPerDay, 0};
}

// The linear form lets the time of day borrow across the epoch: 0.0 less 18 hours is -0.75, stored
// as -1.25, 29 December 06:00. The span's status is not looked at.
DateTime Subtract(const DateTime& value, const Span& span) {
    if (value.status != 0) return DateTime{0.0, value.status};
    return DateTime{FromLinear(ToLinear(value.days) - span.days), 0};
}

int32_t WholeSecondsBetween(const DateTime& later, const DateTime& earlier) {
    const double seconds = (ToLinear(later.days) - ToLinear(earlier.days)) * kSecondsPerDay + kTruncationNudge;
    // Must come before the clamps: NaN fails both comparisons and would reach the cast, which is
    // undefined for it.
    if (std::isnan(seconds)) return 0;
    if (seconds >= 2147483647.0) return INT32_MAX;
    if (seconds <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(seconds);
}

// On false the fields stay as they were; BuildWireText relies on this for its preset values.
bool ReadFields(const DateTime& value, DateFields& fields) {
    if (!Readable(value.days)) return false;
    const double linear = ToLinear(value.days);
    int64_t dayNumber = static_cast<int64_t>(std::floor(linear));
    int64_t secondOfDay = std::llround((linear - static_cast<double>(dayNumber)) * kSecondsPerDay);
    // Rounding can reach a full day: 0.999999 of a day is 86399.91 seconds, rounded to 86400.
    // Without the carry the hour would read 24.
    if (secondOfDay >= 86400) {
        secondOfDay -= 86400;
        ++dayNumber;
    }
    CivilFromDays(dayNumber + kEpoch, fields.year, fields.month, fields.day);
    fields.hour = static_cast<int>(secondOfDay / 3600);
    fields.minute = static_cast<int>(secondOfDay / 60 % 60);
    fields.second = static_cast<int>(secondOfDay % 60);
    return true;
}

int HourOf(const DateTime& value) {
    DateFields f;
    return value.status == 0 && ReadFields(value, f) ? f.hour : -1;
}

int MinuteOf(const DateTime& value) {
    DateFields f;
    return value.status == 0 && ReadFields(value, f) ? f.minute : -1;
}

SpanFields ReadSpan(const Span& span) {
    SpanFields result{0, 0, 0};
    const double seconds = span.days * kSecondsPerDay;
    // Past this a span means nothing to a call; reading it must still be defined.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e15) return result;
    // Rounded once before the split, so seconds never come out as 60. Division truncates toward
    // zero: -3661 gives -1, -1 and -1.
    const int64_t total = std::llround(seconds);
    result.hours = total / 3600;
    result.minutes = static_cast<int>(total / 60 % 60);
    result.seconds = static_cast<int>(total % 60);
    return result;
}

// Text cut to size still returns true; a size of 0 or less leaves out untouched.
bool FormatDateTime(const DateTime& value, const char* pattern, char* out, int size) {
    if (size <= 0) return false;
    DateFields f;
    if (!ReadFields(value, f)) {
        out[0] = '\0';
        return false;
    }
    const int room = size - 1;
    int length = 0;
    auto put = [&](char c) {
        if (length < room) out[length++] = c;
    };
    // Fields are never negative here: years 100 to 9999, the rest small.
    auto number = [&](int n, int digits) {
        char text[4];
        for (int i = digits - 1; i >= 0; --i, n /= 10) text[i] = static_cast<char>('0' + n % 10);
        for (int i = 0; i < digits; ++i) put(text[i]);
    };
    for (const char* p = pattern; *p != '\0'; ++p) {
        // A lone percent sign at the end is copied, so the switch never steps onto the terminator.
        if (*p != '%' || p[1] == '\0') {
            put(*p);
            continue;
        }
        switch (*++p) {
            case 'Y': number(f.year, 4); break;
            case 'm': number(f.month, 2); break;
            case 'd': number(f.day, 2); break;
            case 'H': number(f.hour, 2); break;
            case 'M': number(f.minute, 2); break;
            case 'S': number(f.second, 2); break;
            default:
                put('%');
                put(*p);
                break;
        }
    }
    out[length] = '\0';
    return true;
}

}  // namespace pbx
