// Reading the trace files of a command line into one report.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "trace_report.h"

namespace pbxtrace {

// The day of a trace file from its name PKT_YYYYMMDD.TXT (days since
// 1 January 1970); false when the name holds no date.
bool DayOfTraceFile(const std::string& path, int64_t& dayNumber);

struct ReadOutcome {
    int status = 0;  // 0, 1 (a file unreadable or not a trace), 3 (lines with problems)
};

// Reads the files in order as one conversation into report; problems go to
// errors as "FILE:LINE: what".
ReadOutcome ReadTraceFiles(const std::vector<std::string>& files, int gapSeconds, TraceReport& report,
                           std::FILE* errors);

}  // namespace pbxtrace
