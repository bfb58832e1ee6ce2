/*
 * Turns the command line and an optional settings file into one Command. Help, version and the
 * choice of settings file are settled first; then the file's lines are rewritten as command-line
 * words and placed ahead of those the user gave. One pass driven by the command's option table
 * applies the joined words, and a finishing check, where the command has one, covers what no
 * single option can tell. Errors come back as text with a false result, and a failure that may
 * involve the file is parsed again without it to learn which side caused it.
 */
#include "app/host_options.h"

#include <algorithm>
#include <set>

#include <unistd.h>

#include "app/option_tables.h"
#include "app/settings_file.h"
#include "common/host_time.h"
#include "common/order_text.h"
#include "session/driver_library.h"

namespace pbxhost {
namespace {

// The words of one command applied by its table. Words that are no option
// go to loose (when given), else they are refused as unknown options.
template <typename Target>
bool Apply(const OptionTable<Target>& table, const std::string& command, const std::vector<std::string>& words,
           Target& target, std::string& error, int* links = nullptr,
           std::vector<std::string>* loose = nullptr) {
    // Words are applied in order and the first error ends the pass, so target may be partly filled
    // when the result is false.
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const Option<Target>* option = pbxtools::FindOption(table, word);
        if (option == nullptr) {
            // A word that starts with "--" is refused even when loose words are welcome, so a
            // mistyped option cannot slip into the text of an order.
            if (loose != nullptr && word.rfind("--", 0) != 0) {
                loose->push_back(word);
                continue;
            }
            error = "unknown " + command + (command.empty() ? "" : " ") + "option '" + word + "' (see --help)";
            return false;
        }
        std::string value;
        if (!option->value.empty()) {
            if (i + 1 >= words.size()) {
                error = pbxtools::MissingValue(*option);
                return false;
            }
            // The next word is the value whatever it looks like: "--output --xlsx" names a file
            // "--xlsx". A settings value that starts with dashes therefore stays a value too.
            value = words[++i];
        }
        if (!option->set(target, value, error)) return false;
        // Each occurrence counts, so the same link option given twice also makes two.
        if (option->group == kLinkGroup && links != nullptr) ++*links;
    }
    return true;
}

// Runs after every option is set, so the checks across options do not depend on the order in which
// they were given.
bool FinishRun(RunOptions& run, int links, std::string& error) {
    if (links > 1) {
        error = "choose one link: --simulate, --serial or --tcp";
        return false;
    }
    if (run.session.markupPercentMicros > 0 && !run.session.pulsePriceMicros) {
        error = "--markup-percent raises the pulse price: give --pulse-price AMOUNT";
        return false;
    }
    error = CheckDeskOptions(run.http);
    if (!error.empty()) return false;
    error = CheckCentralOptions(run.central);
    if (!error.empty()) return false;
    // The longest wait can't be below the first: 5000 ms first and 1000 ms longest become 5000 for
    // both.
    if (run.tcp.longestRetryMs < run.tcp.firstRetryMs) run.tcp.longestRetryMs = run.tcp.firstRetryMs;
    // Defaults are filled in last, and only where neither the file nor the command line gave
    // anything.
    if (run.library.empty()) run.library = DefaultLibraryPath();
    if (run.commandFiles.empty()) run.commandFiles.push_back("-");
    return true;
}

// CheckConninfo answers with the problem as text, and empty text means the connection string will
// do; an absent one is caught before it is asked.
bool NeedCentral(const char* command, const std::string& conninfo, std::string& error) {
    error = conninfo.empty() ? std::string(command) + " needs --central CONNINFO" : CheckConninfo(conninfo);
    return error.empty();
}

bool FinishChainReport(const ChainReportOptions& options, std::string& error) {
    if (options.month.empty()) {
        error = "chain-report needs --month YYYY-MM";
        return false;
    }
    return true;
}

// Either end of the period may be left open; only two given ends are compared, and equal ones
// pass.
bool FinishExport(const ExportOptions& options, std::string& error) {
    if (options.filter.from && options.filter.to && *options.filter.to < *options.filter.from) {
        error = "the period ends before it starts";
        return false;
    }
    return true;
}

// Joins the loose words with single spaces, so wake 1205 06:30 gives the same order as one quoted
// word or as three.
bool FinishQueue(QueueOptions& options, const std::vector<std::string>& words, std::string& error) {
    for (const auto& w : words) options.order += (options.order.empty() ? "" : " ") + w;
    HostOrder command;
    std::string message;
    // The parse is only a check: the parsed command is dropped and the order stays as text in
    // options. A bad order is thus reported here, before anything is queued.
    switch (ParseOrderLine(options.order, command, message)) {
        case ParseResult::kOrder: return true;
        case ParseResult::kSkip: error = "queue: no order given (class EXT CODE, wake EXT HH:MM or cancel EXT HH:MM)"; return false;
        case ParseResult::kBad: error = "queue: '" + options.order + "': " + message; return false;
    }
    return false;
}

bool FinishBackup(const BackupOptions& options, std::string& error) {
    if (options.output.empty()) {
        error = "backup needs --output FILE";
        return false;
    }
    return true;
}

bool FinishRestore(const RestoreOptions& options, std::string& error) {
    if (options.from.empty()) {
        error = "restore needs --from FILE (a backup)";
        return false;
    }
    return true;
}

// Rewrites a month as a first and last day, so the checks further down see one form of period
// only.
bool FinishBill(BillOptions& options, std::string& error) {
    if (!options.month.empty()) {
        if (!options.from.empty() || !options.to.empty()) {
            error = "bill: give --month or --from and --to, not both";
            return false;
        }
        options.from = options.month + "-01";
        // Tried from the longest month down, so the first day that IsIsoDate accepts is the last
        // of the month: for 2023-02 it passes over -31, -30 and -29 and takes -28. If none is
        // accepted, the end stays empty and the check for missing options refuses the bill.
        for (const char* last : {"-31", "-30", "-29", "-28"}) {
            if (IsIsoDate(options.month + last)) {
                options.to = options.month + last;
                break;
            }
        }
    }
    if (options.csv && options.xlsx) {
        error = "bill: give --csv or --xlsx, not both";
        return false;
    }
    if (options.extension.empty() || options.from.empty() || options.to.empty()) {
        error = "bill needs --extension EXT, --from YYYY-MM-DD and --to YYYY-MM-DD (or --month YYYY-MM)";
        return false;
    }
    // Plain text comparison is enough, because year, month and day stand in that order with fixed
    // widths.
    if (options.to < options.from) {
        error = "the period ends before it starts";
        return false;
    }
    return true;
}

// Reads a flag's value in either case of letters; on is left untouched when the word is neither a
// yes nor a no.
bool FlagValue(const Setting& setting, bool& on) {
    std::string v = setting.value;
    // The unsigned char matters: tolower is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (v == "yes" || v == "true" || v == "on" || v == "1") on = true;
    else if (v == "no" || v == "false" || v == "off" || v == "0") on = false;
    else return false;
    return true;
}

// Letters to add, drop or change to turn one word into the other.
size_t EditDistance(const std::string& a, const std::string& b) {
    // One row stands in for the whole table: after round i, row[j] is the cost of turning the
    // first i letters of a into the first j of b. A swap of two letters costs two, so "tpc" is 2
    // away from "tcp".
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous round's value one column to the left, which the row itself has
        // already overwritten.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// "; did you mean 'NAME'?" for a name a slip away from an option's, else empty.
template <typename Target>
std::string Suggestion(const OptionTable<Target>& table, const std::string& name) {
    const Option<Target>* best = nullptr;
    size_t distance = 0;
    for (const auto& option : table) {
        const size_t d = EditDistance(name, option.name);
        // Strictly less, so among equally near names the earliest in the table wins.
        if (best == nullptr || d < distance) best = &option, distance = d;
    }
    // A name may be off by a third of its length, and by one letter at least: "databse" has 7
    // letters, which allows 2, and it is 1 away from "database".
    if (best == nullptr || distance > std::max<size_t>(1, name.size() / 3)) return "";
    return "; did you mean '" + best->name + "'?";
}

// The settings as options, less those the command line gives itself. Each
// is checked alone, so that a bad value is named with its line.
template <typename Target>
bool SettingsAsArguments(const OptionTable<Target>& table, const std::string& path,
                         const std::vector<std::string>& given, bool runMode, std::vector<std::string>& args,
                         std::string& error) {
    std::vector<Setting> settings;
    if (!ReadSettingsFile(path, settings, error)) return false;
    // Names are kept without their dashes, to match the way the settings file spells them.
    std::set<std::string> onCommandLine;
    bool linkGiven = false;
    for (const auto& word : given) {
        const Option<Target>* option = pbxtools::FindOption(table, word);
        if (word.rfind("--", 0) == 0) onCommandLine.insert(word.substr(2));
        linkGiven = linkGiven || (option != nullptr && option->group == kLinkGroup);
    }
    for (const auto& setting : settings) {
        const std::string where = setting.file + ":" + std::to_string(setting.line) + ": ";
        // Checked ahead of the skip for other commands, so a general option in the file is refused
        // whichever command reads it.
        if (pbxtools::FindOption(GeneralOptionTable(), "--" + setting.name) != nullptr) {
            error = where + "'" + setting.name + "' cannot be set in a settings file";
            return false;
        }
        // Another command takes the database from the service's file and
        // leaves the run's settings alone.
        if (!runMode && setting.name != "database") continue;
        // This drops every line of that name, so an option that may be repeated is replaced by the
        // command line and not added to.
        if (onCommandLine.count(setting.name) > 0) continue;
        const Option<Target>* option = pbxtools::FindOption(table, "--" + setting.name);
        if (option == nullptr) {
            error = where + "unknown option '--" + setting.name + "' (see --help)" + Suggestion(table, setting.name);
            return false;
        }
        // A link on the command line replaces whichever link the file names. Without this, a file
        // with tcp and a command line with --simulate would count as two links and be refused.
        if (linkGiven && option->group == kLinkGroup) continue;
        std::vector<std::string> one{"--" + setting.name};
        if (option->value.empty()) {
            bool on = false;
            if (!FlagValue(setting, on)) {
                error = where + setting.name + " is yes or no, not '" + setting.value + "'";
                return false;
            }
            // A flag has no word for "no", so switching it off means leaving it out.
            if (!on) continue;
        } else {
            if (setting.value.empty()) {
                error = where + setting.name + " needs a value";
                return false;
            }
            one.push_back(setting.value);
        }
        // The value is tried on a throwaway target, only to tie an error to its file and line; the
        // real target is set later, when the joined words are applied.
        Target ignored;
        if (!option->set(ignored, setting.value, error)) {
            error = where + error;
            return false;
        }
        args.insert(args.end(), one.begin(), one.end());
    }
    return true;
}

// Only the run takes every setting; the others take the database alone.
bool SettingsFor(Mode mode, const std::string& path, const std::vector<std::string>& given,
                 std::vector<std::string>& args, std::string& error) {
    switch (mode) {
        case Mode::kRun: return SettingsAsArguments(RunOptionTable(), path, given, true, args, error);
        case Mode::kExport: return SettingsAsArguments(ExportOptionTable(), path, given, false, args, error);
        case Mode::kQueue: return SettingsAsArguments(QueueOptionTable(), path, given, false, args, error);
        case Mode::kStatus: return SettingsAsArguments(StatusOptionTable(), path, given, false, args, error);
        case Mode::kBackup: return SettingsAsArguments(BackupOptionTable(), path, given, false, args, error);
        case Mode::kBill: return SettingsAsArguments(BillOptionTable(), path, given, false, args, error);
        case Mode::kRestore: return SettingsAsArguments(RestoreOptionTable(), path, given, false, args, error);
        case Mode::kLog: return SettingsAsArguments(LogOptionTable(), path, given, false, args, error);
        // Head office's commands are not the station's: its file gives them nothing.
        case Mode::kCentralInit:
        case Mode::kChainReport:
        case Mode::kHelp:
        // Args stays empty and the file is not even opened, so a faulty settings file can't stop
        // these commands.
        case Mode::kVersion: return true;
    }
    return true;
}

}  // namespace

// On success command holds the mode and that mode's options; on failure error says why and command
// may be partly filled.
bool ParseArguments(const std::vector<std::string>& args, Command& command, std::string& error,
                    const std::string& packagedSettings) {
    command.config.clear();
    command.note.clear();
    // Help and the version are asked for anywhere, even where a value stands.
    for (const auto& arg : args) {
        // Only general options without a value are acted on here, and they return at once, so a
        // mistake elsewhere on the line does not keep the help from being shown. Those with a
        // value wait for the later loop.
        const Option<Command>* option = pbxtools::FindOption(GeneralOptionTable(), arg == "-h" ? "--help" : arg);
        if (option != nullptr && option->value.empty()) return option->set(command, "", error);
    }
    std::vector<std::string> rest = args;
    command.mode = Mode::kRun;
    static const std::pair<const char*, Mode> kModes[] = {{"run", Mode::kRun},       {"export", Mode::kExport},
                                                          {"queue", Mode::kQueue},   {"status", Mode::kStatus},
                                                          {"backup", Mode::kBackup}, {"bill", Mode::kBill},
                                                          {"restore", Mode::kRestore}, {"log", Mode::kLog},
                                                          {"central-init", Mode::kCentralInit},
                                                          {"chain-report", Mode::kChainReport}};
    // A command name counts only as the very first word. Anything else there leaves the mode at
    // run, so a mistyped "exprt" is later refused as an unknown option.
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
    // The user's own words without the command name and the general options; kept apart from all
    // because the second parse needs them alone.
    std::vector<std::string> given;
    for (size_t i = 0; i < rest.size(); ++i) {
        const Option<Command>* option = pbxtools::FindOption(GeneralOptionTable(), rest[i]);
        if (option == nullptr) {
            given.push_back(rest[i]);
            continue;
        }
        // A general option that gets this far takes a value, since those without one have already
        // returned.
        if (i + 1 >= rest.size()) {
            error = pbxtools::MissingValue(*option);
            return false;
        }
        option->set(command, rest[++i], error);
    }
    // An installed station's commands need no --config; a database named on
    // the command line (the demo, the tests) keeps them to it.
    if (command.config.empty() && std::find(given.begin(), given.end(), "--database") == given.end() &&
        access(packagedSettings.c_str(), F_OK) == 0) {
        command.config = packagedSettings;
        // The note records that the file was picked without being asked for, so the caller can
        // tell the user.
        command.note = "pbxlink-host: reading " + packagedSettings + " (neither --config nor --database given)";
    }
    const std::string& config = command.config;
    if (!config.empty() && !SettingsFor(command.mode, config, given, all, error)) return false;
    // True only if the file added words; a file whose settings were all skipped or overridden
    // cannot be to blame for an error.
    const bool fromFile = !all.empty();
    all.insert(all.end(), given.begin(), given.end());

    // Takes its words and its target as parameters so that it can run twice, on the joined words
    // and on the user's alone. The mode must be set beforehand, and a finishing check runs only if
    // every option was applied.
    auto parse = [](const std::vector<std::string>& all, Command& command, std::string& error) {
        bool ok = false;
        int links = 0;
        std::vector<std::string> words;
        switch (command.mode) {
            case Mode::kRun:
                ok = Apply(RunOptionTable(), "", all, command.run, error, &links) && FinishRun(command.run, links, error);
                break;
            case Mode::kExport:
                ok = Apply(ExportOptionTable(), "export", all, command.exportOptions, error) &&
                     FinishExport(command.exportOptions, error);
                break;
            case Mode::kQueue:
                // Only queue gives loose words a place to go; for the other commands a word that
                // is no option is an error.
                ok = Apply(QueueOptionTable(), "queue", all, command.queue, error, nullptr, &words) &&
                     FinishQueue(command.queue, words, error);
                break;
            case Mode::kStatus: ok = Apply(StatusOptionTable(), "status", all, command.status, error); break;
            case Mode::kBackup:
                ok = Apply(BackupOptionTable(), "backup", all, command.backup, error) && FinishBackup(command.backup, error);
                break;
            case Mode::kBill:
                ok = Apply(BillOptionTable(), "bill", all, command.bill, error) && FinishBill(command.bill, error);
                break;
            case Mode::kRestore:
                ok = Apply(RestoreOptionTable(), "restore", all, command.restore, error) &&
                     FinishRestore(command.restore, error);
                break;
            case Mode::kLog: ok = Apply(LogOptionTable(), "log", all, command.log, error); break;
            case Mode::kCentralInit:
                ok = Apply(CentralInitOptionTable(), "central-init", all, command.centralInit, error) &&
                     NeedCentral("central-init", command.centralInit.conninfo, error);
                break;
            case Mode::kChainReport:
                ok = Apply(ChainReportOptionTable(), "chain-report", all, command.chainReport, error) &&
                     NeedCentral("chain-report", command.chainReport.conninfo, error) &&
                     FinishChainReport(command.chainReport, error);
                break;
            case Mode::kHelp:
            case Mode::kVersion: ok = true; break;
        }
        return ok;
    };
    const bool ok = parse(all, command, error);
    // Each line is checked alone as it is read; what only the lines together
    // get wrong (two links) must still point at the file, but not what the
    // command line gets wrong by itself.
    if (!ok && fromFile) {
        // The user's words are parsed alone into a fresh Command. If they fail with the same
        // message, the fault is theirs and the file goes unmentioned, as with an unknown option
        // typed by hand; if they pass or fail differently, the file had a part in it, as when it
        // sets a markup without a pulse price.
        Command alone;
        alone.mode = command.mode;
        std::string own;
        if (parse(given, alone, own) || own != error) error += " (with the settings of " + config + ")";
    }
    return ok;
}

// Only run and export get their full option lists; the other commands show theirs in the synopsis
// lines. The settings path printed is the built-in constant, not the path handed to
// ParseArguments.
std::string Usage() {
    return std::string("Usage: pbxlink-host [run] [OPTIONS]      run the driver against an exchange\n"
           "       pbxlink-host export [OPTIONS]     call records as CSV (or --xlsx, a workbook) for billing\n"
           "       pbxlink-host queue ORDER --database PATH    put an order into a running host's queue:\n"
           "                                         class EXT CODE | wake EXT HH:MM | cancel EXT HH:MM\n"
           "       pbxlink-host status [--json] --database PATH      link, last report, today, orders\n"
           "       pbxlink-host backup --database PATH --output FILE a consistent copy, also while it runs\n"
           "       pbxlink-host restore --from FILE --database PATH  a backup in its place, the old one kept\n"
           "       pbxlink-host log [--since DAY|TIME] [--grep TEXT] [--follow] --database PATH  the stored log\n"
           "       pbxlink-host bill --extension EXT (--from DAY --to DAY | --month YYYY-MM) [--csv | --xlsx [--language hr|en]] [--output FILE] --database PATH\n"
           "       pbxlink-host central-init --central CONNINFO [--central-password-file FILE]  the chain's schema\n"
           "       pbxlink-host chain-report --central CONNINFO --month YYYY-MM [--by station|day|extension] [--csv|--json]\n"
           "       pbxlink-host --help | --version\n"
           "\n"
           "Every command takes --config FILE: one 'name = value' a line for any long option\n"
           "(flags: name = yes); the command line wins. Other commands take only database from it.\n"
           "With neither --config nor --database, every command reads " + std::string(kPackagedSettings) + "\n"
           "when it exists (man 5 pbxlink-host.conf).\n"
           "\n") +
           pbxtools::OptionHelp(RunOptionTable(), 27) + "\n" +
           pbxtools::OptionHelp(ExportOptionTable(), 27);
}

// The version macro must expand to a string literal, since it is joined to its neighbours at
// compile time.
std::string VersionText() { return "pbxlink-host " PBXLINK_PROJECT_VERSION "\n"; }

}  // namespace pbxhost
