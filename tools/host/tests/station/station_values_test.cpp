// The station's small pieces: amounts, the live state and its alerts, the
// status as JSON, the subcommands' lines and the service unit.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/host_options.h"
#include "station/money.h"
#include "store/call_records.h"
#include "station/alert_program.h"
#include "station/live_state.h"
#include "station/station_status.h"

namespace pbxhost {
namespace {

// Amounts are whole numbers of millionths, so 0.035 is exactly 35000. Shown again, they have at
// least two decimals and more only where needed: "3" becomes 3.00, while 0.035 keeps its third.
TEST(Money, AmountsAreExactMillionths) {
    const struct {
        const char* text;
        int64_t micros;
        const char* shown;
    } good[] = {{"0.25", 250000, "0.25"},    {"3", 3000000, "3.00"},       {"0.035", 35000, "0.035"},
                {"0.000001", 1, "0.000001"}, {"999999999.999999", 999999999999999, "999999999.999999"},
                {"0", 0, "0.00"},            {"12.50", 12500000, "12.50"}};
    for (const auto& g : good) {
        // Not a value any row expects, so the "0" row also proves that the result is written.
        int64_t micros = -1;
        std::string error;
        ASSERT_TRUE(ParseAmount(g.text, micros, error)) << g.text << ": " << error;
        EXPECT_EQ(micros, g.micros) << g.text;
        EXPECT_EQ(FormatAmount(micros), g.shown) << g.text;
    }
    // The limits lie just beyond the accepted rows: 0.1234567 has a seventh decimal, and
    // 1000000000 is one millionth above the largest amount taken.
    for (const char* bad : {"", ".5", "5.", "-1", "+1", "1,5", "0.1234567", "1e3", "1000000000", " 1", "0x10", "1.2.3"}) {
        int64_t micros = 0;
        std::string error;
        EXPECT_FALSE(ParseAmount(bad, micros, error)) << bad;
        EXPECT_NE(error.find("'" + std::string(bad) + "'"), std::string::npos) << error;
    }
    // Formatting handles a negative amount, although parsing refuses a sign.
    EXPECT_EQ(FormatAmount(-1250000), "-1.25");
    EXPECT_TRUE(IsCurrencyCode("EUR"));
    for (const char* bad : {"eur", "EU", "EURO", "E1R", ""}) EXPECT_FALSE(IsCurrencyCode(bad)) << bad;
}

TEST(Money, AmountsAreShownAtTheCurrencysMinorUnit) {
    const struct {
        int64_t micros;
        const char* currency;
        int64_t rounded;
        const char* shown;
    } cases[] = {
        {2275000, "EUR", 2280000, "2.28"},  // half a cent goes up
        {2274999, "EUR", 2270000, "2.27"},
        {105000, "EUR", 110000, "0.11"},
        {3000000, "EUR", 3000000, "3.00"},
        {0, "EUR", 0, "0.00"},
        {-2275000, "EUR", -2280000, "-2.28"},  // away from zero, as the positive
        {2500000, "JPY", 3000000, "3"},
        {499999, "JPY", 0, "0"},
        {35000, "KWD", 35000, "0.035"},
        {1234560, "KWD", 1235000, "1.235"},
        {1005000, "XYZ", 1010000, "1.01"},  // not in the table: hundredths
        {999999999999999, "EUR", 1000000000000000, "1000000000.00"},
    };
    // The rounded value is still in millionths. For EUR the step is 10000: 2275000 is 227.5 cents,
    // which goes to 228, or 2280000. JPY has a step of 1000000 and KWD one of 1000, so 1234560
    // becomes 1235000. In the last row rounding carries past the largest amount that can be
    // parsed.
    for (const auto& c : cases) {
        EXPECT_EQ(RoundedToMinorUnit(c.micros, c.currency), c.rounded) << c.micros << " " << c.currency;
        EXPECT_EQ(FormatMoney(c.micros, c.currency), c.shown) << c.micros << " " << c.currency;
    }
    EXPECT_EQ(MinorUnitDigits("EUR"), 2);
    EXPECT_EQ(MinorUnitDigits("BHD"), 3);
    EXPECT_EQ(MinorUnitDigits("ISK"), 0);
}

TEST(Money, ACallsCostFollowsTheTariff) {
    const struct {
        int64_t pulses;
        std::optional<int64_t> price, fee;
        // Millionths of a percent: 12500000 is 12.5 %. It raises the pulses' price but not the
        // fee: 3 x 200000 = 600000, raised to 675000, plus 500000 gives 1175000.
        int64_t markup;
        std::optional<int64_t> cost;
    } cases[] = {
        {3, 250000, std::nullopt, 0, 750000},
        {3, 200000, 500000, 12500000, 1175000},  // 0.60 raised 12.5 %, then the fee
        {3, 35000, std::nullopt, 10000000, 115500},
        {1, 1, std::nullopt, 50000000, 2},        // 1.5 millionths: half goes up
        {2, std::nullopt, 500000, 0, 500000},     // a fee alone
        {0, 250000, 500000, 10000000, 0},         // no pulses, no fee
        {3, std::nullopt, std::nullopt, 0, std::nullopt},
        {1000000, 999999999999999, std::nullopt, 1000000000, INT64_MAX},  // no wrap-around
    };
    // Zero and unset differ: no pulses with a known price cost 0, but neither price nor fee gives
    // no cost at all. A product too large for 64 bits stops at INT64_MAX.
    for (const auto& c : cases) {
        CallRow call;
        call.pulses = c.pulses;
        ChargeCall(call, c.price, "EUR", c.fee, c.markup);
        EXPECT_EQ(call.costMicros, c.cost) << c.pulses << " pulses, markup " << c.markup;
        // The currency is set exactly when there is a cost, even one of 0.
        EXPECT_EQ(call.currency.has_value(), c.cost.has_value());
    }
}

TEST(LiveState, OnlyTheStepsIntoAndOutOfTroubleAreAlerts) {
    LiveState live;
    std::vector<std::string> events, changes;
    // Events are the alerts and changes are each new condition, so the second list is longer. The
    // snapshot passed with an event already holds the new condition, as "exchange-silent/silent"
    // shows.
    live.OnEvent([&](LinkEvent e, const LiveSnapshot& now) {
        events.push_back(std::string(LinkEventName(e)) + "/" + LinkConditionName(now.link));
    });
    live.OnChange([&](const LiveSnapshot& now) { changes.push_back(LinkConditionName(now.link)); });
    live.HostStarted("2026-03-14 10:00:00");
    live.ExchangeAnswered("2026-03-14 10:00:01");  // the first answer resumes nothing
    // Repeats the present condition, so neither callback runs.
    live.ExchangeAnswered("2026-03-14 10:00:02");
    live.ExchangeSilent("2026-03-14 10:01:00");
    live.ExchangeSilent("2026-03-14 10:01:06");  // again after seven more polls
    live.ExchangeAnswered("2026-03-14 10:02:00");
    live.ConnectionLost("2026-03-14 10:03:00", "tcp h:1: connection lost");
    live.ConnectionLost("2026-03-14 10:03:01", "tcp h:1: cannot connect");  // each retry
    live.ExchangeSilent("2026-03-14 10:03:05");  // the connection explains it
    // A new connection goes back to "starting", not to "answering". The answer that follows is
    // therefore a change without an event, just like the first one after the host started.
    live.ConnectionMade("2026-03-14 10:04:00", "tcp h:1: connected");
    live.ExchangeAnswered("2026-03-14 10:04:01");
    // Stopping the driver is reported as a change but raises no alert.
    live.DriverStopped("2026-03-14 10:05:00");
    EXPECT_EQ(events, (std::vector<std::string>{"exchange-silent/silent", "exchange-answering/answering",
                                                "connection-lost/reconnecting", "connection-made/starting"}));
    EXPECT_EQ(changes, (std::vector<std::string>{"starting", "answering", "silent", "answering", "reconnecting",
                                                 "starting", "answering", "stopped"}));
    const LiveSnapshot now = live.Snapshot();
    // The time of the last change of condition, here the stop.
    EXPECT_EQ(now.linkSince, "2026-03-14 10:05:00");
    EXPECT_FALSE(now.driverRunning);
}

TEST(StationStatus, JsonEscapesEveryText) {
    StationStatus status;
    status.link = "reconnecting";
    status.linkDetail = "tcp \"desk\"\\1:4001: lost\n\x01";
    status.costToday = {{"EUR", 1950000}};
    const std::string json = StatusJson(status);
    EXPECT_NE(json.find("\"link_detail\":\"tcp \\\"desk\\\"\\\\1:4001: lost\\n\\u0001\""), std::string::npos) << json;
    // The amount is a string, so a reader gets the decimals as written and not a floating-point
    // number.
    EXPECT_NE(json.find("\"cost_today\":[{\"currency\":\"EUR\",\"amount\":\"1.95\"}]"), std::string::npos) << json;
    EXPECT_NE(json.find("\"last_report_at\":null"), std::string::npos) << json;
}

// Scripts read the document as one line, its members in this order.
TEST(StationStatus, JsonIsOneLineWithItsMembersInOrder) {
    StationStatus status;
    status.hostRunning = status.driverRunning = true;
    status.link = "answering";
    status.linkSince = "2026-03-14 10:00:01";
    status.hostPid = 4242;
    status.startedAt = "2026-03-14 10:00:00";
    status.updatedAt = "2026-03-14 10:05:00";
    status.lastReportAt = "2026-03-14 10:04:59";
    status.today = "2026-03-14";
    status.callsToday = 3;
    status.pulsesToday = 12;
    status.costToday = {{"EUR", 3000000}, {"USD", 250000}};
    status.wakeUpsToday = 1;
    status.ordersDoneToday = 2;
    status.ordersWaiting = 1;
    status.ordersFailed = 4;
    // The whole text is compared, so a renamed, moved or added member fails here. Failed orders
    // appear twice, for today (left at 0) and in total (4), and the single line feed comes last.
    EXPECT_EQ(StatusJson(status),
              "{\"host_running\":true,\"driver_running\":true,\"link\":\"answering\","
              "\"link_since\":\"2026-03-14 10:00:01\",\"link_detail\":\"\",\"host_pid\":4242,"
              "\"started_at\":\"2026-03-14 10:00:00\",\"updated_at\":\"2026-03-14 10:05:00\","
              "\"last_report_at\":\"2026-03-14 10:04:59\",\"today\":\"2026-03-14\",\"calls_today\":3,"
              "\"pulses_today\":12,\"cost_today\":[{\"currency\":\"EUR\",\"amount\":\"3.00\"},"
              "{\"currency\":\"USD\",\"amount\":\"0.25\"}],\"wake_up_reports_today\":1,"
              "\"orders_done_today\":2,\"orders_failed_today\":0,\"orders_waiting\":1,\"orders_failed\":4,"
              "\"central\":null}\n");

    // Nothing known yet is null; a byte that is not UTF-8 in the link's
    // words (a device named so) leaves the document valid.
    StationStatus unknown;
    // The byte 0xFF cannot occur in UTF-8. It comes out as U+FFFD, the replacement character,
    // whose bytes are EF BF BD.
    unknown.linkDetail = "serial /dev/tty\xff";
    const std::string json = StatusJson(unknown);
    // A total with no currencies is an empty list and not null, so a reader can loop over it
    // without a check.
    for (const char* part : {"\"link_since\":null", "\"host_pid\":null", "\"started_at\":null", "\"updated_at\":null",
                             "\"cost_today\":[]", "\"link_detail\":\"serial /dev/tty\xEF\xBF\xBD\""})
        EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
}

TEST(StationOptions, SubcommandsTakeTheirOptions) {
    Command c;
    std::string error;
    ASSERT_TRUE(ParseArguments({"queue", "class", "102", "31", "--database", "h.db"}, c, error)) << error;
    EXPECT_EQ(c.mode, Mode::kQueue);
    // The words of the order are joined with single spaces into one line, in the form the order
    // files use.
    EXPECT_EQ(c.queue.order, "class 102 31");
    EXPECT_EQ(c.queue.database, "h.db");
    ASSERT_TRUE(ParseArguments({"status", "--json"}, c, error)) << error;
    EXPECT_TRUE(c.status.json);
    ASSERT_TRUE(ParseArguments({"bill", "--extension", "101", "--from", "2026-03-01", "--to", "2026-03-31", "--csv"}, c,
                               error))
        << error;
    EXPECT_EQ(c.bill.extension, "101");
    EXPECT_TRUE(c.bill.csv);
    // Without a subcommand the options belong to the run settings. The command is split at blanks,
    // and the two spaces before "down" give no empty word.
    ASSERT_TRUE(ParseArguments({"--on-link-down", "/usr/bin/logger -t pbx  down", "--pulse-price", "0.5"}, c, error));
    EXPECT_EQ(c.run.onLinkDown, (std::vector<std::string>{"/usr/bin/logger", "-t", "pbx", "down"}));
    // The price is kept in millionths; value_or lets an unset price fail the comparison instead of
    // throwing.
    EXPECT_EQ(c.run.session.pulsePriceMicros.value_or(0), 500000);
    EXPECT_EQ(c.run.session.currency, "EUR");

    // Messages are compared in full, so rewording one means changing it here too. A command made
    // of blanks alone counts as none.
    for (const auto& [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"backup"}, "backup needs --output FILE"},
             {{"status", "--csv"}, "unknown status option '--csv' (see --help)"},
             {{"queue", "wake", "101", "07:30", "--json"}, "unknown queue option '--json' (see --help)"},
             {{"--on-link-up", "  "}, "--on-link-up needs a command"},
             {{"--config"}, "--config needs a value"}}) {
        EXPECT_FALSE(ParseArguments(args, c, error));
        EXPECT_EQ(error, message);
    }
}

// Lines that are each good but conflict together (found by fuzzing).
TEST(StationOptions, SettingsThatConflictNameTheFile) {
    const std::string config = ::testing::TempDir() + "pbxlink-host-two-links.conf";
    // The unnamed stream is closed at the end of this statement, so the file is complete before it
    // is parsed.
    std::ofstream(config) << "serial = /dev/ttyS0\ntcp = 10.0.0.5:4001\n";
    Command c;
    std::string error;
    EXPECT_FALSE(ParseArguments({"--config", config}, c, error));
    // The message names the options as on the command line, so the added file name is what tells
    // the user where the clash comes from.
    EXPECT_EQ(error, "choose one link: --simulate, --serial or --tcp (with the settings of " + config + ")");
    // A link on the command line replaces the file's.
    EXPECT_TRUE(ParseArguments({"--config", config, "--simulate"}, c, error)) << error;
    std::remove(config.c_str());
}

// The units in the tree start the program with options it takes; the
// instance unit reads the settings named after its instance.
TEST(StationOptions, TheServiceUnitStartsAValidCommandLine) {
    for (const char* name : {"pbxlink-host.service", "pbxlink-host@.service"}) {
        std::ifstream unit(std::string(PBXLINK_SOURCE_DIR "/packaging/systemd/") + name);
        ASSERT_TRUE(unit) << name;
        std::string line, exec;
        // Keeps the text after "ExecStart=", which is 10 characters long; if there were several
        // such lines, the last would count.
        while (std::getline(unit, line))
            if (line.rfind("ExecStart=", 0) == 0) exec = line.substr(10);
        const auto words = SplitProgramLine(exec);
        // Must stop the test here: the program name and the arguments after it are taken from this
        // list below.
        ASSERT_GE(words.size(), 2u) << name;
        EXPECT_EQ(words[0], "/usr/bin/pbxlink-host");
        const std::string config = ::testing::TempDir() + "pbxlink-host-unit.conf";
        // Stands in for the file under /etc, so the result does not depend on the machine running
        // the test.
        std::ofstream(config) << "serial = /dev/ttyUSB0\nexchange-type = CIL2\ndatabase = /var/lib/pbxlink/hotel.db\n";
        std::vector<std::string> args(words.begin() + 1, words.end());
        // The unit is read as plain text, so %i, which systemd replaces with the instance name, is
        // still there to be matched.
        const std::string settings = std::string(name) == "pbxlink-host.service" ? "/etc/pbxlink/pbxlink-host.conf"
                                                                                 : "/etc/pbxlink/%i.conf";
        int replaced = 0;
        for (auto& a : args)
            if (a == settings) {
                a = config;
                ++replaced;
            }
        // Exactly one argument must be the settings path. With none replaced, the parser would be
        // given the path under /etc instead.
        EXPECT_EQ(replaced, 1) << name << ": " << exec;
        Command c;
        std::string error;
        ASSERT_TRUE(ParseArguments(args, c, error)) << error;
        EXPECT_EQ(c.mode, Mode::kRun);
        // The serial link and the database come from the temporary file, which shows that the
        // unit's option really loads it.
        EXPECT_EQ(c.run.link, LinkKind::kSerial);
        EXPECT_EQ(c.run.database, "/var/lib/pbxlink/hotel.db");
        std::remove(config.c_str());
    }
}

// A line is checked alone for its value; the rules across options hold for
// the file and the command line together.
TEST(StationOptions, ASettingsFileGivesTheDeskItsAddressAndToken) {
    const std::string config = ::testing::TempDir() + "pbxlink-host-desk.conf";
    Command c;
    std::string error;
    std::ofstream(config) << "http = 0.0.0.0:8080\nhttp-token-file = /etc/pbxlink/desk-token\n";
    ASSERT_TRUE(ParseArguments({"run", "--config", config}, c, error)) << error;
    EXPECT_EQ(c.run.http.address, "0.0.0.0");
    EXPECT_EQ(c.run.http.tokenFile, "/etc/pbxlink/desk-token");

    // Opening the file again empties it, so the token line is gone and only the address is left.
    std::ofstream(config) << "http = 0.0.0.0:8080\n";
    // A fresh Command, so the token file parsed before cannot satisfy the check.
    Command open;
    EXPECT_FALSE(ParseArguments({"run", "--config", config}, open, error));
    EXPECT_EQ(error, "--http 0.0.0.0 is reachable from other machines: give --http-token-file FILE, or listen on "
                     "127.0.0.1 (with the settings of " + config + ")");
    // The reverse case: a token file with no address to serve on is refused as well.
    std::ofstream(config) << "http-token-file = /etc/pbxlink/desk-token\n";
    Command tokenAlone;
    EXPECT_FALSE(ParseArguments({"run", "--config", config}, tokenAlone, error));
    EXPECT_EQ(error, "--http-token-file needs --http ADDRESS:PORT (with the settings of " + config + ")");
    std::remove(config.c_str());
}

// The commented settings file the station's package puts in /etc: every
// example in it is commented out, so it reads as the service's database and
// no line, and each example, uncommented, is an option the host takes.
TEST(StationOptions, TheShippedSettingsFileReadsAndItsExamplesAreOptions) {
    const std::string shipped = PBXLINK_SOURCE_DIR "/packaging/debian/pbxlink-station/pbxlink-host.conf";
    Command c;
    std::string error;
    ASSERT_TRUE(ParseArguments({"run", "--config", shipped}, c, error)) << error;
    // With no link named, the host falls back to the simulated one.
    EXPECT_EQ(c.run.link, LinkKind::kSimulate);
    EXPECT_EQ(c.run.database, "/var/lib/pbxlink/hotel.db");

    std::ifstream in(shipped);
    ASSERT_TRUE(in);
    std::string line;
    int examples = 0;
    while (std::getline(in, line)) {
        // An example has its name directly after the '#' and contains " = "; a '#' followed by a
        // space is prose. New examples in the shipped file must keep this form or they are skipped
        // without notice.
        if (line.size() < 2 || line[0] != '#' || line[1] == ' ' || line.find(" = ") == std::string::npos) continue;
        ++examples;
        const std::string config = ::testing::TempDir() + "pbxlink-host-example.conf";
        // The token goes with an address to serve on.
        const bool token = line.rfind("#http-token-file", 0) == 0;
        // Each example gets a file of its own, without its '#'. They are tried one at a time
        // because together they could conflict, as two links do.
        std::ofstream(config) << (token ? "http = 127.0.0.1:8080\n" : "") << line.substr(1) << "\n";
        Command one;
        // Checked without stopping, so one run names each example that is refused.
        EXPECT_TRUE(ParseArguments({"run", "--config", config}, one, error)) << line << ": " << error;
        std::remove(config.c_str());
    }
    // Guards the filter above: if the file's style changed and hardly any line matched, the loop
    // would check next to nothing and still pass.
    EXPECT_GE(examples, 10);
}

}  // namespace
}  // namespace pbxhost
