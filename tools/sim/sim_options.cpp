#include "sim_options.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "report_bodies.h"
#include "shared/whole_number.h"

namespace pbxsim {
namespace {

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::string item;
    for (char c : text) {
        if (c == ',') {
            if (!item.empty()) items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.empty()) items.push_back(item);
    return items;
}

using pbxnumber::ToLong;

bool ToDouble(const std::string& text, double low, double high, double& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !(parsed >= low && parsed <= high)) return false;
    value = parsed;
    return true;
}

// NAME[=RATE[:LIMIT]]
bool ParseFault(const std::string& text, FaultSettings& faults, std::string& error) {
    const size_t eq = text.find('=');
    FaultKind kind;
    if (!ParseFaultName(text.substr(0, eq), kind)) {
        error = "unknown fault '" + text.substr(0, eq) + "' (see --help)";
        return false;
    }
    FaultRule rule{1.0, -1};
    if (eq != std::string::npos) {
        const std::string rest = text.substr(eq + 1);
        const size_t colon = rest.find(':');
        if (!ToDouble(rest.substr(0, colon), 0.0, 1.0, rule.rate)) {
            error = "fault rate must be a number from 0 to 1: " + text;
            return false;
        }
        if (colon != std::string::npos) {
            long long limit;
            if (!ToLong(rest.substr(colon + 1), 0, 1000000000, limit)) {
                error = "fault limit must be a whole number 0 or more: " + text;
                return false;
            }
            rule.limit = static_cast<int>(limit);
        }
    }
    faults[kind] = rule;
    return true;
}

}  // namespace

std::string UsageText() {
    return R"(Usage: pbxlink-sim [options]

Simulates the telephone exchange at the other end of a pbxlink driver. It
answers polls, sends call records and wake-up reports as frames, takes the
driver's commands, plays link faults on request, prints a running account of
the traffic and, at the end (Ctrl-C or SIGTERM), a ledger of what happened.

Where to serve:
  --pty                   a new pseudo-terminal (the default; not on
                          Windows); its path is printed first, as
                          "pty: /dev/pts/N"
  --tcp PORT              a TCP port instead (0: any free port); printed as
                          "tcp: ADDRESS:PORT"; one connection at a time
  --bind ADDRESS          the address to listen on (default 127.0.0.1)

The exchange:
  --exchange-type NAME    HOTELCIL, CIL2, CIL3 or another name (default
                          HOTELCIL); CIL2 lays call records out its own way
  --extensions LIST       telephones that make calls, comma-separated
                          (default 101,102,103,104)

Reports:
  --calls N               call records queued at the start (default 0)
  --call-every MS         one more call record every MS milliseconds
                          (default 0: none)
  --call-limit N          at most N call records in all (default: no limit)
  --call-types CHARS      call types to choose from, e.g. abc123 (default a)
  --max-pulses N          pulses of a call, 0 to N (default 40)
  --max-duration SECONDS  duration of a call, 1 to SECONDS (default 1800)
  --seed N                seed of the generated contents (default 1)
  --wakeup-at-once        report a wake-up order at once, not at its time
  --wakeup-codes LIST     codes of wake-up reports (40, 41, 42), used in
                          turn, one per order (default 40)
  --wakeup-status C       status character of wake-up reports (default Y)
  --barring-classes LIST  class codes confirmed with "43" (outside line
                          barred); every other class gets "44" (default 0)
  --no-class-reports      no "43"/"44" after a class command
  --report CODE           queue one report of CODE (any code, e.g. 31 or 50)
                          at its least length; may be given again
  --script FILE           report bodies to send in order, one a line; '#'
                          starts a comment line, \xHH is any byte, \\ a
                          backslash
  --max-resends N         a refused report is sent again at most N times
                          (default 3)

Faults (seeded, so a run can be played again):
  --fault NAME[=RATE[:LIMIT]]
                          play a fault at a chance of RATE (0 to 1, default
                          1) at each occasion, at most LIMIT times (default:
                          no limit); may be given again. NAME is one of:
                            no-answer    a poll gets no answer
                            noise        bytes before the STX of a report
                            corrupt      one body byte of a report altered
                            bad-bcc      a report with a wrong block check
                            cut-short    a report frame that stops early
                            nak-enq      ENQ answered with NAK
                            nak-command  a good command answered with NAK
                            silence      no answer for --silence-polls polls
  --fault-seed N          seed of the faults (default 1)
  --silence-polls N       polls one silence lasts (default 7)
  --cut-after N           frame bytes sent before a cut (default: by seed)
  --max-noise N           noise is 1 to N bytes (default 4)

Replay:
  --replay FILE           play the exchange's side of a driver's trace file
                          (PKT_YYYYMMDD.TXT) instead: its answers to polls,
                          its report frames, faulty ones too, and its answers
                          to commands, in the recorded order; may be given
                          again for the next day's file. The ledger tells
                          where the driver did not do as recorded. Takes no
                          option of the exchange, reports or faults.

Account:
  --quiet                 no running account, only the ledger at the end
  --idle-polls            show polls answered with "nothing to report" too
  --exit-after SECONDS    end by itself after SECONDS
  --help                  this text
  --version               the program's version
)";
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    ParsedCommandLine parsed;
    SimSettings& s = parsed.settings;
    ServeOptions& o = parsed.serve;
    auto fail = [&](const std::string& error) {
        parsed.error = error;
        return parsed;
    };
    int places = 0;
    std::string shapingOption;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        auto number = [&](long long low, long long high, long long& out) {
            std::string text;
            return value(text) && ToLong(text, low, high, out);
        };
        std::string text;
        long long n = 0;
        // Options that shape the simulated exchange, which a replay does not have.
        if (arg != "--pty" && arg != "--tcp" && arg != "--bind" && arg != "--quiet" && arg != "--idle-polls" &&
            arg != "--exit-after" && arg != "--replay" && arg != "--help" && arg != "-h" && arg != "--version" && shapingOption.empty())
            shapingOption = arg;
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
        } else if (arg == "--version") {
            parsed.version = true;
        } else if (arg == "--pty") {
            if (++places > 1) return fail("give only one of --pty and --tcp, once");
            o.tcp = false;
        } else if (arg == "--tcp") {
            if (++places > 1) return fail("give only one of --pty and --tcp, once");
            if (!number(0, 65535, n)) return fail("--tcp needs a port from 0 to 65535");
            o.tcp = true;
            o.port = static_cast<int>(n);
        } else if (arg == "--replay") {
            if (!value(text)) return fail("--replay needs a trace file");
            o.replayFiles.push_back(text);
        } else if (arg == "--bind") {
            if (!value(o.bind)) return fail("--bind needs an address");
        } else if (arg == "--exchange-type") {
            if (!value(s.exchangeType)) return fail("--exchange-type needs a name");
        } else if (arg == "--extensions") {
            if (!value(text) || SplitList(text).empty()) return fail("--extensions needs a list such as 101,102");
            s.extensions = SplitList(text);
            for (const std::string& e : s.extensions)
                if (e.size() > 4) return fail("an extension has at most 4 characters: " + e);
        } else if (arg == "--calls") {
            if (!number(0, 100000, n)) return fail("--calls needs a number from 0 to 100000");
            s.callsAtStart = static_cast<int>(n);
        } else if (arg == "--call-every") {
            if (!number(0, 86400000, n)) return fail("--call-every needs milliseconds");
            s.callEveryMs = n;
        } else if (arg == "--call-limit") {
            if (!number(0, 100000000, n)) return fail("--call-limit needs a number 0 or more");
            s.callLimit = static_cast<int>(n);
        } else if (arg == "--call-types") {
            if (!value(s.callTypes) || s.callTypes.empty()) return fail("--call-types needs characters");
        } else if (arg == "--max-pulses") {
            if (!number(0, 9999, n)) return fail("--max-pulses needs a number from 0 to 9999");
            s.maxPulses = static_cast<int>(n);
        } else if (arg == "--max-duration") {
            if (!number(1, 35999, n)) return fail("--max-duration needs seconds from 1 to 35999");
            s.maxDurationSeconds = static_cast<int>(n);
        } else if (arg == "--seed") {
            if (!number(0, INT64_MAX, n)) return fail("--seed needs a whole number from 0 to 9223372036854775807");
            s.seed = static_cast<uint64_t>(n);
        } else if (arg == "--wakeup-at-once") {
            s.wakeUpReportsAtOnce = true;
        } else if (arg == "--wakeup-codes") {
            if (!value(text)) return fail("--wakeup-codes needs a list such as 40,41,42");
            s.wakeUpCodes = SplitList(text);
            if (s.wakeUpCodes.empty()) return fail("--wakeup-codes needs a list such as 40,41,42");
            for (const std::string& c : s.wakeUpCodes)
                if (c != "40" && c != "41" && c != "42") return fail("wake-up codes are 40, 41 and 42: " + c);
        } else if (arg == "--wakeup-status") {
            if (!value(text) || text.size() != 1) return fail("--wakeup-status needs one character");
            s.wakeUpStatus = text[0];
        } else if (arg == "--barring-classes") {
            if (!value(text)) return fail("--barring-classes needs a list");
            s.barringClasses = SplitList(text);
        } else if (arg == "--no-class-reports") {
            s.classReports = false;
        } else if (arg == "--report") {
            if (!value(text) || text.size() != 2) return fail("--report needs a two-character code");
            o.reportCodes.push_back(text);
        } else if (arg == "--script") {
            if (!value(s.scriptFile)) return fail("--script needs a file");
        } else if (arg == "--max-resends") {
            if (!number(0, 1000, n)) return fail("--max-resends needs a number from 0 to 1000");
            s.maxResends = static_cast<int>(n);
        } else if (arg == "--fault") {
            std::string error;
            if (!value(text)) return fail("--fault needs NAME[=RATE[:LIMIT]]");
            if (!ParseFault(text, s.faults, error)) return fail(error);
        } else if (arg == "--fault-seed") {
            if (!number(0, INT64_MAX, n))
                return fail("--fault-seed needs a whole number from 0 to 9223372036854775807");
            s.faults.seed = static_cast<uint64_t>(n);
        } else if (arg == "--silence-polls") {
            if (!number(1, 1000000, n)) return fail("--silence-polls needs a number 1 or more");
            s.faults.silencePolls = static_cast<int>(n);
        } else if (arg == "--cut-after") {
            if (!number(0, 100000, n)) return fail("--cut-after needs a number 0 or more");
            s.faults.cutAfterBytes = static_cast<int>(n);
        } else if (arg == "--max-noise") {
            if (!number(1, 1000, n)) return fail("--max-noise needs a number from 1 to 1000");
            s.faults.maxNoiseBytes = static_cast<int>(n);
        } else if (arg == "--quiet") {
            o.quiet = true;
        } else if (arg == "--idle-polls") {
            s.accountIdlePolls = true;
        } else if (arg == "--exit-after") {
            if (!value(text) || !ToDouble(text, 0.001, 1e9, o.exitAfterSeconds))
                return fail("--exit-after needs seconds");
        } else {
            return fail("unknown option '" + arg + "' (see --help)");
        }
    }
    if (!o.replayFiles.empty() && !shapingOption.empty())
        return fail("--replay plays the exchange of a trace; " + shapingOption + " has no place beside it");
    return parsed;
}

}  // namespace pbxsim
