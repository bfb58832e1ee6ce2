/*
 * Checks that a command line is turned into settings for the simulated exchange and for where it
 * is served, or into an error text. ParseCommandLine reports failure through the error field, so
 * an empty error is what marks a result as usable. The refusals cover single bad values, options
 * that exclude one another, and seeds out of range.
 */
#include "sim_options.h"

#include <gtest/gtest.h>

using namespace pbxsim;

namespace {

TEST(SimOptions, SettingsFromTheCommandLine) {
    // Lists are given with commas, as for --extensions, while --report and --fault are repeated. A
    // fault reads name=rate:limit.
    const ParsedCommandLine p = ParseCommandLine({"--tcp", "4001", "--exchange-type", "CIL2", "--extensions", "11,12",
                                                  "--calls", "2", "--fault", "bad-bcc=0.25:3", "--fault", "silence",
                                                  "--wakeup-codes", "41,42", "--report", "31", "--report", "50"});
    ASSERT_EQ(p.error, "");
    EXPECT_TRUE(p.serve.tcp);
    EXPECT_EQ(p.serve.port, 4001);
    // Not given on the command line: loopback is the default.
    EXPECT_EQ(p.serve.bind, "127.0.0.1");
    EXPECT_EQ(p.settings.exchangeType, "CIL2");
    EXPECT_EQ(p.settings.extensions, (std::vector<std::string>{"11", "12"}));
    EXPECT_EQ(p.settings.callsAtStart, 2);
    EXPECT_DOUBLE_EQ(p.settings.faults[FaultKind::kWrongBcc].rate, 0.25);
    EXPECT_EQ(p.settings.faults[FaultKind::kWrongBcc].limit, 3);
    // A fault named without numbers gets rate 1.0 and limit -1.
    EXPECT_DOUBLE_EQ(p.settings.faults[FaultKind::kSilence].rate, 1.0);
    EXPECT_EQ(p.settings.faults[FaultKind::kSilence].limit, -1);
    EXPECT_EQ(p.settings.wakeUpCodes, (std::vector<std::string>{"41", "42"}));
    EXPECT_EQ(p.serve.reportCodes, (std::vector<std::string>{"31", "50"}));
}

TEST(SimOptions, BadInputIsRefusedWithAReason) {
    // Among these are a port above 65535, an option without its value, a rate above 1 and a limit
    // that is no number.
    const std::vector<std::vector<std::string>> lines = {
        {"--tcp", "70000"},          {"--tcp"},
        {"--fault", "gremlins"},     {"--fault", "bad-bcc=2"},
        {"--fault", "noise=0.5:x"},  {"--calls", "-1"},
        {"--wakeup-codes", "43"},    {"--extensions", "12345"},
        {"--report", "1"},           {"--frobnicate"},
    };
    for (const std::vector<std::string>& line : lines) {
        const ParsedCommandLine p = ParseCommandLine(line);
        EXPECT_FALSE(p.error.empty()) << line[0] << (line.size() > 1 ? " " + line[1] : "");
    }
}

// Two places to serve, or one given twice, cannot both be meant.
TEST(SimOptions, ConflictingOptionsAreRefused) {
    // Both orders are tried, so the check cannot depend on which option comes first.
    const std::vector<std::vector<std::string>> lines = {
        {"--pty", "--tcp", "0"}, {"--tcp", "0", "--pty"}, {"--tcp", "4001", "--tcp", "4002"}, {"--pty", "--pty"}};
    for (const std::vector<std::string>& line : lines) {
        const ParsedCommandLine p = ParseCommandLine(line);
        EXPECT_NE(p.error.find("only one of --pty and --tcp"), std::string::npos) << p.error;
    }
}

TEST(SimOptions, AReplayTakesNoOptionOfTheSimulatedExchange) {
    // Where to serve and --quiet still go with a replay; the options below, which shape the
    // simulated exchange, do not.
    const ParsedCommandLine good = ParseCommandLine({"--tcp", "0", "--replay", "a.TXT", "--replay", "b.TXT", "--quiet"});
    EXPECT_EQ(good.error, "");
    EXPECT_EQ(good.serve.replayFiles, (std::vector<std::string>{"a.TXT", "b.TXT"}));
    const std::vector<std::pair<std::string, std::string>> shaping = {
        {"--calls", "1"}, {"--fault", "noise"}, {"--script", "s.txt"}};
    for (const auto& option : shaping) {
        const ParsedCommandLine p = ParseCommandLine({"--replay", "a.TXT", option.first, option.second});
        EXPECT_EQ(p.error, "--replay plays the exchange of a trace; " + option.first + " has no place beside it");
    }
}

TEST(SimOptions, SeedsOutOfRangeSayTheRange) {
    // The upper end is the largest signed 64-bit number.
    for (const char* option : {"--fault-seed", "--seed"}) {
        const ParsedCommandLine p = ParseCommandLine({option, "-5"});
        EXPECT_EQ(p.error, std::string(option) + " needs a whole number from 0 to 9223372036854775807");
    }
}

}  // namespace
