// Local date-time and span values of the host boundary.
#pragma once

#include <cstdint>

#include "pbxlink/pbxlink.h"

namespace pbx {

using DateTime = PbxDateTime;
using Span = PbxSpan;

// Calendar fields of a date-time, read back to the nearest second.
struct DateFields {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};

// Built from fields; status 1 when they do not form a valid date and time
// (year 100 to 9999, month 1 to 12, day within the month, hour 0 to 23,
// minute and second 0 to 59).
DateTime MakeDateTime(int year, int month, int day, int hour, int minute, int second);

// hours/24 + minutes/1440 + seconds/86400 days, no range checks, always valid.
Span MakeSpan(int hours, int minutes, int seconds);

// Invalid stays invalid.
DateTime Subtract(const DateTime& value, const Span& span);

// (later - earlier) in days * 86400 + 5.787037037037037e-6, truncated toward
// zero; clamped to the 32-bit range, 0 for a difference that is not a number.
int32_t WholeSecondsBetween(const DateTime& later, const DateTime& earlier);

// Reads the fields of a date-time whose value lies in the range the host
// boundary knows (years 100 to 9999); false for NaN, infinities and values
// outside it. The status word is not looked at.
bool ReadFields(const DateTime& value, DateFields& fields);

// Hour and minute of a date-time; -1 when it is invalid or unreadable.
int HourOf(const DateTime& value);
int MinuteOf(const DateTime& value);

// Normalised fields of a span: whole seconds rounded, then split; minutes and
// seconds 0 to 59 (negative spans give negative fields).
struct SpanFields {
    int64_t hours;
    int minutes;
    int seconds;
};
SpanFields ReadSpan(const Span& span);

// The date-time by a pattern of strftime's directives %Y, %m, %d, %H, %M and
// %S (the driver's are "%Y%m%d", "%H:%M:%S" and "%H:%M"), other characters
// as they are, into out, cut to size; false, with out empty, when the
// date-time cannot be read.
bool FormatDateTime(const DateTime& value, const char* pattern, char* out, int size);

}  // namespace pbx
