/*
 * Converts between the driver's day counts, local calendar fields and ISO text, and works out the
 * day a wake-up rings. IsoText and MakeDateTime undo each other and must keep the same rule for
 * days before day zero. NextOccurrence and WakeUpDay both ask RingsNextDay, one with the current
 * clock and the other with the written time of the order, and leave it to mktime to carry the date
 * over the end of a month or year.
 */
#include "common/host_time.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "shared/civil_date.h"

namespace pbxhost {
namespace {

constexpr double kSecondsPerDay = 86400.0;

// Added to a driver's day number before CivilFromDays and subtracted after DaysFromCivil; both
// directions need the same value.
constexpr int64_t kEpoch = pbxcivil::kDateTimeEpoch;

}  // namespace

std::optional<std::string> IsoText(const PbxDateTime& value) {
    // Years 100 to 9999 only; before 1900 the day counts backwards but the
    // time of day forwards, so the value is first made linear.
    if (value.status != 0 || !std::isfinite(value.days) || value.days < -657434.0 || value.days >= 2958466.0)
        return std::nullopt;
    double linear = value.days;
    // For example -1.25 is day -1 at 06:00: whole is -1, linear becomes -0.75, its floor is -1
    // again and the fraction left is 0.25.
    if (linear < 0) {
        const double whole = std::trunc(linear);
        linear = whole - (linear - whole);
    }
    int64_t dayNumber = static_cast<int64_t>(std::floor(linear));
    int64_t secondOfDay = std::llround((linear - static_cast<double>(dayNumber)) * kSecondsPerDay);
    // Rounding to the nearest second can reach 86400, as from 23:59:59.7; without the carry the
    // hour would print as 24.
    if (secondOfDay >= 86400) {
        secondOfDay -= 86400;
        ++dayNumber;
    }
    LocalTime fields{};
    const pbxcivil::CivilDate date = pbxcivil::CivilFromDays(dayNumber + kEpoch);
    fields.year = date.year;
    fields.month = date.month;
    fields.day = date.day;
    fields.hour = static_cast<int>(secondOfDay / 3600);
    fields.minute = static_cast<int>(secondOfDay / 60 % 60);
    fields.second = static_cast<int>(secondOfDay % 60);
    return IsoText(fields);
}

int64_t WholeSeconds(const PbxSpan& span) {
    // The cast below cuts the fraction, so a positive product a few millionths short is first
    // lifted over the whole second: 59.999999 gives 60, but 59.9 gives 59.
    const double seconds = span.days * kSecondsPerDay + 5.787037037037037e-6;
    if (!std::isfinite(seconds)) return 0;
    // Clamped before the cast, because converting a double outside the range of int64_t is
    // undefined.
    if (seconds >= 9.0e15) return INT64_C(9000000000000000);
    if (seconds <= -9.0e15) return -INT64_C(9000000000000000);
    return static_cast<int64_t>(seconds);
}

PbxDateTime MakeDateTime(const LocalTime& f) {
    const double dayNumber = static_cast<double>(pbxcivil::DaysFromCivil(f.year, f.month, f.day) - kEpoch);
    const double fraction = (f.hour * 3600 + f.minute * 60 + f.second) / kSecondsPerDay;
    PbxDateTime result;
    // Before day zero the time of day is subtracted, so day -1 at 06:00 is stored as -1.25, the
    // form IsoText unfolds.
    result.days = dayNumber >= 0 ? dayNumber + fraction : dayNumber - fraction;
    result.status = 0;
    return result;
}

LocalTime LocalNow() {
    const time_t seconds = time(nullptr);
    struct tm local {};
    localtime_r(&seconds, &local);
    // A leap second, 60, is stored as 59.
    return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour,        local.tm_min,     local.tm_sec > 59 ? 59 : local.tm_sec};
}

std::string IsoText(const LocalTime& f) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute,
                  f.second);
    return text;
}

std::string IsoNow() { return IsoText(LocalNow()); }

}  // namespace pbxhost

namespace pbxhost {

bool RingsNextDay(int nowHour, int nowMinute, int hour, int minute) {
    return nowHour * 60 + nowMinute >= hour * 60 + minute;
}

PbxDateTime NextOccurrence(int hour, int minute) {
    time_t now = time(nullptr);
    struct tm when {};
    localtime_r(&now, &when);
    const bool passed = RingsNextDay(when.tm_hour, when.tm_min, hour, minute);
    when.tm_hour = 12;  // noon: a change of summer time cannot move the date
    when.tm_min = 0;
    when.tm_sec = 0;
    // The day may become 32 here; mktime turns it into the first of the next month.
    if (passed) ++when.tm_mday;
    when.tm_isdst = -1;
    mktime(&when);
    return MakeDateTime(LocalTime{when.tm_year + 1900, when.tm_mon + 1, when.tm_mday, hour, minute, 0});
}

std::string WakeUpDay(const std::string& at, const std::string& time) {
    const auto digits = [](const std::string& text, size_t from) {
        return std::isdigit(static_cast<unsigned char>(text[from])) &&
               std::isdigit(static_cast<unsigned char>(text[from + 1]));
    };
    // The lengths are tested first, so the indexes that follow stay inside both texts, and the
    // digit tests keep stoi from throwing.
    if (at.size() < 16 || time.size() != 5 || time[2] != ':' || !digits(time, 0) || !digits(time, 3) ||
        !digits(at, 11) || !digits(at, 14) || !IsIsoDate(at.substr(0, 10)))
        return "";
    const int hour = std::stoi(time.substr(0, 2)), minute = std::stoi(time.substr(3, 2));
    const std::string day = at.substr(0, 10);
    if (!RingsNextDay(std::stoi(at.substr(11, 2)), std::stoi(at.substr(14, 2)), hour, minute)) return day;
    struct tm when {};
    when.tm_year = std::stoi(day.substr(0, 4)) - 1900;
    when.tm_mon = std::stoi(day.substr(5, 2)) - 1;
    // 2024-12-31 gives day 32, which mktime turns into 2025-01-01.
    when.tm_mday = std::stoi(day.substr(8, 2)) + 1;
    when.tm_hour = 12;  // noon: a change of summer time cannot move the date
    when.tm_isdst = -1;
    mktime(&when);
    char text[40];  // wide enough for any int: the fortified build checks the bound
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", when.tm_year + 1900, when.tm_mon + 1, when.tm_mday);
    return text;
}

bool IsIsoDate(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    // Digits only, since stoi would also take a sign or a leading blank.
    for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (text[i] < '0' || text[i] > '9') return false;
    const int year = std::stoi(text.substr(0, 4));
    const int month = std::stoi(text.substr(5, 2));
    const int day = std::stoi(text.substr(8, 2));
    return pbxcivil::IsCivilDate(year, month, day);
}

}  // namespace pbxhost
