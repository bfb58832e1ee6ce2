#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/module_state.h"
#include "common/texts.h"
#include "driver/cycle.h"
#include "support/fake_host.h"

namespace {

using pbxtest::FakeHost;
using pbxtest::VirtualPlatform;

class Cycle : public ::testing::Test {
protected:
    VirtualPlatform platform;
    FakeHost host{&platform};
};

TEST_F(Cycle, HostStoppingFromTheStartGetsOnlyTheExchangeTypeQuestion) {
    host.stopAfterChecks = 0;
    EXPECT_EQ(host.Run(), 0);
    EXPECT_EQ(host.events, (std::vector<std::string>{"type", "stop? 1"}));
}

TEST(ExchangeVariant, WholeNameComparedIgnoringAsciiCase) {
    struct Case {
        const char* name;
        int32_t variant;
    };
    const Case cases[] = {{"HOTELCIL", 1}, {"hotelcil", 1}, {"CIL2", 2}, {"cil2", 2}, {"Cil3", 3},
                          {"CIL4", 4},     {" CIL2", 4},    {"CIL2 ", 4}, {"", 4},   {"HOTELCIL2", 4}};
    for (const Case& c : cases) {
        VirtualPlatform platform;
        FakeHost host(&platform);
        host.exchangeType = c.name;
        host.stopAfterChecks = 0;
        host.Run();
        EXPECT_EQ(pbx::State().exchangeVariant, c.variant) << "'" << c.name << "'";
    }
}

int32_t PBX_CALL FillWithoutTerminator(void*, char* buffer, int32_t size) {
    std::memset(buffer, 'C', static_cast<size_t>(size));
    return 0;
}

int32_t PBX_CALL WriteNothing(void*, char*, int32_t) { return 0; }

TEST_F(Cycle, ExchangeTypeBufferIsClearedAndReadWithinItsSize) {
    host.stopAfterChecks = 0;
    host.host.GetExchangeType = FillWithoutTerminator;
    EXPECT_EQ(host.Run(), 0);
    EXPECT_EQ(pbx::State().exchangeVariant, 4);

    pbx::State().exchangeVariant = pbx::kCil2;
    host.host.GetExchangeType = WriteNothing;
    host.stopAfterChecks = 0;
    EXPECT_EQ(host.Run(), 0);
    EXPECT_EQ(pbx::State().exchangeVariant, 4);
}

TEST_F(Cycle, RunResetsTheModuleStateAndStartsTheRecordEmpty) {
    pbx::State().sequenceNumber = 77;
    pbx::State().lastTraceDirection = 1;
    pbx::State().traceFailureLogged = true;
    platform.SetClock(2024, 3, 15, 9, 5, 0);
    CommandRecord seen;
    host.getNextCommand = [&](CommandRecord& record) {
        seen = record;
        return 1;  // ends the run
    };
    EXPECT_EQ(host.Run(), 0);
    EXPECT_EQ(pbx::State().sequenceNumber, 1);
    EXPECT_EQ(pbx::State().lastTraceDirection, 0);
    EXPECT_FALSE(pbx::State().traceFailureLogged);
    EXPECT_EQ(double{pbx::State().lastTraceTime.days}, pbx::MakeDateTime(2024, 3, 15, 9, 5, 0).days);
    ASSERT_EQ(host.getNextCommandCalls, 1);
    EXPECT_EQ(seen.pending, 0);
    for (const char* text : {seen.commandCode, seen.extension, seen.hostText16, seen.classCode, seen.hostText32,
                             seen.hostText84}) {
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "");
    }
    for (const PbxDateTime& value : {seen.hostDateTime36, seen.wakeUpTime, seen.lastAttemptTime}) {
        EXPECT_EQ(double{value.days}, 0.0);
        EXPECT_EQ(value.status, 0);
    }
}

// Each letter is one poll: A answered ('T'), U unanswered (no byte), F faulty (0x06).
// The run ends with a poll whose read asks to stop.
std::vector<std::string> SilenceEvents(const std::string& polls) {
    VirtualPlatform platform;
    FakeHost host(&platform);
    for (char poll : polls) host.reads.push_back(poll == 'A' ? 'T' : poll == 'F' ? 0x06 : pbxtest::kNoByte);
    host.reads.push_back(pbxtest::kReadStop);
    EXPECT_EQ(host.Run(), 0);
    std::vector<std::string> result;
    for (const std::string& e : host.EventsWith({"state", "log"}))
        result.push_back(e == std::string("log ") + pbx::text::kExchangeSilent ? "silence" : e);
    return result;
}

TEST(SilenceRule, LineAndLinkStateComeOnTheSeventhUnansweredPoll) {
    struct Case {
        std::string polls;
        std::vector<std::string> events;
    };
    const std::string seven(7, 'U');
    const Case cases[] = {
        {"UUUUUUA", {"state 0"}},
        {"UUUUUU", {}},
        {seven, {"silence", "state 1"}},
        {seven + seven, {"silence", "state 1", "silence", "state 1"}},
        {seven + "A", {"silence", "state 1"}},
        {seven + "UA", {"silence", "state 1", "state 0"}},
        {"UFUFUFUFUFUFU", {"silence", "state 1"}},
        {"UUUAUUUUUUU", {"state 0", "silence", "state 1"}},
        {"A", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SilenceEvents(c.polls), c.events) << c.polls;
}

TEST(SilenceRule, SilenceLineCarriesTheClockOfItsEvent) {
    VirtualPlatform platform;
    FakeHost host(&platform);
    for (int i = 0; i < 7; ++i) host.reads.push_back(pbxtest::kNoByte);
    host.reads.push_back(pbxtest::kReadStop);
    host.Run();
    ASSERT_EQ(host.logs.size(), 1u);
    // Seven polls, each after its 500 ms pause.
    const pbx::DateTime expected = pbx::MakeDateTime(2024, 3, 15, 14, 3, 10);
    EXPECT_EQ(double{host.logs[0].time.days}, expected.days);
}

}  // namespace
