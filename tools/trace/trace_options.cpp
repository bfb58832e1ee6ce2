/*
 * Turns the command line into a TraceOptions and supplies the help and version texts. One table
 * describes the options, and both the parser and the help text use it, so an option added there
 * appears in both. Parsing stops at the first error and leaves its message in the error field;
 * nothing is printed here.
 */
#include "trace_options.h"

#include <strings.h>


#include "shared/option_table.h"
#include "shared/whole_number.h"

namespace pbxtrace {
namespace {

using Option = pbxtools::Option<TraceOptions>;

// Spares the table from naming TraceOptions at each switch; turn is what sets the field.
template <typename Turn>
Option Flag(std::string name, std::string help, Turn turn) {
    return pbxtools::Flag<TraceOptions>(std::move(name), std::move(help), turn);
}

// The limit of 86400, one day, is checked before the value is narrowed to int. On failure
// gapSeconds keeps its earlier value.
bool SetGap(TraceOptions& o, const std::string& text, std::string& error) {
    long long value = 0;
    if (!pbxnumber::ToLong(text, 0, 86400, value)) {
        error = "--gap needs whole seconds from 0 to 86400";
        return false;
    }
    o.gapSeconds = static_cast<int>(value);
    return true;
}

pbxtools::OptionTable<TraceOptions> MakeTable() {
    Option exchangeType("exchange-type", "NAME",
                        "HOTELCIL, CIL2, CIL3 or another name, as the host\ngives it (default HOTELCIL); CIL2 lays "
                        "call records\nout its own way",
                        [](TraceOptions& o, const std::string& text, std::string&) {
                            // Case does not matter, and other names are accepted without a
                            // complaint. When the option is repeated the last one counts, since
                            // any other name sets cil2 back to false.
                            o.cil2 = strcasecmp(text.c_str(), "CIL2") == 0;
                            return true;
                        });
    exchangeType.missing = "--exchange-type needs a name";
    Option gap("gap", "SECONDS", "show stretches of at least SECONDS with nothing\ntraced (default 10; 0: none)", SetGap);
    // The same words as in SetGap, so a missing value and a bad one read alike to the user.
    gap.missing = "--gap needs whole seconds from 0 to 86400";
    return {
        Flag("csv", "the call records the driver took, as CSV (RFC 4180),\ninstead of the conversation",
             [](TraceOptions& o) { o.csv = true; }),
        Flag("summary", "the summary alone", [](TraceOptions& o) { o.summaryOnly = true; }),
        std::move(exchangeType),
        std::move(gap),
        Flag("help", "this text", [](TraceOptions& o) { o.help = true; }),
        Flag("version", "the program's name and version", [](TraceOptions& o) { o.version = true; }),
    };
}

const pbxtools::OptionTable<TraceOptions>& Options() {
    // Built on the first call and kept until the program ends, so the option pointers the parser
    // gets from it stay valid.
    static const pbxtools::OptionTable<TraceOptions> table = MakeTable();
    return table;
}

}  // namespace

std::string TraceUsage() {
    // The option list is generated from the table, but the exit statuses are written out by hand
    // and have to be kept in step with main and ReadTraceFiles.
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

In --csv, a text cell that would start with =, +, -, @, TAB or CR gets a
single quote in front ('=1+2, '+385...), so that a spreadsheet shows the
exchange's text as text instead of running it as a formula.

Options:
)" + pbxtools::OptionHelp(Options(), 26) + R"(
Exit status: 0 all read; 1 a file could not be read or is not a trace;
2 a bad command line; 3 read, but some lines are not as the driver writes them
(each is named on standard error with its file and line).
)";
}

std::string TraceVersion() { return "pbxlink-trace " PBXLINK_PROJECT_VERSION "\n"; }

TraceOptions ParseTraceOptions(const std::vector<std::string>& args) {
    TraceOptions o;
    bool optionsEnd = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty argument count as file names, as does everything after "--", so
        // a file called -x can be given. Files and options may be mixed, and the files keep their
        // order.
        if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
            o.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        // -h is the one short form, looked up as --help.
        const Option* option = pbxtools::FindOption(Options(), arg == "-h" ? "--help" : arg);
        if (option == nullptr) {
            o.error = "unknown option '" + arg + "' (see --help)";
            return o;
        }
        std::string value;
        if (!option->value.empty()) {
            if (i + 1 >= args.size()) {
                o.error = pbxtools::MissingValue(*option);
                return o;
            }
            // The next argument is taken whatever it looks like: in "--gap --csv" the text --csv
            // becomes the value, and SetGap refuses it.
            value = args[++i];
        }
        // Options already set stay set on an error. As main looks at help first, "--help --bogus"
        // prints the help, while "--bogus --help" reports the unknown option.
        if (!option->set(o, value, o.error)) return o;
    }
    // These checks wait until all arguments are seen, because they depend on combinations. Help
    // and version need no file.
    if (o.csv && o.summaryOnly) o.error = "give only one of --csv and --summary";
    else if (o.files.empty() && !o.help && !o.version) o.error = "no trace file given (see --help)";
    return o;
}

}  // namespace pbxtrace
