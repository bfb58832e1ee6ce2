#include "common/host_log.h"

#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

namespace pbx {

void LogAt(const DriverHost& host, const DateTime& time, const char* text) {
    host.LogMessage(host.context, &time, text);
}

void LogNow(const DriverHost& host, const char* text) { LogAt(host, CurrentPlatform().Now(), text); }

void LogFormattedAt(const DriverHost& host, const DateTime& time, const char* format, ...) {
    char line[kLogLineSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    LogAt(host, time, line);
}

}  // namespace pbx
