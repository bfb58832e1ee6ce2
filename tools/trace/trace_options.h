// The command line of pbxlink-trace.
#pragma once

#include <string>
#include <vector>

namespace pbxtrace {

struct TraceOptions {
    std::vector<std::string> files;  // read in the order given
    bool csv = false;                // the call records as CSV instead of the conversation
    bool summaryOnly = false;
    bool cil2 = false;               // call records in the CIL2 layout
    int gapSeconds = 10;             // stretches with nothing traced worth a line
    bool help = false;
    bool version = false;
    std::string error;               // empty when the line was good
};

TraceOptions ParseTraceOptions(const std::vector<std::string>& args);

std::string TraceUsage();
// "pbxlink-trace VERSION" and a line end.
std::string TraceVersion();

}  // namespace pbxtrace
