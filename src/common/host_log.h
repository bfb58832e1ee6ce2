// Lines for the host's event log.
#pragma once

#include "common/date_time.h"
#include "common/run_context.h"

namespace pbx {

// Gives text to LogMessage with the given time.
void LogAt(const RunContext& run, const DateTime& time, const char* text);

// Reads the clock for the event, then gives text to LogMessage.
void LogNow(const RunContext& run, const char* text);

// Formats into a bounded line (longer lines are cut, never overrun) and logs
// it with the given time.
void LogFormattedAt(const RunContext& run, const DateTime& time, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// Size of a formatted log line, terminator included: room for two host texts
// as long as a whole frame, and for the line's own words around them.
constexpr int kLogHostTextRoom = 1024;
constexpr int kLogWordsRoom = 256;
constexpr int kLogLineSize = 2 * kLogHostTextRoom + kLogWordsRoom;

}  // namespace pbx
