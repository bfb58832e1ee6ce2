#include "sim_options.h"

#include <gtest/gtest.h>

using namespace pbxsim;

namespace {

TEST(SimOptions, SettingsFromTheCommandLine) {
    const ParsedCommandLine p = ParseCommandLine({"--tcp", "4001", "--exchange-type", "CIL2", "--extensions", "11,12",
                                                  "--calls", "2", "--fault", "bad-bcc=0.25:3", "--fault", "silence",
                                                  "--wakeup-codes", "41,42", "--report", "31", "--report", "50"});
    ASSERT_EQ(p.error, "");
    EXPECT_TRUE(p.serve.tcp);
    EXPECT_EQ(p.serve.port, 4001);
    EXPECT_EQ(p.serve.bind, "127.0.0.1");
    EXPECT_EQ(p.settings.exchangeType, "CIL2");
    EXPECT_EQ(p.settings.extensions, (std::vector<std::string>{"11", "12"}));
    EXPECT_EQ(p.settings.callsAtStart, 2);
    EXPECT_DOUBLE_EQ(p.settings.faults[FaultKind::kWrongBcc].rate, 0.25);
    EXPECT_EQ(p.settings.faults[FaultKind::kWrongBcc].limit, 3);
    EXPECT_DOUBLE_EQ(p.settings.faults[FaultKind::kSilence].rate, 1.0);
    EXPECT_EQ(p.settings.faults[FaultKind::kSilence].limit, -1);
    EXPECT_EQ(p.settings.wakeUpCodes, (std::vector<std::string>{"41", "42"}));
    EXPECT_EQ(p.serve.reportCodes, (std::vector<std::string>{"31", "50"}));
}

TEST(SimOptions, BadInputIsRefusedWithAReason) {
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

}  // namespace
