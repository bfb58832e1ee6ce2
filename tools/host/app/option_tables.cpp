/*
 * Turns the text of each command-line option into a field of the options struct of its command.
 * Each table entry pairs an option's name with a setter, which checks the text and then either
 * stores it and returns true, or fills error and returns false. The accessors at the end build
 * their table at the first call and hand out the same constant one from then on, so references to
 * it stay valid while the program runs. The run and export tables carry help texts, while the
 * other tables leave them empty. Setters run one by one, so where two options write the same
 * field, the one applied last wins.
 */
#include "app/option_tables.h"

#include <cctype>
#include <cstdint>

#include "central/central_options.h"
#include "common/host_time.h"
#include "station/money.h"
#include "link/serial_link.h"
#include "link/tcp_link.h"
#include "protocol/exchange_type.h"
#include "session/driver_library.h"
#include "station/alert_program.h"

namespace pbxhost {
namespace {

// Joins the supported speeds in the order SupportedBauds gives them. The separator goes before
// every speed but the first: 1200 and 2400 with " " between give "1200 2400", with no blank at
// either end.
std::string BaudList(const char* between) {
    std::string text;
    for (int baud : SupportedBauds()) text += (text.empty() ? "" : between) + std::to_string(baud);
    return text;
}

// Checks in two steps, so that the message fits the mistake: text that is no number or is out of
// range gets the range, and a number such as 9601, if the list lacks it, gets the list of speeds.
bool SetBaud(RunOptions& run, const std::string& text, std::string& error) {
    long baud;
    if (!ToInt(text, 1, 4000000, baud)) {
        error = "--baud takes a whole number from 1 to 4000000, not '" + text + "'";
        return false;
    }
    // The range check above has to come first: it keeps the number small enough for the cast to
    // int to lose nothing.
    if (!IsSupportedBaud(static_cast<int>(baud))) {
        error = "--baud: " + std::to_string(baud) + " is not one of " + BaudList(" ");
        return false;
    }
    run.serial.baud = static_cast<int>(baud);
    return true;
}

// The reverse of SetParity, used to show the current value. The words must stay the ones SetParity
// accepts, so that what is shown can also be typed.
const char* ParityName(Parity parity) {
    switch (parity) {
        case Parity::kNone: return "none";
        case Parity::kEven: return "even";
        case Parity::kOdd: return "odd";
    }
    // Reached only by a value outside the enumerators; a new Parity without a case above would be
    // shown as "none".
    return "none";
}

// The words are compared exactly, so "Even" is refused. A refused word leaves the parity as it
// was.
bool SetParity(RunOptions& run, const std::string& text, std::string& error) {
    if (text == "none") run.serial.parity = Parity::kNone;
    else if (text == "even") run.serial.parity = Parity::kEven;
    else if (text == "odd") run.serial.parity = Parity::kOdd;
    else {
        error = "--parity is none, even or odd, not '" + text + "'";
        return false;
    }
    return true;
}

// Only the length is limited, counted in bytes, with the limit itself allowed. Names beyond the
// ones in the help pass unchanged, and so does an empty one.
bool SetExchangeType(RunOptions& run, const std::string& text, std::string& error) {
    if (text.size() > pbxproto::kLongestExchangeType) {
        error = "--exchange-type: at most " + std::to_string(pbxproto::kLongestExchangeType) + " characters";
        return false;
    }
    run.session.exchangeType = text;
    return true;
}

// The price is kept as a whole number of millionths, which avoids the rounding of floating point:
// 0.25 becomes 250000. Parsing goes into a local, so refused text leaves the earlier price in
// place.
bool SetPulsePrice(RunOptions& run, const std::string& text, std::string& error) {
    int64_t micros = 0;
    std::string why;
    if (!ParseAmount(text, micros, why)) {
        error = "--pulse-price: " + why;
        return false;
    }
    run.session.pulsePriceMicros = micros;
    return true;
}

// Same form as the pulse price: 0.50 is kept as 500000. ParseAmount's reason doesn't name the
// option, so the name is put before it.
bool SetCallFee(RunOptions& run, const std::string& text, std::string& error) {
    int64_t micros = 0;
    std::string why;
    if (!ParseAmount(text, micros, why)) {
        error = "--call-fee: " + why;
        return false;
    }
    run.session.callFeeMicros = micros;
    return true;
}

// A percentage is parsed like an amount of money, since both are kept in millionths: 15 becomes
// 15000000.
bool SetMarkup(RunOptions& run, const std::string& text, std::string& error) {
    // The upper limit in the same unit, 1000 percent as 1000000000. The limit itself is allowed;
    // 1000.000001 is one millionth over it and is refused.
    constexpr int64_t kMostPercentMicros = 1000 * int64_t{1000000};
    int64_t micros = 0;
    std::string why;
    // ParseAmount must come first, as it fills micros for the comparison. Its reason in why is not
    // passed on: one message covers both bad text and too large a number.
    if (!ParseAmount(text, micros, why) || micros > kMostPercentMicros) {
        error = "--markup-percent takes a percentage from 0 to 1000 (digits, a point, at most six decimals), not '" +
                text + "'";
        return false;
    }
    run.session.markupPercentMicros = micros;
    return true;
}

// The code is stored as typed, with no change of case.
bool SetCurrency(RunOptions& run, const std::string& text, std::string& error) {
    if (!IsCurrencyCode(text)) {
        error = "--currency takes a code of three capital letters such as EUR, not '" + text + "'";
        return false;
    }
    run.session.currency = text;
    return true;
}

// A program and its arguments, for an alert.
template <typename Field>
Option<RunOptions> Program(std::string name, std::string help, Field field) {
    // Copied before name is moved into the option below. The setter keeps this copy for its
    // message, because it runs long after this function has returned.
    const std::string option = "--" + name;
    return {std::move(name), "CMD", std::move(help), [field, option](RunOptions& run, const std::string& text, std::string& error) {
                auto words = SplitProgramLine(text);
                // An empty list means that no program is set, so a blank command is refused
                // instead of quietly switching the alert off.
                if (words.empty()) {
                    error = option + " needs a command";
                    return false;
                }
                // Replaces the whole list: a second use of the same option does not add arguments
                // to the first command.
                field(run) = std::move(words);
                return true;
            }};
}

// An option that takes a calendar day, for any Target. Field gives the string to keep it in, and
// the text is stored unchanged once IsIsoDate accepts it.
template <typename Target, typename Field>
Option<Target> Day(std::string name, std::string help, Field field) {
    const std::string option = "--" + name;
    return {std::move(name), "YYYY-MM-DD", std::move(help),
            [field, option](Target& t, const std::string& text, std::string& error) {
                if (!IsIsoDate(text)) {
                    error = option + " takes a date YYYY-MM-DD, not '" + text + "'";
                    return false;
                }
                field(t) = text;
                return true;
            }};
}

// Sets both ends of the filter, the same two fields that --from and --to write, so whichever of
// these options is applied last decides.
bool SetMonth(ExportOptions& options, const std::string& text, std::string& error) {
    // A month is valid when its first day is: "2024-13" becomes "2024-13-01", which is no date.
    if (!IsIsoDate(text + "-01")) {
        error = "--month takes YYYY-MM, not '" + text + "'";
        return false;
    }
    options.filter.from = text + "-01";
    // Tried from the longest month down, so the first real date is the last day. For 2024-02, the
    // 31st and 30th fail and the 29th is taken; for 2023-02 the search ends at the 28th. Counting
    // upwards would stop at the 28th for every month.
    for (const char* last : {"-31", "-30", "-29", "-28"}) {
        if (IsIsoDate(text + last)) {
            options.filter.to = text + last;
            break;
        }
    }
    return true;
}

// HH:MM:SS of a day.
bool IsClock(const std::string& text) {
    // The length is tested first, so that the fixed positions used here and below exist.
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
    // Leaves only digits for std::stoi, which would otherwise throw on letters and accept a sign
    // or a leading blank.
    for (size_t i : {0, 1, 3, 4, 6, 7})
        if (text[i] < '0' || text[i] > '9') return false;
    // Each part has its own limit: 23:59:59 passes, while 24:00:00 and a leap second such as
    // 23:59:60 do not.
    return std::stoi(text.substr(0, 2)) < 24 && std::stoi(text.substr(3, 2)) < 60 && std::stoi(text.substr(6, 2)) < 60;
}

// The --database option for any Target with a string member of that name. The path that the struct
// starts with is shown as the default, through Text.
template <typename Target>
Option<Target> Database(std::string help) {
    return Text<Target>("database", "PATH", std::move(help), [](Target& t) -> std::string& { return t.database; });
}

// Lists the options in groups, with the heading given by Under on the first option of each group.
// When adding or moving an option, keep its group together and the heading on its first entry.
OptionTable<RunOptions> MakeRunTable() {
    using R = RunOptions;
    // The three link options share kLinkGroup, and each sets link itself. The settings for a
    // serial line, TCP or the simulator are stored whichever link is chosen, and don't choose one.
    return {
        Flag<R>("simulate", "the built-in exchange simulator, the link unless another is given", [](R& r) { r.link = LinkKind::kSimulate; })
            .Under("Link (one of):")
            .In(kLinkGroup),
        Option<R>{"serial", "DEVICE", "a serial device, e.g. /dev/ttyS0 or /dev/ttyUSB0",
                  [](R& r, const std::string& text, std::string&) {
                      // Naming a device also selects the serial link, so no second option is
                      // needed. The device is neither opened nor checked here.
                      r.serial.device = text;
                      r.link = LinkKind::kSerial;
                      return true;
                  }}
            .In(kLinkGroup),
        Option<R>{"tcp", "HOST:PORT", "a TCP serial server; reconnects when the connection drops",
                  [](R& r, const std::string& text, std::string& error) {
                      // The link changes only once the address has been parsed, so a bad address
                      // never selects TCP.
                      if (!ParseTcpAddress(text, r.tcp, error)) return false;
                      r.link = LinkKind::kTcp;
                      return true;
                  }}
            .In(kLinkGroup),
        Option<R>{"baud", "N",
                  std::to_string(SupportedBauds().front()) + " to " + std::to_string(SupportedBauds().back()) +
                      "",
                  SetBaud}
            .Shows([](const R& r) { return std::to_string(r.serial.baud); })
            .Under("Serial line (no flow control):"),
        Number<R>("data-bits", "N", 5, 8, "5 to 8", [](R& r) -> auto& { return r.serial.dataBits; }),
        Option<R>{"parity", "P", "none, even or odd", SetParity}.Shows([](const R& r) { return ParityName(r.serial.parity); }),
        Number<R>("stop-bits", "N", 1, 2, "1 or 2", [](R& r) -> auto& { return r.serial.stopBits; }),
        Number<R>("retry-first", "MS", 10, 600000, "first wait before reconnecting",
                  [](R& r) -> auto& { return r.tcp.firstRetryMs; })
            .Under("TCP:"),
        Number<R>("retry-longest", "MS", 10, 3600000, "longest wait, doubled up to it",
                  [](R& r) -> auto& { return r.tcp.longestRetryMs; }),
        Number<R>("connect-timeout", "MS", 10, 600000, "time allowed for one connection attempt",
                  [](R& r) -> auto& { return r.tcp.connectTimeoutMs; }),
        Text<R>("library", "PATH", "the driver library", [](R& r) -> std::string& { return r.library; })
            .Shows([](const R&) { return DefaultLibraryPath(); })
            .Under("Driver:"),
        Option<R>{"exchange-type", "NAME", "HOTELCIL, CIL2, CIL3 or another name", SetExchangeType}.Shows(
            [](const R& r) { return r.session.exchangeType; }),
        Number<R>("retry-interval", "S", 0, INT32_MAX,
                  "seconds before an unacknowledged command is sent again",
                  [](R& r) -> auto& { return r.session.retryInterval; }),
        Flag<R>("trace", "the driver appends link traffic to PKT_YYYYMMDD.TXT beside this program",
                [](R& r) { r.session.traceEnabled = true; }),
        Text<R>("trace-dir", "DIR",
                "the host writes the link traffic to PKT_YYYYMMDD.TXT in DIR\n"
                "(made if its parent exists), every byte as it really passed",
                [](R& r) -> std::string& { return r.traceDirectory; }),
        Number<R>("read-timeout", "MS", 1, 600000, "how long one read waits for a byte",
                  [](R& r) -> auto& { return r.session.readTimeoutMs; }),
        Database<R>("SQLite database, made if missing").Under("Host:"),
        Option<R>{"commands", "FILE",
                  "commands, one a line ('-': standard input, read when\n"
                  "no file is given);\n"
                  "may be given more than once:\n"
                  "  class EXT CODE | wake EXT HH:MM | cancel EXT HH:MM",
                  [](R& r, const std::string& text, std::string&) {
                      // Appended, so repeated options keep their order. "-" is stored like any
                      // file name and gets no special treatment at this point.
                      r.commandFiles.push_back(text);
                      return true;
                  }},
        Number<R>("duration", "S", 1, 100000000, "stop after S seconds (unset: at SIGINT or SIGTERM)",
                  [](R& r) -> auto& { return r.durationSeconds; }),
        Number<R>("keep-days", "N", 1, 36500, "prune log rows and trace files older than N days\n(unset: all kept)",
                  [](R& r) -> auto& { return r.keepDays; }),
        Option<R>{"pulse-price", "AMOUNT", "the price of a pulse, e.g. 0.25; each call's cost is stored with it",
                  SetPulsePrice},
        Option<R>{"call-fee", "AMOUNT", "added to each call with pulses, e.g. 0.50", SetCallFee},
        Option<R>{"markup-percent", "P", "raises the pulses' price by P percent, e.g. 15", SetMarkup},
        Option<R>{"currency", "CODE", "the price's currency", SetCurrency}.Shows(
            [](const R& r) { return r.session.currency; }),
        Program("on-link-down",
                "run CMD (no shell; words split at blanks) when the exchange stops\n"
                "answering or the TCP connection is lost",
                [](R& r) -> auto& { return r.onLinkDown; }),
        Program("on-link-up",
                "run CMD when it answers again or the connection is made;\n"
                "PBXLINK_EVENT, PBXLINK_LINK, PBXLINK_STATE, PBXLINK_TIME and\n"
                "PBXLINK_DETAIL are in its environment",
                [](R& r) -> auto& { return r.onLinkUp; }),
        Option<R>{"http", "ADDR:PORT", "serve it there, e.g. 127.0.0.1:8080 (off unless given)",
                  [](R& r, const std::string& text, std::string& error) { return ParseDeskAddress(text, r.http, error); }}
            .Under("Front desk (a web page and a JSON API):"),
        Text<R>("http-token-file", "FILE",
                "the access token, on the file's first line; needed for any\n"
                "address but loopback",
                [](R& r) -> std::string& { return r.http.tokenFile; }),
        Text<R>("http-cert", "FILE",
                "serve HTTPS with this certificate (PEM, its chain after it);\n"
                "the session cookie is then Secure",
                [](R& r) -> std::string& { return r.http.certFile; }),
        Text<R>("http-key", "FILE", "the certificate's private key (PEM)",
                [](R& r) -> std::string& { return r.http.keyFile; }),
        Option<R>{"desk-language", "hr|en", "the page's language unless the visitor asks for another",
                  [](R& r, const std::string& text, std::string& error) {
                      // ParseDeskLanguage gives no reason of its own, so the message is made here.
                      if (ParseDeskLanguage(text, r.deskLanguage)) return true;
                      error = "--desk-language takes hr or en, not '" + text + "'";
                      return false;
                  }}
            .Shows([](const R& r) { return std::string(LanguageCode(r.deskLanguage)); }),
        Text<R>("hotel-name", "TEXT", "the hotel's name, at the head of a printed bill",
                [](R& r) -> std::string& { return r.hotelName; }),
        Text<R>("hotel-address", "TEXT", "its address, under the name",
                [](R& r) -> std::string& { return r.hotelAddress; }),
        Option<R>{"class-name", "CODE NAME",
                  "a class of service by name, offered on the desk's form\n"
                  "(may be given more than once: class-name = 0 No outside calls)",
                  [](R& r, const std::string& text, std::string& error) {
                      // Splits at the first blank. In "0 No outside calls" the blank is at 1, the
                      // code is "0" and the name starts at 2, keeping its own blanks.
                      const size_t blank = text.find(' ');
                      // Without a blank, find gives npos and the whole text becomes the code; the
                      // missing name is then what gets it refused.
                      const std::string code = text.substr(0, blank);
                      // Skips a run of blanks: in "12   Local" the name starts at 5. When nothing
                      // but blanks follows the code, this is npos, which counts as no name.
                      const size_t name = blank == std::string::npos ? blank : text.find_first_not_of(' ', blank);
                      // A text that starts with a blank has an empty code and is refused here. The
                      // length is counted in bytes.
                      bool plain = !code.empty() && code.size() <= 2;
                      // The loop variable is unsigned char because std::isalnum is undefined for
                      // negative values, which a plain char can hold for bytes beyond ASCII.
                      for (unsigned char c : code) plain = plain && std::isalnum(c);
                      if (!plain || name == std::string::npos) {
                          error = "--class-name takes a code (1 or 2 letters or digits) and a name, not '" + text + "'";
                          return false;
                      }
                      // Kept in the order given. The same code given twice makes two entries, as
                      // nothing here looks for an earlier one.
                      r.classNames.emplace_back(code, text.substr(name));
                      return true;
                  }},
        Option<R>{"rooms", "LIST",
                  "the hotel's rooms (101-130, 201-230): the desk warns of an\n"
                  "order for any other and suggests only these",
                  [](R& r, const std::string& text, std::string& error) {
                      // RoomList::Parse works on the run's own list and puts its reason in why, to
                      // which the option's name is added below.
                      std::string why;
                      if (RoomList::Parse(text, r.rooms, why)) return true;
                      error = "--rooms: " + why;
                      return false;
                  }},
        Option<R>{"central", "CONNINFO",
                  "forward every record to the chain's central PostgreSQL:\n"
                  "a libpq connection string or URI, no password in it\n"
                  "(e.g. 'host=central.example port=5432 dbname=chain\n"
                  "user=station_split sslmode=verify-full')",
                  [](R& r, const std::string& text, std::string& error) {
                      // CheckConninfo returns its complaint, and an empty string means the text is
                      // accepted. The string is stored only after that, so a refused one never
                      // replaces an earlier one.
                      error = CheckConninfo(text);
                      if (!error.empty()) return false;
                      r.central.conninfo = text;
                      return true;
                  }}
            .Under("The chain's central database (off unless given):"),
        Text<R>("central-password-file", "FILE",
                "the station role's password, on the file's first line\n"
                "(unset: libpq's own, PGPASSFILE or a client certificate)",
                [](R& r) -> std::string& { return r.central.passwordFile; }),
        Text<R>("station-id", "NAME", "the station's name in the chain; needed with --central",
                [](R& r) -> std::string& { return r.central.stationId; }),
        Number<R>("central-batch", "N", 1, 100000, "records in one central transaction",
                  [](R& r) -> auto& { return r.central.batchSize; }),
        Number<R>("central-alert-after", "S", 1, 100000000,
                  "say so (and run --on-central-backlog) when the oldest\n"
                  "record not yet forwarded has waited S seconds",
                  [](R& r) -> auto& { return r.central.alertAfterSeconds; }),
        Program("on-central-backlog",
                "run CMD then; PBXLINK_EVENT=central-backlog,\n"
                "PBXLINK_BACKLOG and PBXLINK_OLDEST_SECONDS in its environment",
                [](R& r) -> auto& { return r.central.onBacklog; }),
        Number<R>("sim-seed", "N", 0, 4294967295L, "seed of the simulator's choices",
                  [](R& r) -> auto& { return r.simulator.seed; })
            .Under("Simulator (with --simulate):"),
        Flag<R>("sim-faults", "let the simulator play line faults now and then", [](R& r) { r.simulator.faults = true; }),
        Number<R>("sim-calls", "N", 0, 100000, "call records waiting at the start",
                  [](R& r) -> auto& { return r.simulator.callsAtStart; }),
        Number<R>("sim-call-every", "MS", 0, 86400000, "a new call record this often; 0: none",
                  [](R& r) -> auto& { return r.simulator.callEveryMs; }),
        Flag<R>("sim-wakeup-at-once", "answer a wake-up order at once, not at its time",
                [](R& r) { r.simulator.wakeUpAtOnce = true; }),
        Flag<R>("sim-verbose", "print the simulator's account of every exchange", [](R& r) { r.simulator.verbose = true; }),
    };
}

// The words of a workbook: the desk's languages.
template <typename Target>
Option<Target> Language(std::string help) {
    // Serves any Target with a language member. It takes the same words as --desk-language but
    // sets only the workbook's language, not the page's.
    return Option<Target>{"language", "hr|en", std::move(help),
                          [](Target& t, const std::string& text, std::string& error) {
                              if (ParseDeskLanguage(text, t.language)) return true;
                              error = "--language takes hr or en, not '" + text + "'";
                              return false;
                          }}
        .Shows([](const Target& t) { return std::string(LanguageCode(t.language)); });
}

// The options of the export command. --from, --to and --month all write into the one filter.
OptionTable<ExportOptions> MakeExportTable() {
    using E = ExportOptions;
    // The extension is an optional value, and its accessor calls emplace, so setting the option
    // makes it present even when the text is empty. Text calls the accessor for the default on a
    // copy, so showing the help doesn't switch the filter on.
    return {
        Database<E>("the SQLite database").Under("Export:"),
        Day<E>("from", "first day (calls by the day they started)", [](E& e) -> auto& { return e.filter.from; }),
        Day<E>("to", "last day", [](E& e) -> auto& { return e.filter.to; }),
        Option<E>{"month", "YYYY-MM", "the whole month", SetMonth},
        Text<E>("extension", "EXT", "only calls from this extension",
                [](E& e) -> auto& { return e.filter.extension.emplace(); }),
        Text<E>("output", "FILE", "write there instead of standard output", [](E& e) -> auto& { return e.output; }),
        Flag<E>("xlsx", "an Excel workbook instead of CSV (to --output FILE or a pipe)", [](E& e) { e.xlsx = true; }),
        Language<E>("the workbook's words"),
    };
}

}  // namespace

// The options that belong to the command line as a whole, so they act on Command and not on one
// command's struct. --help and --version only set the mode, which main acts on later, and --config
// only records the file's path.
const OptionTable<Command>& GeneralOptionTable() {
    static const OptionTable<Command> table = {
        Flag<Command>("help", "", [](Command& c) { c.mode = Mode::kHelp; }),
        Flag<Command>("version", "", [](Command& c) { c.mode = Mode::kVersion; }),
        Text<Command>("config", "FILE", "", [](Command& c) -> std::string& { return c.config; }),
    };
    return table;
}

// Building at the first call, not at program start, keeps the table independent of the order in
// which other files' globals are initialised.
const OptionTable<RunOptions>& RunOptionTable() {
    static const OptionTable<RunOptions> table = MakeRunTable();
    return table;
}

// Like RunOptionTable, keeps the single built copy; its setters hold no state and write only to
// the options they are given.
const OptionTable<ExportOptions>& ExportOptionTable() {
    static const OptionTable<ExportOptions> table = MakeExportTable();
    return table;
}

// Only the database can be set by an option. The words of the order go in another field, which no
// entry here writes.
const OptionTable<QueueOptions>& QueueOptionTable() {
    static const OptionTable<QueueOptions> table = {Database<QueueOptions>("")};
    return table;
}

const OptionTable<StatusOptions>& StatusOptionTable() {
    using S = StatusOptions;
    static const OptionTable<S> table = {Database<S>(""), Flag<S>("json", "", [](S& s) { s.json = true; })};
    return table;
}

// Without --output the field just stays empty; the table itself gives no default and raises no
// error for it.
const OptionTable<BackupOptions>& BackupOptionTable() {
    using B = BackupOptions;
    static const OptionTable<B> table = {Database<B>(""),
                                         Text<B>("output", "FILE", "", [](B& b) -> auto& { return b.output; })};
    return table;
}

// Here "from" names a file, so it is a plain Text, unlike the options of the same name for export
// and bills, which take a day.
const OptionTable<RestoreOptions>& RestoreOptionTable() {
    using R = RestoreOptions;
    static const OptionTable<R> table = {Database<R>(""),
                                         Text<R>("from", "FILE", "", [](R& r) -> auto& { return r.from; })};
    return table;
}

const OptionTable<LogOptions>& LogOptionTable() {
    using L = LogOptions;
    static const OptionTable<L> table = {
        Database<L>(""),
        Option<L>{"since", "DAY|TIME", "",
                  [](L& l, const std::string& text, std::string& error) {
                      const bool day = IsIsoDate(text);
                      // The length comes first, so the pieces cut out afterwards exist: 10
                      // characters of date, one blank and 8 of clock make 19.
                      const bool time = text.size() == 19 && IsIsoDate(text.substr(0, 10)) && text[10] == ' ' &&
                                        IsClock(text.substr(11));
                      if (!day && !time) {
                          error = "--since takes YYYY-MM-DD or 'YYYY-MM-DD HH:MM:SS', not '" + text + "'";
                          return false;
                      }
                      // Both forms end up as 19 characters: a day alone starts at its midnight, so
                      // "2024-03-05" is kept as "2024-03-05 00:00:00".
                      l.since = day ? text + " 00:00:00" : text;
                      return true;
                  }},
        Text<L>("grep", "TEXT", "", [](L& l) -> auto& { return l.grep; }),
        Flag<L>("follow", "", [](L& l) { l.follow = true; }),
    };
    return table;
}

// The connection options shared by the commands that work on the central database directly. Target
// needs the members conninfo and passwordFile. The table is returned by value, so a caller can add
// its own options before fixing it as constant.
template <typename Target>
OptionTable<Target> CentralTable() {
    OptionTable<Target> table = {
        Option<Target>{"central", "CONNINFO", "",
                       [](Target& t, const std::string& text, std::string& error) {
                           // The same check as for --central in the run table, so both accept the
                           // same strings; error comes back empty when the text is good.
                           error = CheckConninfo(text);
                           if (!error.empty()) return false;
                           t.conninfo = text;
                           return true;
                       }},
        Text<Target>("central-password-file", "FILE", "", [](Target& t) -> auto& { return t.passwordFile; }),
    };
    return table;
}

// Needs nothing beyond the shared connection options, so the common table is used as it is.
const OptionTable<CentralInitOptions>& CentralInitOptionTable() {
    static const OptionTable<CentralInitOptions> table = CentralTable<CentralInitOptions>();
    return table;
}

const OptionTable<ChainReportOptions>& ChainReportOptionTable() {
    using C = ChainReportOptions;
    // The lambda is called at once, so the table can be extended step by step and still end up as
    // a constant built a single time.
    static const OptionTable<C> table = [] {
        OptionTable<C> t = CentralTable<C>();
        t.push_back(Option<C>{"month", "YYYY-MM", "", [](C& c, const std::string& text, std::string& error) {
                                  // The first day stands in for the month in the check, but the
                                  // text is kept as YYYY-MM and no last day is worked out here.
                                  if (!IsIsoDate(text + "-01")) {
                                      error = "--month takes YYYY-MM, not '" + text + "'";
                                      return false;
                                  }
                                  c.month = text;
                                  return true;
                              }});
        t.push_back(Option<C>{"by", "station|day|extension", "", [](C& c, const std::string& text, std::string& error) {
                                  // The words are matched exactly, and an unknown one leaves the
                                  // grouping as it was.
                                  if (text == "station") c.by = ReportBy::kStation;
                                  else if (text == "day") c.by = ReportBy::kDay;
                                  else if (text == "extension") c.by = ReportBy::kExtension;
                                  else {
                                      error = "--by takes station, day or extension, not '" + text + "'";
                                      return false;
                                  }
                                  return true;
                              }});
        // --csv and --json write the same field, so when both are given the one applied last
        // decides the form.
        t.push_back(Flag<C>("csv", "", [](C& c) { c.form = ReportForm::kCsv; }));
        t.push_back(Flag<C>("json", "", [](C& c) { c.form = ReportForm::kJson; }));
        return t;
    }();
    return table;
}

// Unlike the chain report, --csv and --xlsx set separate flags here, so both can be true at once;
// the table makes no choice between them.
const OptionTable<BillOptions>& BillOptionTable() {
    using B = BillOptions;
    static const OptionTable<B> table = {
        Database<B>(""),
        Text<B>("extension", "EXT", "", [](B& b) -> auto& { return b.extension; }),
        Day<B>("from", "", [](B& b) -> auto& { return b.from; }),
        Day<B>("to", "", [](B& b) -> auto& { return b.to; }),
        Option<B>{"month", "YYYY-MM", "",
                  [](B& b, const std::string& text, std::string& error) {
                      if (!IsIsoDate(text + "-01")) {
                          error = "--month takes YYYY-MM, not '" + text + "'";
                          return false;
                      }
                      // Kept apart from from and to, which stay untouched here, whereas the
                      // export's --month fills in both days at once.
                      b.month = text;
                      return true;
                  }},
        Flag<B>("csv", "", [](B& b) { b.csv = true; }),
        Flag<B>("xlsx", "", [](B& b) { b.xlsx = true; }),
        Language<B>(""),
        Text<B>("output", "FILE", "", [](B& b) -> auto& { return b.output; }),
    };
    return table;
}

}  // namespace pbxhost
