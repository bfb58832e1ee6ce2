/*
 * Hands event lines to the host's LogMessage. LogAt makes the call; LogNow and LogFormattedAt end
 * in it after reading the clock or formatting the text.
 */
#include "common/host_log.h"

#include <cstdarg>

#include "common/text_format.h"

namespace pbx {

void LogAt(const RunContext& run, const DateTime& time, const char* text) {
    run.host.LogMessage(run.host.context, &time, text);
}

void LogNow(const RunContext& run, const char* text) { LogAt(run, run.platform.Now(), text); }

void LogFormattedAt(const RunContext& run, const DateTime& time, const char* format, ...) {
    // The buffer lives on this stack frame, so the pointer the host receives is good only until
    // LogMessage returns.
    char line[kLogLineSize];
    va_list args;
    va_start(args, format);
    FormatTextV(line, sizeof line, format, args);
    va_end(args);
    LogAt(run, time, line);
}

}  // namespace pbx
