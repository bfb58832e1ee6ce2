/*
 * Turns the command line into a ParsedCommandLine and builds the usage text, both from one table
 * of options. Each table entry carries its name, help, group and a setter that checks the value
 * and stores it, so a new option is added in one place. ParseCommandLine finds the entry for an
 * argument, takes the next argument if the entry wants a value, and runs the setter, stopping at
 * the first error. Groups carry the rules between options: one place to serve at most, and no
 * option without a group beside a replay.
 */
#include "sim_options.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "report_bodies.h"
#include "shared/option_table.h"
#include "shared/whole_number.h"

namespace pbxsim {
namespace {

// Empty items are dropped and blanks are kept: "101,,102," gives 101 and 102, while "101, 102"
// gives a second item that starts with a blank. A text of commas alone gives an empty list, which
// callers that need an item must refuse.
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

// Leaves value untouched unless the whole text is a number within low and high, both included.
bool ToDouble(const std::string& text, double low, double high, double& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // errno tells of a number out of the range of double, *end of text left over as in "5x". The
    // range test is written as a negation so that NaN, for which each comparison is false, is
    // refused too.
    if (errno != 0 || *end != '\0' || !(parsed >= low && parsed <= high)) return false;
    value = parsed;
    return true;
}

// NAME[=RATE[:LIMIT]]
bool ParseFault(const std::string& text, FaultSettings& faults, std::string& error) {
    // For "noise=0.25:3" the name is "noise", the rest "0.25:3", the rate 0.25 and the limit 3.
    // Without '=' find gives npos, and substr(0, npos) is the whole text, so the name needs no
    // case of its own.
    const size_t eq = text.find('=');
    FaultKind kind;
    if (!ParseFaultName(text.substr(0, eq), kind)) {
        error = "unknown fault '" + text.substr(0, eq) + "' (see --help)";
        return false;
    }
    // The values for a bare NAME: a chance of 1 at each occasion, and -1 for no limit, which a
    // written limit cannot be since those start at 0.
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
            // The upper bound keeps the number within an int for the cast below.
            if (!ToLong(rest.substr(colon + 1), 0, 1000000000, limit)) {
                error = "fault limit must be a whole number 0 or more: " + text;
                return false;
            }
            rule.limit = static_cast<int>(limit);
        }
    }
    // Stored only once everything has been read, so a bad text changes no rule. The same fault
    // given again replaces its earlier rule.
    faults[kind] = rule;
    return true;
}

using Option = pbxtools::Option<ParsedCommandLine>;
using Table = pbxtools::OptionTable<ParsedCommandLine>;

// Where the simulator serves and what it prints: options a replay takes too.
// Every other option shapes the simulated exchange.
const char kPlace[] = "place";
// Options in this group may stand beside --replay and be given more than once. Those in kPlace may
// stand beside it too, but ParseCommandLine counts them. An option left without .In() is refused
// in a replay, so a new option that a replay should take needs a group.
const char kServe[] = "serve";

// For an option without a value: turn gets just the ParsedCommandLine to change and cannot refuse.
template <typename Turn>
Option Flag(std::string name, std::string help, Turn turn) {
    return pbxtools::Flag<ParsedCommandLine>(std::move(name), std::move(help), turn);
}

// A value checked by accept, which leaves its own message; refused says
// what the option needs, also when the value is missing.
Option Valued(std::string name, std::string value, std::string help, std::string refused,
              std::function<bool(ParsedCommandLine&, const std::string&, std::string&)> accept) {
    // refused and accept are captured by copy, since the setter lives on in the table long after
    // this call has returned.
    Option option(std::move(name), std::move(value), std::move(help),
                  [refused, accept](ParsedCommandLine& p, const std::string& text, std::string& error) {
                      // Cleared so that a message found afterwards is surely from accept; an
                      // accept that returns false without one gets the general text.
                      error.clear();
                      if (accept(p, text, error)) return true;
                      if (error.empty()) error = refused;
                      return false;
                  });
    // refused serves twice, in the setter and here, so it must not be moved into the setter.
    option.missing = refused;
    return option;
}

// keep runs only after the number has passed the bounds. The casts to int in the table rely on
// that: an option stored in an int must have a high that fits one.
Option Number(std::string name, std::string value, long long low, long long high, std::string help,
              std::string refused, std::function<void(ParsedCommandLine&, long long)> keep) {
    return Valued(std::move(name), std::move(value), std::move(help), std::move(refused),
                  [low, high, keep](ParsedCommandLine& p, const std::string& text, std::string&) {
                      long long n;
                      if (!ToLong(text, low, high, n)) return false;
                      keep(p, n);
                      return true;
                  });
}

// The order of the entries matters: .Under() puts a heading at the first option of a section, so a
// new option belongs after the heading it should appear under.
Table MakeTable() {
    using P = ParsedCommandLine;
    // Written into the messages of both seed options, so that the text and the bound they check
    // come from the same constant.
    const std::string seeds = std::to_string(INT64_MAX);
    return {
        Flag("pty", "a new pseudo-terminal (the default; not on\nWindows); its path is printed first, as\n\"pty: /dev/pts/N\"",
             [](P& p) { p.serve.tcp = false; })
            .Under("Where to serve:")
            .In(kPlace),
        Number("tcp", "PORT", 0, 65535,
               "a TCP port instead (0: any free port); printed as\n\"tcp: ADDRESS:PORT\"; one connection at a time",
               "--tcp needs a port from 0 to 65535",
               [](P& p, long long n) {
                   // --tcp is the one option that turns this on; --pty turns it off. They cannot
                   // undo each other, because ParseCommandLine refuses a second option of their
                   // group.
                   p.serve.tcp = true;
                   p.serve.port = static_cast<int>(n);
               })
            .In(kPlace),
        Valued("bind", "ADDRESS", "the address to listen on (default 127.0.0.1)", "--bind needs an address",
               [](P& p, const std::string& text, std::string&) {
                   p.serve.bind = text;
                   return true;
               })
            .In(kServe),
        Valued("exchange-type", "NAME",
               "HOTELCIL, CIL2, CIL3 or another name (default\nHOTELCIL); CIL2 lays call records out its own way",
               "--exchange-type needs a name",
               [](P& p, const std::string& text, std::string&) {
                   p.settings.exchangeType = text;
                   return true;
               })
            .Under("\nThe exchange:"),
        Valued("extensions", "LIST", "telephones that make calls, comma-separated\n(default 101,102,103,104)",
               "--extensions needs a list such as 101,102",
               [](P& p, const std::string& text, std::string& error) {
                   // A list without a single item, such as ",", is refused with the general text,
                   // as no message of its own is set.
                   if (SplitList(text).empty()) return false;
                   p.settings.extensions = SplitList(text);
                   // Counted in bytes, so a character of several bytes uses up more than one of
                   // the four. The list is already stored when an item fails; that does no harm,
                   // because the error ends the parse and main then stops.
                   for (const std::string& e : p.settings.extensions) {
                       if (e.size() > 4) {
                           error = "an extension has at most 4 characters: " + e;
                           return false;
                       }
                   }
                   return true;
               }),
        Number("calls", "N", 0, 100000, "call records queued at the start (default 0)",
               "--calls needs a number from 0 to 100000",
               [](P& p, long long n) { p.settings.callsAtStart = static_cast<int>(n); })
            .Under("\nReports:"),
        Number("call-every", "MS", 0, 86400000, "one more call record every MS milliseconds\n(default 0: none)",
               "--call-every needs milliseconds", [](P& p, long long n) { p.settings.callEveryMs = n; }),
        Number("call-limit", "N", 0, 100000000, "at most N call records in all (default: no limit)",
               "--call-limit needs a number 0 or more",
               [](P& p, long long n) { p.settings.callLimit = static_cast<int>(n); }),
        Valued("call-types", "CHARS", "call types to choose from, e.g. abc123 (default a)",
               "--call-types needs characters",
               [](P& p, const std::string& text, std::string&) {
                   p.settings.callTypes = text;
                   // Tested after storing: an empty text is refused, and the error ends the parse
                   // before the stored value is used.
                   return !text.empty();
               }),
        Number("max-pulses", "N", 0, 9999, "pulses of a call, 0 to N (default 40)",
               "--max-pulses needs a number from 0 to 9999",
               [](P& p, long long n) { p.settings.maxPulses = static_cast<int>(n); }),
        Number("max-duration", "SECONDS", 1, 35999, "duration of a call, 1 to SECONDS (default 1800)",
               "--max-duration needs seconds from 1 to 35999",
               [](P& p, long long n) { p.settings.maxDurationSeconds = static_cast<int>(n); }),
        Number("seed", "N", 0, INT64_MAX, "seed of the generated contents (default 1)",
               "--seed needs a whole number from 0 to " + seeds,
               [](P& p, long long n) { p.settings.seed = static_cast<uint64_t>(n); }),
        Flag("wakeup-at-once", "report a wake-up order at once, not at its time",
             [](P& p) { p.settings.wakeUpReportsAtOnce = true; }),
        Valued("wakeup-codes", "LIST",
               "codes of wake-up reports (40, 41, 42), used in\nturn, one per order (default 40)",
               "--wakeup-codes needs a list such as 40,41,42",
               [](P& p, const std::string& text, std::string& error) {
                   // Each item has to be one of the three codes exactly; "40, 41" fails because
                   // the second item is " 41". The order and repeats of the list are kept, and
                   // "40,40,41" stays three items.
                   p.settings.wakeUpCodes = SplitList(text);
                   if (p.settings.wakeUpCodes.empty()) return false;
                   for (const std::string& c : p.settings.wakeUpCodes) {
                       if (c != "40" && c != "41" && c != "42") {
                           error = "wake-up codes are 40, 41 and 42: " + c;
                           return false;
                       }
                   }
                   return true;
               }),
        Valued("wakeup-status", "C", "status character of wake-up reports (default Y)",
               "--wakeup-status needs one character",
               [](P& p, const std::string& text, std::string&) {
                   if (text.size() != 1) return false;
                   p.settings.wakeUpStatus = text[0];
                   return true;
               }),
        Valued("barring-classes", "LIST",
               "class codes confirmed with \"43\" (outside line\nbarred); every other class gets \"44\" (default 0)",
               "--barring-classes needs a list",
               [](P& p, const std::string& text, std::string&) {
                   // There is no test for an empty list here, unlike --extensions: giving ""
                   // leaves no class on the list.
                   p.settings.barringClasses = SplitList(text);
                   return true;
               }),
        Flag("no-class-reports", "no \"43\"/\"44\" after a class command", [](P& p) { p.settings.classReports = false; }),
        Valued("report", "CODE", "queue one report of CODE (any code, e.g. 31 or 50)\nat its least length; may be given again",
               "--report needs a two-character code",
               [](P& p, const std::string& text, std::string&) {
                   // Just the length is checked, so unknown codes pass. They are collected in the
                   // order given, and main queues them in that order before serving starts.
                   if (text.size() != 2) return false;
                   p.serve.reportCodes.push_back(text);
                   return true;
               }),
        Valued("script", "FILE",
               "report bodies to send in order, one a line; '#'\nstarts a comment line, \\xHH is any byte, \\\\ a\n"
               "backslash",
               "--script needs a file",
               [](P& p, const std::string& text, std::string&) {
                   // Only the name is kept. The file is not opened during parsing, so a wrong path
                   // does not show up as an error of the command line. Given again, the later name
                   // replaces the earlier.
                   p.settings.scriptFile = text;
                   return true;
               }),
        Number("max-resends", "N", 0, 1000, "a refused report is sent again at most N times\n(default 3)",
               "--max-resends needs a number from 0 to 1000",
               [](P& p, long long n) { p.settings.maxResends = static_cast<int>(n); }),
        Valued("fault", "NAME[=RATE[:LIMIT]]",
               "play a fault at a chance of RATE (0 to 1, default\n1) at each occasion, at most LIMIT times (default:\n"
               "no limit); may be given again. NAME is one of:\n"
               "  no-answer    a poll gets no answer\n"
               "  noise        bytes before the STX of a report\n"
               "  corrupt      one body byte of a report altered\n"
               "  bad-bcc      a report with a wrong block check\n"
               "  cut-short    a report frame that stops early\n"
               "  nak-enq      ENQ answered with NAK\n"
               "  nak-command  a good command answered with NAK\n"
               "  silence      no answer for --silence-polls polls",
               "--fault needs NAME[=RATE[:LIMIT]]",
               [](P& p, const std::string& text, std::string& error) { return ParseFault(text, p.settings.faults, error); })
            .Under("\nFaults (seeded, so a run can be played again):"),
        Number("fault-seed", "N", 0, INT64_MAX, "seed of the faults (default 1)",
               "--fault-seed needs a whole number from 0 to " + seeds,
               [](P& p, long long n) { p.settings.faults.seed = static_cast<uint64_t>(n); }),
        Number("silence-polls", "N", 1, 1000000, "polls one silence lasts (default 7)",
               "--silence-polls needs a number 1 or more",
               [](P& p, long long n) { p.settings.faults.silencePolls = static_cast<int>(n); }),
        Number("cut-after", "N", 0, 100000, "frame bytes sent before a cut (default: by seed)",
               "--cut-after needs a number 0 or more",
               [](P& p, long long n) { p.settings.faults.cutAfterBytes = static_cast<int>(n); }),
        Number("max-noise", "N", 1, 1000, "noise is 1 to N bytes (default 4)", "--max-noise needs a number from 1 to 1000",
               [](P& p, long long n) { p.settings.faults.maxNoiseBytes = static_cast<int>(n); }),
        Valued("replay", "FILE",
               "play the exchange's side of a driver's trace file\n(PKT_YYYYMMDD.TXT) instead: its answers to polls,\n"
               "its report frames, faulty ones too, and its answers\nto commands, in the recorded order; may be given\n"
               "again for the next day's file. The ledger tells\nwhere the driver did not do as recorded. Takes no\n"
               "option of the exchange, reports or faults.",
               "--replay needs a trace file",
               [](P& p, const std::string& text, std::string&) {
                   // Files are added in the order given, which LoadRecording takes as the order of
                   // days. A list that is not empty is also what makes main build a replay.
                   p.serve.replayFiles.push_back(text);
                   return true;
               })
            .Under("\nReplay:")
            .In(kServe),
        Flag("quiet", "no running account, only the ledger at the end", [](P& p) { p.serve.quiet = true; })
            .Under("\nAccount:")
            .In(kServe),
        Valued("ledger", "FILE",
               "at the end, write the ledger to FILE as CSV, one\nline a report or command with its fields and fate\n"
               "(not with --replay); check a host's store against\nit with check-store, below",
               "--ledger needs a file",
               [](P& p, const std::string& text, std::string&) {
                   // Left without a group, although it shapes no exchange, so that --replay
                   // refuses it: main has a ledger to write only for a simulated exchange.
                   p.serve.ledgerCsv = text;
                   return true;
               }),
        Flag("idle-polls", "show polls answered with \"nothing to report\" too",
             [](P& p) { p.settings.accountIdlePolls = true; })
            .In(kServe),
        Valued("exit-after", "SECONDS", "end by itself after SECONDS", "--exit-after needs seconds",
               [](P& p, const std::string& text, std::string&) {
                   // 0 is refused because main takes 0 as no time limit. The least value, 0.001,
                   // is 1 ms in main's whole milliseconds, and 1e9 seconds are 1e12 ms, well
                   // within an int64_t.
                   return ToDouble(text, 0.001, 1e9, p.serve.exitAfterSeconds);
               })
            .In(kServe),
        Flag("help", "this text", [](P& p) { p.help = true; }).In(kServe),
        Flag("version", "the program's name and version", [](P& p) { p.version = true; }).In(kServe),
    };
}

// Built once, at the first call, and kept until the program ends, so the Option pointers that
// ParseCommandLine gets from it stay valid.
const Table& Options() {
    static const Table table = MakeTable();
    return table;
}

}  // namespace

// The middle part comes from the table. check-store is written out by hand, because main handles
// it before ParseCommandLine and the table does not know it; a change to that command has to be
// made here as well.
std::string UsageText() {
    return R"(Usage: pbxlink-sim [options]

Simulates the telephone exchange at the other end of a pbxlink driver. It
answers polls, sends call records and wake-up reports as frames, takes the
driver's commands, plays link faults on request, prints a running account of
the traffic and, at the end (Ctrl-C or SIGTERM), a ledger of what happened.

)" + pbxtools::OptionHelp(Options(), 26) + R"(
Checking a host's store:
  pbxlink-sim check-store --ledger FILE --store FILE
                          compare a host's store, exported as CSV, with a
                          ledger written by --ledger: prints each report
                          missing, stored twice or stored with other values,
                          then "missing N", "twice N", "differs N"; exit
                          status 1 unless all are 0 (check-store --help)
)";
}

// The literals are joined at compile time, so PBXLINK_PROJECT_VERSION must be defined by the build
// as a quoted string, not as a bare number.
std::string VersionText() { return "pbxlink-sim " PBXLINK_PROJECT_VERSION "\n"; }

// The caller has to look at error before using the rest. Options that were not given keep the
// defaults of ParsedCommandLine.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    ParsedCommandLine parsed;
    // Returns what was parsed so far along with the error, so a --help or --version given before
    // the bad argument is still set.
    auto fail = [&](const std::string& error) {
        parsed.error = error;
        return parsed;
    };
    int places = 0;
    std::string shapingOption;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // -h is the one short form; it is looked up under its long name, while messages keep what
        // the user typed.
        const Option* option = pbxtools::FindOption(Options(), arg == "-h" ? "--help" : arg);
        if (option == nullptr) return fail("unknown option '" + arg + "' (see --help)");
        // The first such option is remembered for the message. It cannot be refused at once,
        // because --replay may still follow.
        if (option->group.empty() && shapingOption.empty()) shapingOption = arg;
        // The count goes up only for options of this group, as && stops before it for others.
        // "--tcp 5000 --tcp 5001" is refused just like "--pty --tcp 5000".
        if (option->group == kPlace && ++places > 1) return fail("give only one of --pty and --tcp, once");
        std::string value;
        // The next argument is taken as it stands, even if it looks like an option: "--ledger
        // --quiet" names a file "--quiet". ++i also keeps the loop from reading the value as an
        // option.
        if (!option->value.empty()) {
            if (i + 1 >= args.size()) return fail(pbxtools::MissingValue(*option));
            value = args[++i];
        }
        std::string error;
        if (!option->set(parsed, value, error)) return fail(error);
    }
    // Checked after the loop, so the order does not matter: "--calls 5 --replay F" and "--replay F
    // --calls 5" both fail and name --calls.
    if (!parsed.serve.replayFiles.empty() && !shapingOption.empty())
        return fail("--replay plays the exchange of a trace; " + shapingOption + " has no place beside it");
    return parsed;
}

}  // namespace pbxsim
