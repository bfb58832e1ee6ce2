// What every fuzz target checks of the values the driver hands to a callback.
#pragma once

#include <cstddef>

#include "pbxlink/pbxlink.h"

namespace pbxfuzz {

// Prints the fault and aborts, so libFuzzer keeps the input.
[[noreturn]] void Fail(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The text is readable up to its terminator and at most maxLength long.
void CheckText(const char* text, size_t maxLength, const char* what);

// Every byte of the value is readable (a stale pointer shows under ASan).
void Touch(const PbxDateTime* value);
void Touch(const PbxSpan* value);

// Checks of one ReportCall and one ReportWakeUp for the exchange variant.
void CheckReportedCall(int32_t kind, const PbxDateTime* receiveTime, const PbxDateTime* callStart,
                       const PbxSpan* callDuration, const char* callingExtension, int32_t zero1, int32_t zero2,
                       const char* dialledNumber, int variant);
void CheckReportedWakeUp(const char* code, const PbxDateTime* wakeUpDate, const PbxDateTime* receiveTime,
                         const char* wakeUpExtension, const PbxDateTime* wakeUpDateTime, const char* wakeUpStatus);

// A log line: a readable time and a bounded text.
void CheckLogLine(const PbxDateTime* time, const char* text);

}  // namespace pbxfuzz
