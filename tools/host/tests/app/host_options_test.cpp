#include <gtest/gtest.h>

#include "app/host_options.h"

namespace pbxhost {
namespace {

Command Parse(const std::vector<std::string>& args) {
    Command command;
    std::string error;
    EXPECT_TRUE(ParseArguments(args, command, error)) << error;
    return command;
}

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
    EXPECT_FALSE(c.run.library.empty());
}

TEST(HostOptions, EverySettingHasAnOption) {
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
    EXPECT_EQ(c.run.session.retryInterval, 0);
    EXPECT_TRUE(c.run.session.traceEnabled);
    EXPECT_EQ(c.run.session.readTimeoutMs, 300);
    EXPECT_EQ(c.run.library, "/opt/x.so");
    EXPECT_EQ(c.run.database, "a.db");
    EXPECT_EQ(c.run.commandFiles, (std::vector<std::string>{"c.txt", "-"}));
    EXPECT_EQ(c.run.durationSeconds, 30);

    const Command t = Parse({"--tcp", "192.168.1.20:4001", "--retry-first", "100", "--retry-longest", "2000"});
    EXPECT_EQ(t.run.link, LinkKind::kTcp);
    EXPECT_EQ(t.run.tcp.host, "192.168.1.20");
    EXPECT_EQ(t.run.tcp.port, "4001");
    EXPECT_EQ(t.run.tcp.firstRetryMs, 100);
    EXPECT_EQ(t.run.tcp.longestRetryMs, 2000);
    EXPECT_EQ(Parse({"--tcp", "[::1]:23"}).run.tcp.host, "::1");
}

TEST(HostOptions, BadValuesAreNamed) {
    EXPECT_EQ(ErrorOf({"--baud", "9601"}),
              "--baud: 9601 is not one of 300 600 1200 2400 4800 9600 19200 38400 57600 115200 230400");
    EXPECT_EQ(ErrorOf({"--data-bits", "9"}), "--data-bits takes a whole number from 5 to 8, not '9'");
    EXPECT_EQ(ErrorOf({"--parity", "mark"}), "--parity is none, even or odd, not 'mark'");
    EXPECT_EQ(ErrorOf({"--retry-interval", "-1"}), "--retry-interval takes a whole number from 0 to 2147483647, not '-1'");
    EXPECT_EQ(ErrorOf({"--read-timeout", "10x"}), "--read-timeout takes a whole number from 1 to 600000, not '10x'");
    EXPECT_EQ(ErrorOf({"--tcp", "host"}), "expected HOST:PORT, not 'host'");
    EXPECT_EQ(ErrorOf({"--tcp", "host:70000"}), "expected HOST:PORT with a port from 1 to 65535, not 'host:70000'");
    EXPECT_EQ(ErrorOf({"--serial", "/dev/ttyS0", "--tcp", "a:1"}), "choose one link: --simulate, --serial or --tcp");
    EXPECT_EQ(ErrorOf({"--database"}), "--database needs a value");
    EXPECT_EQ(ErrorOf({"--bogus"}), "unknown option '--bogus' (see --help)");
}

TEST(HostOptions, ExportTakesAPeriodAndAnExtension) {
    const Command c = Parse({"export", "--database", "h.db", "--from", "2024-03-01", "--to", "2024-03-31",
                             "--extension", "101", "--output", "m.csv"});
    EXPECT_EQ(c.mode, Mode::kExport);
    EXPECT_EQ(c.exportOptions.database, "h.db");
    EXPECT_EQ(c.exportOptions.filter.from.value_or(""), "2024-03-01");
    EXPECT_EQ(c.exportOptions.filter.to.value_or(""), "2024-03-31");
    EXPECT_EQ(c.exportOptions.filter.extension.value_or(""), "101");
    EXPECT_EQ(c.exportOptions.output, "m.csv");

    const struct {
        const char* month;
        const char* last;
    } months[] = {{"2024-02", "2024-02-29"}, {"2023-02", "2023-02-28"}, {"2024-04", "2024-04-30"}, {"2024-12", "2024-12-31"}};
    for (const auto& m : months) {
        const Command e = Parse({"export", "--month", m.month});
        EXPECT_EQ(e.exportOptions.filter.from.value_or(""), std::string(m.month) + "-01");
        EXPECT_EQ(e.exportOptions.filter.to.value_or(""), m.last);
    }
    EXPECT_EQ(ErrorOf({"export", "--from", "15.03.2024"}), "--from takes a date YYYY-MM-DD, not '15.03.2024'");
    EXPECT_EQ(ErrorOf({"export", "--month", "2024-13"}), "--month takes YYYY-MM, not '2024-13'");
    EXPECT_EQ(ErrorOf({"export", "--from", "2024-03-02", "--to", "2024-03-01"}), "the period ends before it starts");
    EXPECT_EQ(Parse({"export", "--help"}).mode, Mode::kHelp);
}

}  // namespace
}  // namespace pbxhost
