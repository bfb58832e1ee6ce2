#include "trace_options.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>

namespace pbxtrace {

std::string TraceUsage() {
    return R"(Usage: pbxlink-trace [options] FILE...

Reads the pbxlink driver's daily trace files (PKT_YYYYMMDD.TXT, written
beside the host program when its trace is on) and prints the conversation
with the exchange as the protocol sees it: each poll that brought an answer,
each report frame with its fields, its block check and the driver's answer,
each command with the exchange's answers, every byte that fits no frame, and
the stretches with nothing traced; then a summary. Give the files of several
days in order to read them as one.

A poll answered "nothing to report", or not answered at all, leaves nothing
in the trace: an idle line and a silent exchange both show as a stretch with
nothing traced.

Options:
  --csv                   the call records the driver took, as CSV (RFC 4180),
                          instead of the conversation
  --summary               the summary alone
  --exchange-type NAME    HOTELCIL, CIL2, CIL3 or another name, as the host
                          gives it (default HOTELCIL); CIL2 lays call records
                          out its own way
  --gap SECONDS           show stretches of at least SECONDS with nothing
                          traced (default 10; 0: none)
  --help                  this text
  --version               the program's version

Exit status: 0 all read; 1 a file could not be read or is not a trace;
2 a bad command line; 3 read, but some lines are not as the driver writes them
(each is named on standard error with its file and line).
)";
}

TraceOptions ParseTraceOptions(const std::vector<std::string>& args) {
    TraceOptions o;
    bool optionsEnd = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
            o.files.push_back(arg);
        } else if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--csv") {
            o.csv = true;
        } else if (arg == "--summary") {
            o.summaryOnly = true;
        } else if (arg == "--exchange-type") {
            if (i + 1 >= args.size()) {
                o.error = "--exchange-type needs a name";
                return o;
            }
            o.cil2 = strcasecmp(args[++i].c_str(), "CIL2") == 0;
        } else if (arg == "--gap") {
            char* end = nullptr;
            errno = 0;
            const long value = i + 1 < args.size() ? std::strtol(args[i + 1].c_str(), &end, 10) : -1;
            if (i + 1 >= args.size() || errno != 0 || end == args[i + 1].c_str() || *end != '\0' || value < 0 ||
                value > 86400) {
                o.error = "--gap needs whole seconds from 0 to 86400";
                return o;
            }
            o.gapSeconds = static_cast<int>(value);
            ++i;
        } else {
            o.error = "unknown option '" + arg + "' (see --help)";
            return o;
        }
    }
    if (o.csv && o.summaryOnly) o.error = "give only one of --csv and --summary";
    else if (o.files.empty() && !o.help && !o.version) o.error = "no trace file given (see --help)";
    return o;
}

}  // namespace pbxtrace
