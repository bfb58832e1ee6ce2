// The driver's date-times and spans as the host stores and prints them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pbxlink/pbxlink.h"

namespace pbxhost {

struct LocalTime {
    int year, month, day, hour, minute, second;
};

// "YYYY-MM-DD HH:MM:SS", or nothing for an invalid or unreadable value.
std::optional<std::string> IsoText(const PbxDateTime& value);

// Whole seconds of a span, rounded as the driver rounds them.
int64_t WholeSeconds(const PbxSpan& span);

// A valid date-time of the given local fields (not checked: callers pass a real time).
PbxDateTime MakeDateTime(const LocalTime& fields);

LocalTime LocalNow();
std::string IsoText(const LocalTime& fields);
std::string IsoNow();

// True for a real calendar date written YYYY-MM-DD.
bool IsIsoDate(const std::string& text);

}  // namespace pbxhost

namespace pbxhost {
// The exchange's rule for the day a wake-up rings: the day it is ordered
// when its time is still to come, else the next day. Ordered within the
// very minute it names, it has passed: it rings a day later.
bool RingsNextDay(int nowHour, int nowMinute, int hour, int minute);
// The next time the clock shows hour:minute, by that rule.
PbxDateTime NextOccurrence(int hour, int minute);
// The day ("YYYY-MM-DD") a wake-up of time ("HH:MM") ordered at ("YYYY-MM-DD
// HH:MM..." ) rings, by that rule; empty when either is not such a text.
std::string WakeUpDay(const std::string& at, const std::string& time);
}  // namespace pbxhost
