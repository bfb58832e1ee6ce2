/*
 * Feeds argument lists to ParseArguments and checks either the Command they fill or the exact
 * message that refuses them. Nearly every check goes through two helpers, one for lines that must
 * be accepted and one for lines that must be refused. Tests that need a settings file write it
 * under the test's temporary folder, parse it through --config, overwrite the same path for the
 * next case and remove it at the end, so each write has to come right before the parse that reads
 * it. Two tests also walk the option tables themselves, so that an option added there without a
 * test case or a README row fails here.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <algorithm>
#include <set>

#include "app/host_options.h"
#include "app/option_tables.h"

namespace pbxhost {
namespace {

// For a line that must be accepted. A refusal fails the test and prints the message, but EXPECT
// does not stop it: the caller goes on with whatever the parser had filled in, so further failures
// may follow from the first.
Command Parse(const std::vector<std::string>& args) {
    Command command;
    std::string error;
    EXPECT_TRUE(ParseArguments(args, command, error)) << error;
    return command;
}

// For a line that must be refused; hands back the message for the caller to compare. If the line
// is accepted after all, the expectation here fails first, and the comparison in the caller
// usually fails as well.
std::string ErrorOf(const std::vector<std::string>& args) {
    Command command;
    std::string error;
    EXPECT_FALSE(ParseArguments(args, command, error));
    return error;
}

TEST(HostOptions, DefaultsAreTheSimulatorAnd9600EightNoneOne) {
    const Command c = Parse({});
    EXPECT_EQ(c.mode, Mode::kRun);
    EXPECT_EQ(c.run.link, LinkKind::kSimulate);
    EXPECT_EQ(c.run.serial.baud, 9600);
    EXPECT_EQ(c.run.serial.dataBits, 8);
    EXPECT_EQ(c.run.serial.parity, Parity::kNone);
    EXPECT_EQ(c.run.serial.stopBits, 1);
    EXPECT_EQ(c.run.session.exchangeType, "HOTELCIL");
    EXPECT_EQ(c.run.session.retryInterval, 30);
    EXPECT_FALSE(c.run.session.traceEnabled);
    EXPECT_EQ(c.run.session.readTimeoutMs, 1000);
    EXPECT_EQ(c.run.commandFiles, std::vector<std::string>{"-"});
    // Only checked for being set, because the default library depends on the machine.
    EXPECT_FALSE(c.run.library.empty());
}

TEST(HostOptions, EverySettingHasAnOption) {
    // Names the run command outright, while the TCP line further down leaves it out; both must end
    // up in the run options. The values differ from the defaults checked above, so an option that
    // was read but not stored would show.
    const Command c = Parse({"run", "--serial", "/dev/ttyUSB0", "--baud", "19200", "--data-bits", "7", "--parity",
                             "even", "--stop-bits", "2", "--exchange-type", "CIL2", "--retry-interval", "0",
                             "--trace", "--read-timeout", "300", "--library", "/opt/x.so", "--database", "a.db",
                             "--commands", "c.txt", "--commands", "-", "--duration", "30"});
    EXPECT_EQ(c.run.link, LinkKind::kSerial);
    EXPECT_EQ(c.run.serial.device, "/dev/ttyUSB0");
    EXPECT_EQ(c.run.serial.baud, 19200);
    EXPECT_EQ(c.run.serial.dataBits, 7);
    EXPECT_EQ(c.run.serial.parity, Parity::kEven);
    EXPECT_EQ(c.run.serial.stopBits, 2);
    EXPECT_EQ(c.run.session.exchangeType, "CIL2");
    // Zero is the lowest interval taken, and it must not be mistaken for a setting that was not
    // given.
    EXPECT_EQ(c.run.session.retryInterval, 0);
    EXPECT_TRUE(c.run.session.traceEnabled);
    EXPECT_EQ(c.run.session.readTimeoutMs, 300);
    EXPECT_EQ(c.run.library, "/opt/x.so");
    EXPECT_EQ(c.run.database, "a.db");
    // --commands may be repeated and keeps the order given. The files named replace the default
    // list, which is a single "-", so the "-" here is the one from the command line and not a
    // leftover.
    EXPECT_EQ(c.run.commandFiles, (std::vector<std::string>{"c.txt", "-"}));
    EXPECT_EQ(c.run.durationSeconds, 30);

    // TCP needs a command line of its own, because a line that names two links is refused.
    const Command t = Parse({"--tcp", "192.168.1.20:4001", "--retry-first", "100", "--retry-longest", "2000"});
    EXPECT_EQ(t.run.link, LinkKind::kTcp);
    EXPECT_EQ(t.run.tcp.host, "192.168.1.20");
    EXPECT_EQ(t.run.tcp.port, "4001");
    EXPECT_EQ(t.run.tcp.firstRetryMs, 100);
    EXPECT_EQ(t.run.tcp.longestRetryMs, 2000);
    // The brackets keep the colons of an IPv6 address apart from the one before the port, and they
    // are not part of the host: [::1]:23 gives the host ::1.
    EXPECT_EQ(Parse({"--tcp", "[::1]:23"}).run.tcp.host, "::1");
}

// The messages are compared whole, so a change of wording, range or quoting in the parser has to
// be made here too. Each one names the option or the form expected and, where a value was given,
// repeats that value.
TEST(HostOptions, BadValuesAreNamed) {
    // 9601 is a well-formed number between the lowest and highest rates, so only a check against
    // the list can refuse it.
    EXPECT_EQ(ErrorOf({"--baud", "9601"}),
              "--baud: 9601 is not one of 300 600 1200 2400 4800 9600 19200 38400 57600 115200 230400");
    EXPECT_EQ(ErrorOf({"--data-bits", "9"}), "--data-bits takes a whole number from 5 to 8, not '9'");
    EXPECT_EQ(ErrorOf({"--parity", "mark"}), "--parity is none, even or odd, not 'mark'");
    EXPECT_EQ(ErrorOf({"--retry-interval", "-1"}), "--retry-interval takes a whole number from 0 to 2147483647, not '-1'");
    // The whole text must be a number: 10x is refused and not read as 10.
    EXPECT_EQ(ErrorOf({"--read-timeout", "10x"}), "--read-timeout takes a whole number from 1 to 600000, not '10x'");
    // Without a colon the form itself is wrong. In the next case the form is right but the port,
    // 70000, is above 65535, and the message then adds the range.
    EXPECT_EQ(ErrorOf({"--tcp", "host"}), "expected HOST:PORT, not 'host'");
    EXPECT_EQ(ErrorOf({"--tcp", "host:70000"}), "expected HOST:PORT with a port from 1 to 65535, not 'host:70000'");
    EXPECT_EQ(ErrorOf({"--serial", "/dev/ttyS0", "--tcp", "a:1"}), "choose one link: --simulate, --serial or --tcp");
    // The option is the last word on the line, so there is nothing left to take as its value.
    EXPECT_EQ(ErrorOf({"--database"}), "--database needs a value");
    EXPECT_EQ(ErrorOf({"--bogus"}), "unknown option '--bogus' (see --help)");
}

TEST(HostOptions, ExportTakesAPeriodAndAnExtension) {
    const Command c = Parse({"export", "--database", "h.db", "--from", "2024-03-01", "--to", "2024-03-31",
                             "--extension", "101", "--output", "m.csv"});
    EXPECT_EQ(c.mode, Mode::kExport);
    EXPECT_EQ(c.exportOptions.database, "h.db");
    // The filter's fields are optional. With value_or an unset one compares as an empty text and
    // fails the check, where reading it directly would be undefined.
    EXPECT_EQ(c.exportOptions.filter.from.value_or(""), "2024-03-01");
    EXPECT_EQ(c.exportOptions.filter.to.value_or(""), "2024-03-31");
    EXPECT_EQ(c.exportOptions.filter.extension.value_or(""), "101");
    EXPECT_EQ(c.exportOptions.output, "m.csv");

    // A month stands for its first to its last day. The cases cover February in a leap year (2024,
    // 29 days) and in a common one (2023, 28 days), a month of 30 days, and December, whose
    // following month lies in another year.
    const struct {
        const char* month;
        const char* last;
    } months[] = {{"2024-02", "2024-02-29"}, {"2023-02", "2023-02-28"}, {"2024-04", "2024-04-30"}, {"2024-12", "2024-12-31"}};
    for (const auto& m : months) {
        const Command e = Parse({"export", "--month", m.month});
        EXPECT_EQ(e.exportOptions.filter.from.value_or(""), std::string(m.month) + "-01");
        EXPECT_EQ(e.exportOptions.filter.to.value_or(""), m.last);
    }
    // The day-first form is refused and not reinterpreted.
    EXPECT_EQ(ErrorOf({"export", "--from", "15.03.2024"}), "--from takes a date YYYY-MM-DD, not '15.03.2024'");
    EXPECT_EQ(ErrorOf({"export", "--month", "2024-13"}), "--month takes YYYY-MM, not '2024-13'");
    // Both dates are good by themselves; only comparing them shows the fault. The message
    // therefore names the period and not one of the options.
    EXPECT_EQ(ErrorOf({"export", "--from", "2024-03-02", "--to", "2024-03-01"}), "the period ends before it starts");
    // Asking for help after a command's name gives the help mode in place of that command's.
    EXPECT_EQ(Parse({"export", "--help"}).mode, Mode::kHelp);
}

// The command line and the settings file must reach every option of the run
// alike: the same value taken, the same message for a bad one, the file's
// naming its line.
TEST(HostOptions, EveryRunOptionIsTakenAlikeFromTheCommandLineAndTheSettingsFile) {
    // One option of the run, named without its dashes so that the same text serves as --name on
    // the command line and as name = value in the file. When bad is set but message is null, the
    // wording is left open, and only its being the same from both sources is checked.
    struct Case {
        const char* name;
        const char* good;  // null: a flag
        std::function<bool(const RunOptions&)> taken;
        const char* bad;   // null: any value is taken
        const char* message;
    };
    // Where an option has a range, the good value mostly sits on a limit and the bad one just
    // beyond it: --retry-first takes 10 and refuses 9, --retry-longest takes 3600000 and refuses
    // 3600001. Prices and percentages are kept as whole millionths, so 0.035 is expected as 35000,
    // 0.50 as 500000 and 12.5 as 12500000. The commands for link changes are expected split into
    // words, two for "/bin/page down".
    const std::vector<Case> cases = {
        {"simulate", nullptr, [](const RunOptions& r) { return r.link == LinkKind::kSimulate; }, nullptr, nullptr},
        {"serial", "/dev/ttyS1", [](const RunOptions& r) { return r.link == LinkKind::kSerial && r.serial.device == "/dev/ttyS1"; },
         nullptr, nullptr},
        {"tcp", "10.0.0.5:4001", [](const RunOptions& r) { return r.link == LinkKind::kTcp && r.tcp.port == "4001"; },
         "10.0.0.5", "expected HOST:PORT, not '10.0.0.5'"},
        {"baud", "230400", [](const RunOptions& r) { return r.serial.baud == 230400; }, "460800",
         "--baud: 460800 is not one of 300 600 1200 2400 4800 9600 19200 38400 57600 115200 230400"},
        {"data-bits", "5", [](const RunOptions& r) { return r.serial.dataBits == 5; }, "4",
         "--data-bits takes a whole number from 5 to 8, not '4'"},
        {"parity", "odd", [](const RunOptions& r) { return r.serial.parity == Parity::kOdd; }, "space",
         "--parity is none, even or odd, not 'space'"},
        {"stop-bits", "2", [](const RunOptions& r) { return r.serial.stopBits == 2; }, "3",
         "--stop-bits takes a whole number from 1 to 2, not '3'"},
        {"retry-first", "10", [](const RunOptions& r) { return r.tcp.firstRetryMs == 10; }, "9",
         "--retry-first takes a whole number from 10 to 600000, not '9'"},
        {"retry-longest", "3600000", [](const RunOptions& r) { return r.tcp.longestRetryMs == 3600000; }, "3600001",
         "--retry-longest takes a whole number from 10 to 3600000, not '3600001'"},
        {"connect-timeout", "600000", [](const RunOptions& r) { return r.tcp.connectTimeoutMs == 600000; }, "0x10",
         "--connect-timeout takes a whole number from 10 to 600000, not '0x10'"},
        {"library", "/opt/p.so", [](const RunOptions& r) { return r.library == "/opt/p.so"; }, nullptr, nullptr},
        {"exchange-type", "CIL3", [](const RunOptions& r) { return r.session.exchangeType == "CIL3"; }, nullptr, nullptr},
        {"retry-interval", "2147483647", [](const RunOptions& r) { return r.session.retryInterval == 2147483647; },
         "2147483648", "--retry-interval takes a whole number from 0 to 2147483647, not '2147483648'"},
        {"trace", nullptr, [](const RunOptions& r) { return r.session.traceEnabled; }, nullptr, nullptr},
        {"trace-dir", "/var/lib/pbxlink/trace",
         [](const RunOptions& r) { return r.traceDirectory == "/var/lib/pbxlink/trace"; }, nullptr, nullptr},
        {"read-timeout", "1", [](const RunOptions& r) { return r.session.readTimeoutMs == 1; }, "0",
         "--read-timeout takes a whole number from 1 to 600000, not '0'"},
        {"database", "x.db", [](const RunOptions& r) { return r.database == "x.db"; }, nullptr, nullptr},
        {"commands", "o.txt", [](const RunOptions& r) { return r.commandFiles == std::vector<std::string>{"o.txt"}; },
         nullptr, nullptr},
        {"duration", "100000000", [](const RunOptions& r) { return r.durationSeconds == 100000000; }, "0",
         "--duration takes a whole number from 1 to 100000000, not '0'"},
        {"keep-days", "36500", [](const RunOptions& r) { return r.keepDays == 36500; }, "36501",
         "--keep-days takes a whole number from 1 to 36500, not '36501'"},
        {"pulse-price", "0.035", [](const RunOptions& r) { return r.session.pulsePriceMicros.value_or(0) == 35000; },
         "0,25", "--pulse-price: an amount is written like 0.25 (digits, a point, at most six decimals), not '0,25'"},
        {"call-fee", "0.50", [](const RunOptions& r) { return r.session.callFeeMicros.value_or(0) == 500000; }, "1e3",
         "--call-fee: an amount is written like 0.25 (digits, a point, at most six decimals), not '1e3'"},
        {"markup-percent", "12.5", [](const RunOptions& r) { return r.session.markupPercentMicros == 12500000; },
         "1000.000001",
         "--markup-percent takes a percentage from 0 to 1000 (digits, a point, at most six decimals), not "
         "'1000.000001'"},
        {"currency", "CHF", [](const RunOptions& r) { return r.session.currency == "CHF"; }, "chf",
         "--currency takes a code of three capital letters such as EUR, not 'chf'"},
        {"on-link-down", "/bin/page down", [](const RunOptions& r) { return r.onLinkDown.size() == 2; }, " ",
         "--on-link-down needs a command"},
        {"on-link-up", "/bin/page up", [](const RunOptions& r) { return r.onLinkUp.size() == 2; }, " ",
         "--on-link-up needs a command"},
        {"http", "127.0.0.1:0", [](const RunOptions& r) { return r.http.port == 0; }, "127.0.0.1", nullptr},
        {"http-token-file", "t", [](const RunOptions& r) { return r.http.tokenFile == "t"; }, nullptr, nullptr},
        {"http-cert", "c.pem", [](const RunOptions& r) { return r.http.certFile == "c.pem"; }, nullptr, nullptr},
        {"http-key", "k.pem", [](const RunOptions& r) { return r.http.keyFile == "k.pem"; }, nullptr, nullptr},
        {"desk-language", "hr", [](const RunOptions& r) { return r.deskLanguage == DeskLanguage::kCroatian; }, "de",
         "--desk-language takes hr or en, not 'de'"},
        {"hotel-name", "Hotel Lovrijenac", [](const RunOptions& r) { return r.hotelName == "Hotel Lovrijenac"; }, nullptr,
         nullptr},
        {"hotel-address", "Obala 1, Split", [](const RunOptions& r) { return r.hotelAddress == "Obala 1, Split"; },
         nullptr, nullptr},
        {"class-name", "0 Bez vanjskih poziva",
         [](const RunOptions& r) {
             // The size is tested first, so that a missing entry fails the check before the first
             // element is touched. The value is cut at its first blank only: "0" is the code and
             // the rest, blanks included, is the name.
             return r.classNames.size() == 1 && r.classNames[0].first == "0" &&
                    r.classNames[0].second == "Bez vanjskih poziva";
         },
         "123 Three", "--class-name takes a code (1 or 2 letters or digits) and a name, not '123 Three'"},
        {"rooms", "101-130, 201-230 305",
         [](const RunOptions& r) { return r.rooms.Holds("130") && r.rooms.Holds("305") && !r.rooms.Holds("131"); },
         "130-101", "--rooms: '130-101' is not a room (1 to 4 digits) or a range of rooms (101-130)"},
        {"central", "host=central.example dbname=chain sslmode=verify-full",
         [](const RunOptions& r) { return r.central.conninfo == "host=central.example dbname=chain sslmode=verify-full"; },
         "host=x password=y", "--central: the connection string holds a password; put it in --central-password-file "
         "FILE (or libpq's PGPASSFILE) instead"},
        {"central-password-file", "/etc/pbxlink/central.password",
         [](const RunOptions& r) { return r.central.passwordFile == "/etc/pbxlink/central.password"; }, nullptr, nullptr},
        {"station-id", "split-1", [](const RunOptions& r) { return r.central.stationId == "split-1"; }, nullptr, nullptr},
        {"central-batch", "100000", [](const RunOptions& r) { return r.central.batchSize == 100000; }, "0",
         "--central-batch takes a whole number from 1 to 100000, not '0'"},
        {"central-alert-after", "600", [](const RunOptions& r) { return r.central.alertAfterSeconds == 600; }, "0",
         "--central-alert-after takes a whole number from 1 to 100000000, not '0'"},
        {"on-central-backlog", "/bin/page late", [](const RunOptions& r) { return r.central.onBacklog.size() == 2; },
         " ", "--on-central-backlog needs a command"},
        {"sim-seed", "4294967295", [](const RunOptions& r) { return r.simulator.seed == 4294967295u; }, "-1",
         "--sim-seed takes a whole number from 0 to 4294967295, not '-1'"},
        {"sim-faults", nullptr, [](const RunOptions& r) { return r.simulator.faults; }, nullptr, nullptr},
        {"sim-calls", "0", [](const RunOptions& r) { return r.simulator.callsAtStart == 0; }, "100001",
         "--sim-calls takes a whole number from 0 to 100000, not '100001'"},
        {"sim-call-every", "86400000", [](const RunOptions& r) { return r.simulator.callEveryMs == 86400000; }, "",
         "--sim-call-every takes a whole number from 0 to 86400000, not ''"},
        {"sim-wakeup-at-once", nullptr, [](const RunOptions& r) { return r.simulator.wakeUpAtOnce; }, nullptr, nullptr},
        {"sim-verbose", nullptr, [](const RunOptions& r) { return r.simulator.verbose; }, nullptr, nullptr},
    };
    std::set<std::string> covered;
    for (const Case& c : cases) covered.insert(c.name);
    // An option added to the table without a case above fails here by name. EXPECT lets the loop
    // go on, so one run lists every option left out. The reverse, a case for an option that does
    // not exist, fails later when its line is parsed.
    for (const auto& option : RunOptionTable()) EXPECT_EQ(covered.count(option.name), 1u) << "no case for --" << option.name;

    const std::string config = ::testing::TempDir() + "pbxlink-host-every-option.conf";
    const std::vector<std::string> withFile{"--config", config};
    for (const Case& c : cases) {
        // Adds the option's name to any failure below, including those raised inside Parse and
        // ErrorOf, which would otherwise not tell which case was running.
        SCOPED_TRACE(c.name);
        std::vector<std::string> line{std::string("--") + c.name};
        // A flag stands alone on the command line, while in the file it needs a value and is
        // written as yes.
        if (c.good != nullptr) line.push_back(c.good);
        // Options that only mean something beside another: the desk's files need the
        // desk, a certificate its key and a key its certificate, a markup a price.
        const std::string name = c.name;
        // The further settings this option cannot do without, written as lines of the settings
        // file. The loop below turns the same text into arguments, so both sources get the same
        // set.
        std::string companions;
        if (name == "http-token-file" || name == "http-cert" || name == "http-key") companions = "http = 127.0.0.1:0\n";
        if (name == "http-cert") companions += "http-key = k.pem\n";
        if (name == "http-key") companions += "http-cert = c.pem\n";
        if (name == "markup-percent") companions = "pulse-price = 0.1\n";
        // The chain's settings need its database and the station's name.
        if (name == "central") companions = "station-id = split-1\n";
        // The prefix test includes the dash, so it catches --central-batch and its like but not
        // --central, whose companion was set above. These options need both the database and the
        // station's name.
        if (name == "station-id") companions = "central = host=central.example dbname=chain\n";
        else if (name.rfind("central-", 0) == 0 || name == "on-central-backlog")
            companions = "central = host=central.example dbname=chain\nstation-id = split-1\n";
        // Turns each companion line into two arguments: "http-key = k.pem" becomes --http-key and
        // k.pem. Every companion must end in a newline. Without one, find returns npos, adding one
        // wraps the position round to zero, and the loop would never end.
        for (size_t at = 0; at < companions.size();) {
            const size_t end = companions.find('\n', at);
            const std::string pair = companions.substr(at, end - at);
            line.push_back("--" + pair.substr(0, pair.find(" = ")));
            // The cut is made at the first equals sign with blanks around it, three characters
            // long. The equals signs inside host=central.example dbname=chain have no blanks and
            // stay in the value.
            line.push_back(pair.substr(pair.find(" = ") + 3));
            at = end + 1;
        }
        EXPECT_TRUE(c.taken(Parse(line).run));
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before the next line reads it. Opening it also empties what the case
        // before had written.
        std::ofstream(config) << c.name << " = " << (c.good != nullptr ? c.good : "yes") << "\n" << companions;
        EXPECT_TRUE(c.taken(Parse(withFile).run));
        if (c.bad == nullptr) continue;
        // The bad value is given without its companions. The message expected is still the one
        // about the value, so a value has to be checked before the parser looks for the settings
        // that must stand beside it.
        const std::string message = ErrorOf({std::string("--") + c.name, c.bad});
        if (c.message != nullptr) {
            EXPECT_EQ(message, c.message);
        }
        std::ofstream(config) << "\n" << c.name << " = " << c.bad << "\n";
        if (*c.bad == ' ' || *c.bad == '\0') continue;  // the file drops the blanks: no value at all
        // The file's message is the command line's own, with the file's path and line number put
        // in front.
        EXPECT_EQ(ErrorOf(withFile), config + ":2: " + message);
    }
    std::remove(config.c_str());
}

// A front desk on an open address is set up by two lines of the file, each
// good alone only beside the other.
TEST(HostOptions, TheSettingsFileTakesTogetherWhatOnlyTogetherIsGood) {
    const std::string config = ::testing::TempDir() + "pbxlink-host-open-desk.conf";
    std::ofstream(config) << "http = 0.0.0.0:8080\nhttp-token-file = /etc/pbxlink-host.token\n";
    const Command c = Parse({"--config", config});
    EXPECT_EQ(c.run.http.address, "0.0.0.0");
    EXPECT_EQ(c.run.http.tokenFile, "/etc/pbxlink-host.token");

    std::ofstream(config) << "http = 0.0.0.0:8080\n";
    // No single line is at fault here, so the message carries no line number. It ends by naming
    // the file whose settings took part.
    EXPECT_EQ(ErrorOf({"--config", config}),
              "--http 0.0.0.0 is reachable from other machines: give --http-token-file FILE, or listen on 127.0.0.1"
              " (with the settings of " + config + ")");
    // The token file on the command line completes the address from the file, so the check has to
    // run on the two sources merged.
    EXPECT_EQ(Parse({"--config", config, "--http-token-file", "t"}).run.http.tokenFile, "t");
    // What the command line gets wrong by itself is not the file's.
    std::ofstream(config) << "database = /var/lib/pbxlink/hotel.db\n";
    // The file is good and the bad time stands on the command line, so the message must not
    // mention the settings file.
    EXPECT_EQ(ErrorOf({"log", "--since", "09:27", "--config", config}),
              "--since takes YYYY-MM-DD or 'YYYY-MM-DD HH:MM:SS', not '09:27'");
    std::remove(config.c_str());
}

TEST(HostOptions, OnlyTheCommandLineAsksForHelpOrTheVersion) {
    // The version is asked for after a command's name, and it takes the place of that command.
    EXPECT_EQ(Parse({"bill", "--version"}).mode, Mode::kVersion);
    EXPECT_EQ(Parse({"--database", "h.db", "-h"}).mode, Mode::kHelp);
    const std::string config = ::testing::TempDir() + "pbxlink-host-version.conf";
    // These three are options of the command line alone. In a file they are refused by name, with
    // the line number, even though the value is one a flag would take.
    for (const char* name : {"version", "help", "config"}) {
        std::ofstream(config) << name << " = yes\n";
        EXPECT_EQ(ErrorOf({"status", "--config", config}),
                  config + ":1: '" + name + "' cannot be set in a settings file");
    }
    std::remove(config.c_str());
}

// An installed station's commands need no --config: the package's file is
// read, and said so, unless a settings file or a database is named.
TEST(HostOptions, WithNeitherConfigNorDatabaseThePackagedSettingsAreRead) {
    const std::string packaged = ::testing::TempDir() + "pbxlink-host-packaged.conf";
    std::ofstream(packaged) << "database = /var/lib/pbxlink/hotel.db\nserial = /dev/ttyUSB0\n";
    const std::string other = ::testing::TempDir() + "pbxlink-host-other.conf";
    std::ofstream(other) << "database = other.db\n";
    // The note names the file and the reason it was read, so that settings nobody asked for on the
    // command line do not come in silently.
    const std::string note = "pbxlink-host: reading " + packaged + " (neither --config nor --database given)";
    // The first three cases name neither a settings file nor a database and must fall back on the
    // packaged file. The last two name one of them, which turns off both the fallback and the
    // note.
    const struct {
        std::vector<std::string> args;
        std::string database;  // of the command's options
        bool noted;
    } cases[] = {
        {{}, "/var/lib/pbxlink/hotel.db", true},
        {{"status"}, "/var/lib/pbxlink/hotel.db", true},
        {{"bill", "--extension", "101", "--month", "2024-03"}, "/var/lib/pbxlink/hotel.db", true},
        {{"status", "--database", "mine.db"}, "mine.db", false},
        {{"status", "--config", other}, "other.db", false},
    };
    for (const auto& c : cases) {
        Command command;
        std::string error;
        // The packaged file's path is passed in, so the test does not depend on what is installed
        // on the machine. ASSERT stops at a refusal, because the options read below would mean
        // nothing.
        ASSERT_TRUE(ParseArguments(c.args, command, error, packaged)) << error;
        // Each command keeps its database in its own options. The last branch serves bill alone,
        // so a case for another command needs a branch here.
        const std::string& database = command.mode == Mode::kRun      ? command.run.database
                                      : command.mode == Mode::kStatus ? command.status.database
                                                                      : command.bill.database;
        EXPECT_EQ(database, c.database) << (c.args.empty() ? "run" : c.args[0]);
        EXPECT_EQ(command.note, c.noted ? note : "");
    }
    Command run;
    std::string error;
    ASSERT_TRUE(ParseArguments({}, run, error, packaged));
    // The link comes from the same file, which shows that a run takes the file's other settings
    // too and not only the database.
    EXPECT_EQ(run.run.link, LinkKind::kSerial);
    // Without the file, the working folder's database as before.
    std::remove(packaged.c_str());
    // A packaged file that is absent is no error. The Command is the one filled just above, note
    // included, so the empty note expected below also shows that parsing does not leave an old
    // note standing.
    ASSERT_TRUE(ParseArguments({"status"}, run, error, packaged));
    EXPECT_EQ(run.status.database, "pbxlink-host.db");
    EXPECT_EQ(run.note, "");
    std::remove(other.c_str());
}

// An instance shares the station's common settings through include, and
// overrides them below it; a fault in the included file names that file.
TEST(HostOptions, AnInstanceIncludesTheCommonSettingsAndOverridesThem) {
    const std::string folder = ::testing::TempDir();
    // Both files lie in one folder, and the include gives a bare name. The messages checked below
    // carry the full path, which shows the name resolved to the folder of the file that includes
    // it.
    const std::string common = folder + "pbxlink-common.conf", annex = folder + "pbxlink-annex.conf";
    std::ofstream(common) << "pulse-price = 0.25\ncurrency = EUR\nkeep-days = 90\n";
    // The include comes first and the instance's own currency after it, so HRK replaces the common
    // EUR. The price and the days to keep are not repeated here and must come through from the
    // common file, 0.25 as 250000 millionths.
    std::ofstream(annex) << "include = pbxlink-common.conf\ntcp = 192.168.1.21:4001\ndatabase = annex.db\n"
                            "currency = HRK\n";
    const Command c = Parse({"--config", annex});
    EXPECT_EQ(c.run.session.pulsePriceMicros, 250000);
    EXPECT_EQ(c.run.session.currency, "HRK");
    EXPECT_EQ(c.run.keepDays, 90);
    EXPECT_EQ(c.run.database, "annex.db");
    EXPECT_EQ(c.run.link, LinkKind::kTcp);
    // Other commands take the database, the instance's own.
    EXPECT_EQ(Parse({"status", "--config", annex}).status.database, "annex.db");

    // An underscore in place of the dash is not accepted as another spelling, but the message
    // suggests the right name.
    std::ofstream(common) << "pulse_price = 0.25\n";
    EXPECT_EQ(ErrorOf({"--config", annex}),
              common + ":1: 'pulse_price' is not an option's name; did you mean 'pulse-price'?");
    std::ofstream(common) << "pulse-price = lots\n";
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix: the included file, its line and the option. The rest of the message is left open.
    EXPECT_EQ(ErrorOf({"--config", annex}).rfind(common + ":1: --pulse-price: ", 0), 0u) << ErrorOf({"--config", annex});
    // The two files now include each other. Reading them must end with an error and not go on for
    // ever.
    std::ofstream(common) << "include = pbxlink-annex.conf\n";
    EXPECT_NE(ErrorOf({"--config", annex}).find("(a loop?)"), std::string::npos);
    std::remove(common.c_str());
    EXPECT_EQ(ErrorOf({"--config", annex}).rfind(annex + ":1: cannot read the settings file " + common, 0), 0u)
        << ErrorOf({"--config", annex});
    std::remove(annex.c_str());
}

// The defaults are written once, in the options' initialisers: the help
// shows them from the table, and the README's table of options must agree.
TEST(HostOptions, TheReadmesDefaultsAreTheTablesAndNoHelpWritesItsOwn) {
    // The README is read from the source tree, whose path the build supplies as a string literal
    // joined to the rest here.
    std::ifstream in(PBXLINK_SOURCE_DIR "/tools/host/README.md");
    ASSERT_TRUE(in) << "tools/host/README.md";
    std::map<std::string, std::string> readme;  // option: its default cell (its part for that option)
    bool inOptions = false;
    auto strip = [](std::string text) {
        // Drops the backticks wherever they stand in the text; the two loops after it trim blanks
        // from the ends only.
        text.erase(std::remove(text.begin(), text.end(), '`'), text.end());
        while (!text.empty() && text.front() == ' ') text.erase(text.begin());
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    };
    // Cuts a text at each occurrence of a separator. The piece after the last one is always added,
    // so a text without the separator comes back whole as the only part, and the front and back
    // used below always exist.
    auto split = [](const std::string& text, const std::string& at) {
        std::vector<std::string> parts;
        size_t start = 0;
        for (size_t end; (end = text.find(at, start)) != std::string::npos; start = end + at.size())
            parts.push_back(text.substr(start, end - start));
        parts.push_back(text.substr(start));
        return parts;
    };
    for (std::string line; std::getline(in, line);) {
        // Each heading of this level switches the reading on or off, so only the tables between
        // "### Options" and the next such heading count.
        if (line.rfind("### ", 0) == 0) inOptions = line == "### Options";
        if (!inOptions || line.rfind("| `--", 0) != 0) continue;
        // Takes off the bar at each end of the row and cuts the rest at bars with blanks around
        // them. A bar without blanks inside a cell therefore does not split it.
        const auto cells = split(line.substr(1, line.size() - 2), " | ");
        // The first cell holds the options and the last their defaults. What stands between is not
        // compared.
        ASSERT_GE(cells.size(), 3u) << line;
        const auto names = split(cells.front(), ", ");
        const auto defaults = split(cells.back(), ", ");
        for (size_t i = 0; i < names.size(); ++i) {
            // "`--baud N`" loses its backticks and then its two dashes, and the next line cuts at
            // the blank, leaving baud as the key. A flag has no blank and is kept whole.
            const std::string name = strip(names[i]).substr(2);
            // A row may describe several options. When it gives as many defaults as names they are
            // paired by position, so the second name gets the second default. Otherwise every name
            // gets the whole cell, which keeps a single default that itself contains a comma in
            // one piece.
            readme[name.substr(0, name.find(' '))] = strip(defaults.size() == names.size() ? defaults[i] : cells.back());
        }
    }
    // If the heading or the form of the rows changes, nothing is collected. This says so once,
    // before every option is reported as absent.
    ASSERT_FALSE(readme.empty());
    for (const auto& option : RunOptionTable()) {
        EXPECT_EQ(option.help.find("(default"), std::string::npos) << option.name << ": a default written by hand";
        ASSERT_EQ(readme.count(option.name), 1u) << "--" << option.name << " is not in the README's table";
        // The library's default is the machine's: the README says how it is found.
        if (option.name == "library") continue;
        const std::string shown = pbxtools::DefaultOf(option);
        // An empty text means the table has no default to show, and the README's cell is then not
        // compared.
        if (!shown.empty()) {
            EXPECT_EQ(readme[option.name], shown) << "--" << option.name;
        }
    }
    for (const auto& option : ExportOptionTable())
        EXPECT_EQ(option.help.find("(default"), std::string::npos) << option.name;
    // One line of the help is pinned with its spacing, as a sample that the default from the table
    // is really put in after the option's own text.
    EXPECT_NE(Usage().find("  --baud N                 300 to 230400 (default 9600)\n"), std::string::npos) << Usage();
}

}  // namespace
}  // namespace pbxhost
