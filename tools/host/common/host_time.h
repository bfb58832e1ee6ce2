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
// The next time the clock shows hour:minute (today, or tomorrow once it has passed).
PbxDateTime NextOccurrence(int hour, int minute);
}  // namespace pbxhost
