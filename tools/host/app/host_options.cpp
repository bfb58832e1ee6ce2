#include "app/host_options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <algorithm>
#include <set>

#include "app/settings_file.h"
#include "common/money.h"
#include "common/order_text.h"
#include "shared/whole_number.h"
#include "session/driver_library.h"
#include "station/alert_program.h"

namespace pbxhost {
namespace {

using pbxnumber::ToInt;

class Arguments {
public:
    Arguments(const std::vector<std::string>& args, std::string& error) : args_(args), error_(error) {}
    bool More() const { return next_ < args_.size(); }
    const std::string& Take() { return args_[next_++]; }
    void Back() { --next_; }

    bool Value(const std::string& option, std::string& value) {
        if (!More()) {
            error_ = option + " needs a value";
            return false;
        }
        value = Take();
        return true;
    }

    template <typename T>
    bool Number(const std::string& option, long low, long high, T& value) {
        std::string text;
        if (!Value(option, text)) return false;
        long parsed;
        if (!ToInt(text, low, high, parsed)) {
            error_ = option + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                     ", not '" + text + "'";
            return false;
        }
        value = static_cast<T>(parsed);
        return true;
    }

private:
    const std::vector<std::string>& args_;
    std::string& error_;
    size_t next_ = 0;
};

// alone: one option checked by itself (a settings file's line), so the rules
// across options (a token needs an address) wait for the whole command line.
bool ParseRun(Arguments& a, RunOptions& run, std::string& error, bool alone = false) {
    int links = 0;
    while (a.More()) {
        const std::string option = a.Take();
        std::string value;
        if (option == "--simulate") {
            run.link = LinkKind::kSimulate;
            ++links;
        } else if (option == "--serial") {
            if (!a.Value(option, run.serial.device)) return false;
            run.link = LinkKind::kSerial;
            ++links;
        } else if (option == "--tcp") {
            if (!a.Value(option, value) || !ParseTcpAddress(value, run.tcp, error)) return false;
            run.link = LinkKind::kTcp;
            ++links;
        } else if (option == "--baud") {
            if (!a.Number(option, 1, 4000000, run.serial.baud)) return false;
            if (!IsSupportedBaud(run.serial.baud)) {
                error = "--baud: " + std::to_string(run.serial.baud) +
                        " is not one of 300 600 1200 2400 4800 9600 19200 38400 57600 115200 230400";
                return false;
            }
        } else if (option == "--data-bits") {
            if (!a.Number(option, 5, 8, run.serial.dataBits)) return false;
        } else if (option == "--parity") {
            if (!a.Value(option, value)) return false;
            if (value == "none") run.serial.parity = Parity::kNone;
            else if (value == "even") run.serial.parity = Parity::kEven;
            else if (value == "odd") run.serial.parity = Parity::kOdd;
            else {
                error = "--parity is none, even or odd, not '" + value + "'";
                return false;
            }
        } else if (option == "--stop-bits") {
            if (!a.Number(option, 1, 2, run.serial.stopBits)) return false;
        } else if (option == "--retry-first") {
            if (!a.Number(option, 10, 600000, run.tcp.firstRetryMs)) return false;
        } else if (option == "--retry-longest") {
            if (!a.Number(option, 10, 3600000, run.tcp.longestRetryMs)) return false;
        } else if (option == "--connect-timeout") {
            if (!a.Number(option, 10, 600000, run.tcp.connectTimeoutMs)) return false;
        } else if (option == "--library") {
            if (!a.Value(option, run.library)) return false;
        } else if (option == "--exchange-type") {
            if (!a.Value(option, run.session.exchangeType)) return false;
            if (run.session.exchangeType.size() > 254) {
                error = "--exchange-type: at most 254 characters";
                return false;
            }
        } else if (option == "--retry-interval") {
            if (!a.Number(option, 0, INT32_MAX, run.session.retryInterval)) return false;
        } else if (option == "--trace") {
            run.session.traceEnabled = true;
        } else if (option == "--read-timeout") {
            if (!a.Number(option, 1, 600000, run.session.readTimeoutMs)) return false;
        } else if (option == "--database") {
            if (!a.Value(option, run.database)) return false;
        } else if (option == "--commands") {
            if (!a.Value(option, value)) return false;
            run.commandFiles.push_back(value);
        } else if (option == "--duration") {
            if (!a.Number(option, 1, 100000000, run.durationSeconds)) return false;
        } else if (option == "--sim-seed") {
            if (!a.Number(option, 0, 4294967295L, run.simulator.seed)) return false;
        } else if (option == "--sim-faults") {
            run.simulator.faults = true;
        } else if (option == "--sim-wakeup-at-once") {
            run.simulator.wakeUpAtOnce = true;
        } else if (option == "--sim-calls") {
            if (!a.Number(option, 0, 100000, run.simulator.callsAtStart)) return false;
        } else if (option == "--sim-call-every") {
            if (!a.Number(option, 0, 86400000, run.simulator.callEveryMs)) return false;
        } else if (option == "--sim-verbose") {
            run.simulator.verbose = true;
        } else if (option == "--keep-days") {
            if (!a.Number(option, 1, 36500, run.keepDays)) return false;
        } else if (option == "--pulse-price") {
            if (!a.Value(option, value)) return false;
            int64_t micros = 0;
            std::string why;
            if (!ParseAmount(value, micros, why)) {
                error = "--pulse-price: " + why;
                return false;
            }
            run.session.pulsePriceMicros = micros;
        } else if (option == "--currency") {
            if (!a.Value(option, value)) return false;
            if (!IsCurrencyCode(value)) {
                error = "--currency takes a code of three capital letters such as EUR, not '" + value + "'";
                return false;
            }
            run.session.currency = value;
        } else if (option == "--on-link-down" || option == "--on-link-up") {
            if (!a.Value(option, value)) return false;
            auto words = SplitProgramLine(value);
            if (words.empty()) {
                error = option + " needs a command";
                return false;
            }
            (option == "--on-link-down" ? run.onLinkDown : run.onLinkUp) = std::move(words);
        } else if (option == "--http") {
            if (!a.Value(option, value) || !ParseDeskAddress(value, run.http, error)) return false;
        } else if (option == "--http-token-file") {
            if (!a.Value(option, run.http.tokenFile)) return false;
        } else {
            error = "unknown option '" + option + "' (see --help)";
            return false;
        }
    }
    if (alone) return true;
    if (links > 1) {
        error = "choose one link: --simulate, --serial or --tcp";
        return false;
    }
    error = CheckDeskOptions(run.http);
    if (!error.empty()) return false;
    if (run.tcp.longestRetryMs < run.tcp.firstRetryMs) run.tcp.longestRetryMs = run.tcp.firstRetryMs;
    if (run.library.empty()) run.library = DefaultLibraryPath();
    if (run.commandFiles.empty()) run.commandFiles.push_back("-");
    return true;
}

bool ParseExport(Arguments& a, ExportOptions& options, std::string& error) {
    while (a.More()) {
        const std::string option = a.Take();
        std::string value;
        if (option == "--database") {
            if (!a.Value(option, options.database)) return false;
        } else if (option == "--output") {
            if (!a.Value(option, options.output)) return false;
        } else if (option == "--from" || option == "--to") {
            if (!a.Value(option, value)) return false;
            if (!IsIsoDate(value)) {
                error = option + " takes a date YYYY-MM-DD, not '" + value + "'";
                return false;
            }
            (option == "--from" ? options.filter.from : options.filter.to) = value;
        } else if (option == "--month") {
            if (!a.Value(option, value)) return false;
            if (!IsIsoDate(value + "-01")) {
                error = "--month takes YYYY-MM, not '" + value + "'";
                return false;
            }
            options.filter.from = value + "-01";
            for (const char* last : {"-31", "-30", "-29", "-28"}) {
                if (IsIsoDate(value + last)) {
                    options.filter.to = value + last;
                    break;
                }
            }
        } else if (option == "--extension") {
            if (!a.Value(option, value)) return false;
            options.filter.extension = value;
        } else {
            error = "unknown export option '" + option + "' (see --help)";
            return false;
        }
    }
    if (options.filter.from && options.filter.to && *options.filter.to < *options.filter.from) {
        error = "the period ends before it starts";
        return false;
    }
    return true;
}

bool TakeDate(Arguments& a, const std::string& option, std::string& day, std::string& error) {
    if (!a.Value(option, day)) return false;
    if (!IsIsoDate(day)) {
        error = option + " takes a date YYYY-MM-DD, not '" + day + "'";
        return false;
    }
    return true;
}

bool ParseQueue(Arguments& a, QueueOptions& options, std::string& error) {
    std::vector<std::string> words;
    while (a.More()) {
        const std::string word = a.Take();
        if (word == "--database") {
            if (!a.Value(word, options.database)) return false;
        } else if (word.rfind("--", 0) == 0) {
            error = "unknown queue option '" + word + "' (see --help)";
            return false;
        } else {
            words.push_back(word);
        }
    }
    for (const auto& w : words) options.order += (options.order.empty() ? "" : " ") + w;
    HostOrder command;
    std::string message;
    switch (ParseOrderLine(options.order, command, message)) {
        case ParseResult::kOrder: return true;
        case ParseResult::kSkip: error = "queue: no order given (class EXT CODE, wake EXT HH:MM or cancel EXT HH:MM)"; return false;
        case ParseResult::kBad: error = "queue: '" + options.order + "': " + message; return false;
    }
    return false;
}

bool ParseStatus(Arguments& a, StatusOptions& options, std::string& error) {
    while (a.More()) {
        const std::string option = a.Take();
        if (option == "--database") {
            if (!a.Value(option, options.database)) return false;
        } else if (option == "--json") {
            options.json = true;
        } else {
            error = "unknown status option '" + option + "' (see --help)";
            return false;
        }
    }
    return true;
}

bool ParseBackup(Arguments& a, BackupOptions& options, std::string& error) {
    while (a.More()) {
        const std::string option = a.Take();
        if (option == "--database") {
            if (!a.Value(option, options.database)) return false;
        } else if (option == "--output") {
            if (!a.Value(option, options.output)) return false;
        } else {
            error = "unknown backup option '" + option + "' (see --help)";
            return false;
        }
    }
    if (options.output.empty()) {
        error = "backup needs --output FILE";
        return false;
    }
    return true;
}

bool ParseBill(Arguments& a, BillOptions& options, std::string& error) {
    while (a.More()) {
        const std::string option = a.Take();
        if (option == "--database") {
            if (!a.Value(option, options.database)) return false;
        } else if (option == "--extension") {
            if (!a.Value(option, options.extension)) return false;
        } else if (option == "--from") {
            if (!TakeDate(a, option, options.from, error)) return false;
        } else if (option == "--to") {
            if (!TakeDate(a, option, options.to, error)) return false;
        } else if (option == "--csv") {
            options.csv = true;
        } else if (option == "--output") {
            if (!a.Value(option, options.output)) return false;
        } else {
            error = "unknown bill option '" + option + "' (see --help)";
            return false;
        }
    }
    if (options.extension.empty() || options.from.empty() || options.to.empty()) {
        error = "bill needs --extension EXT, --from YYYY-MM-DD and --to YYYY-MM-DD";
        return false;
    }
    if (options.to < options.from) {
        error = "the period ends before it starts";
        return false;
    }
    return true;
}

// Options that take no value; in a settings file they read yes or no.
const std::set<std::string> kFlags = {"simulate", "trace", "sim-faults", "sim-wakeup-at-once", "sim-verbose", "json",
                                      "csv"};
const std::set<std::string> kLinks = {"simulate", "serial", "tcp"};

bool FlagValue(const Setting& setting, bool& on) {
    std::string v = setting.value;
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (v == "yes" || v == "true" || v == "on" || v == "1") on = true;
    else if (v == "no" || v == "false" || v == "off" || v == "0") on = false;
    else return false;
    return true;
}

// The settings as options, less those the command line gives itself.
bool SettingsAsArguments(const std::string& path, const std::vector<std::string>& given, bool runMode,
                         std::vector<std::string>& args, std::string& error) {
    std::vector<Setting> settings;
    if (!ReadSettingsFile(path, settings, error)) return false;
    std::set<std::string> onCommandLine;
    bool linkGiven = false;
    for (const auto& word : given) {
        if (word.rfind("--", 0) != 0) continue;
        onCommandLine.insert(word.substr(2));
        linkGiven = linkGiven || kLinks.count(word.substr(2)) > 0;
    }
    for (const auto& setting : settings) {
        const std::string where = path + ":" + std::to_string(setting.line) + ": ";
        if (setting.name == "config" || setting.name == "help" || setting.name == "version") {
            error = where + "'" + setting.name + "' cannot be set in a settings file";
            return false;
        }
        // Another command takes the database from the service's file and
        // leaves the run's settings alone.
        if (!runMode && setting.name != "database") continue;
        if (onCommandLine.count(setting.name) > 0 || (linkGiven && kLinks.count(setting.name) > 0)) continue;
        std::vector<std::string> one{"--" + setting.name};
        if (kFlags.count(setting.name) > 0) {
            bool on = false;
            if (!FlagValue(setting, on)) {
                error = where + setting.name + " is yes or no, not '" + setting.value + "'";
                return false;
            }
            if (!on) continue;
        } else {
            if (setting.value.empty()) {
                error = where + setting.name + " needs a value";
                return false;
            }
            one.push_back(setting.value);
        }
        if (runMode) {
            // Checked alone, so that a bad value is named with its line.
            Arguments check(one, error);
            RunOptions ignored;
            if (!ParseRun(check, ignored, error, true)) {
                error = where + error;
                return false;
            }
        }
        args.insert(args.end(), one.begin(), one.end());
    }
    return true;
}

}  // namespace

bool ParseArguments(const std::vector<std::string>& args, Command& command, std::string& error) {
    for (const auto& arg : args) {
        if (arg == "--help" || arg == "-h") {
            command.mode = Mode::kHelp;
            return true;
        }
        if (arg == "--version") {
            command.mode = Mode::kVersion;
            return true;
        }
    }
    std::vector<std::string> rest = args;
    command.mode = Mode::kRun;
    static const std::pair<const char*, Mode> kModes[] = {{"run", Mode::kRun},       {"export", Mode::kExport},
                                                          {"queue", Mode::kQueue},   {"status", Mode::kStatus},
                                                          {"backup", Mode::kBackup}, {"bill", Mode::kBill}};
    if (!rest.empty()) {
        for (const auto& [name, mode] : kModes) {
            if (rest[0] == name) {
                command.mode = mode;
                rest.erase(rest.begin());
                break;
            }
        }
    }
    // The settings file comes first, so that the command line wins.
    std::vector<std::string> all;
    std::vector<std::string> given;
    std::string config;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == "--config") {
            if (i + 1 >= rest.size()) {
                error = "--config needs a value";
                return false;
            }
            config = rest[++i];
        } else {
            given.push_back(rest[i]);
        }
    }
    if (!config.empty() && !SettingsAsArguments(config, given, command.mode == Mode::kRun, all, error)) return false;
    const bool fromFile = !all.empty();
    all.insert(all.end(), given.begin(), given.end());

    Arguments a(all, error);
    bool ok = false;
    switch (command.mode) {
        case Mode::kRun: ok = ParseRun(a, command.run, error); break;
        case Mode::kExport: ok = ParseExport(a, command.exportOptions, error); break;
        case Mode::kQueue: ok = ParseQueue(a, command.queue, error); break;
        case Mode::kStatus: ok = ParseStatus(a, command.status, error); break;
        case Mode::kBackup: ok = ParseBackup(a, command.backup, error); break;
        case Mode::kBill: ok = ParseBill(a, command.bill, error); break;
        case Mode::kHelp:
        case Mode::kVersion: ok = true; break;
    }
    // Each line is checked alone as it is read; what only the lines together
    // get wrong (two links) must still point at the file.
    if (!ok && fromFile) error += " (with the settings of " + config + ")";
    return ok;
}

std::string Usage() {
    return "Usage: pbxlink-host [run] [OPTIONS]      run the driver against an exchange\n"
           "       pbxlink-host export [OPTIONS]     call records as CSV for billing\n"
           "       pbxlink-host queue ORDER --database PATH    put an order into a running host's queue:\n"
           "                                         class EXT CODE | wake EXT HH:MM | cancel EXT HH:MM\n"
           "       pbxlink-host status [--json] --database PATH      link, last report, today, orders\n"
           "       pbxlink-host backup --database PATH --output FILE a consistent copy, also while it runs\n"
           "       pbxlink-host bill --extension EXT --from DAY --to DAY [--csv] [--output FILE] --database PATH\n"
           "\n"
           "Every command takes --config FILE: one 'name = value' a line for any long option\n"
           "(flags: name = yes); the command line wins. Other commands take only database from it.\n"
           "--help shows this text, --version the program's version.\n"
           "\n"
           "Link (one of):\n"
           "  --simulate               the built-in exchange simulator (default)\n"
           "  --serial DEVICE          a serial device, e.g. /dev/ttyS0 or /dev/ttyUSB0\n"
           "  --tcp HOST:PORT          a TCP serial server; reconnects when the connection drops\n"
           "Serial line (no flow control):\n"
           "  --baud N                 300 to 230400 (default 9600)\n"
           "  --data-bits N            5 to 8 (default 8)\n"
           "  --parity P               none, even or odd (default none)\n"
           "  --stop-bits N            1 or 2 (default 1)\n"
           "TCP:\n"
           "  --retry-first MS         first wait before reconnecting (default 500)\n"
           "  --retry-longest MS       longest wait, doubled up to it (default 30000)\n"
           "  --connect-timeout MS     time allowed for one connection attempt (default 3000)\n"
           "Driver:\n"
           "  --library PATH           the driver library (default: " + DefaultLibraryPath() + ")\n"
           "  --exchange-type NAME     HOTELCIL, CIL2, CIL3 or another name (default HOTELCIL)\n"
           "  --retry-interval S       seconds before an unacknowledged command is sent again (default 30)\n"
           "  --trace                  the driver appends link traffic to PKT_YYYYMMDD.TXT beside this program\n"
           "  --read-timeout MS        how long one read waits for a byte (default 1000)\n"
           "Host:\n"
           "  --database PATH          SQLite database (default pbxlink-host.db)\n"
           "  --commands FILE          commands, one a line ('-': standard input, the default);\n"
           "                           may be given more than once:\n"
           "                             class EXT CODE | wake EXT HH:MM | cancel EXT HH:MM\n"
           "  --duration S             stop after S seconds (default: at SIGINT or SIGTERM)\n"
           "  --keep-days N            prune log rows and trace files older than N days (default: keep all)\n"
           "  --pulse-price AMOUNT     the price of a pulse, e.g. 0.25; each call's cost is stored with it\n"
           "  --currency CODE          the price's currency (default EUR)\n"
           "  --on-link-down CMD       run CMD (no shell; words split at blanks) when the exchange stops\n"
           "                           answering or the TCP connection is lost\n"
           "  --on-link-up CMD         run CMD when it answers again or the connection is made;\n"
           "                           PBXLINK_EVENT, PBXLINK_LINK, PBXLINK_STATE, PBXLINK_TIME and\n"
           "                           PBXLINK_DETAIL are in its environment\n"
           "Front desk (a web page and a JSON API):\n"
           "  --http ADDR:PORT         serve it there, e.g. 127.0.0.1:8080 (off unless given)\n"
           "  --http-token-file FILE   the access token, on the file's first line; needed for any\n"
           "                           address but loopback\n"
           "Simulator (with --simulate):\n"
           "  --sim-seed N             seed of the simulator's choices (default 1)\n"
           "  --sim-faults             let the simulator play line faults now and then\n"
           "  --sim-calls N            call records waiting at the start (default 1)\n"
           "  --sim-call-every MS      a new call record this often (default 5000; 0: none)\n"
           "  --sim-wakeup-at-once     answer a wake-up order at once, not at its time\n"
           "  --sim-verbose            print the simulator's account of every exchange\n"
           "\n"
           "Export:\n"
           "  --database PATH          (default pbxlink-host.db)\n"
           "  --from YYYY-MM-DD        first day (calls by the day they started)\n"
           "  --to YYYY-MM-DD          last day\n"
           "  --month YYYY-MM          the whole month\n"
           "  --extension EXT          only calls from this extension\n"
           "  --output FILE            write there instead of standard output\n";
}

}  // namespace pbxhost
