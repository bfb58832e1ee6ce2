// pbxlink-trace: the driver's daily trace files read back as the
// conversation with the exchange, for support to see what a link did.
#include <cstdio>
#include <string>
#include <vector>

#include "trace_files.h"
#include "trace_options.h"
#include "trace_report.h"

int main(int argc, char** argv) {
    using namespace pbxtrace;
    const TraceOptions options = ParseTraceOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (options.help) {
        std::fputs(TraceUsage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(TraceVersion().c_str(), stdout);
        return 0;
    }
    if (!options.error.empty()) {
        std::fprintf(stderr, "pbxlink-trace: %s\n", options.error.c_str());
        return 2;
    }
    const TraceReport::Mode mode = options.csv           ? TraceReport::Mode::kCsv
                                   : options.summaryOnly ? TraceReport::Mode::kSummaryOnly
                                                         : TraceReport::Mode::kConversation;
    TraceReport report(mode, options.cil2, stdout);
    return ReadTraceFiles(options.files, options.gapSeconds, report, stderr).status;
}
