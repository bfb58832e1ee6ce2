#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/run_state.h"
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
        host.RunKeepingState();
        EXPECT_EQ(host.state.exchangeVariant, c.variant) << "'" << c.name << "'";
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
    EXPECT_EQ(host.RunKeepingState(), 0);
    EXPECT_EQ(host.state.exchangeVariant, 4);

    host.state.exchangeVariant = pbx::kCil2;
    host.host.GetExchangeType = WriteNothing;
    host.stopAfterChecks = 0;
    EXPECT_EQ(host.RunKeepingState(), 0);
    EXPECT_EQ(host.state.exchangeVariant, 4);
}

TEST_F(Cycle, RunResetsTheRunStateAndStartsTheRecordEmpty) {
    host.state.sequenceNumber = 77;
    host.state.lastTraceDirection = 1;
    host.state.traceFailureLogged = true;
    platform.SetClock(2024, 3, 15, 9, 5, 0);
    CommandRecord seen;
    host.getNextCommand = [&](CommandRecord& record) {
        seen = record;
        return 1;  // ends the run
    };
    EXPECT_EQ(host.RunKeepingState(), 0);
    EXPECT_EQ(host.state.sequenceNumber, 1);
    EXPECT_EQ(host.state.lastTraceDirection, 0);
    EXPECT_FALSE(host.state.traceFailureLogged);
    EXPECT_EQ(double{host.state.lastTraceTime.days}, pbx::MakeDateTime(2024, 3, 15, 9, 5, 0).days);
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
        // The first answer after the link was reported down reports it up,
        // whatever the count; later answers go by the count again.
        {seven + "A", {"silence", "state 1", "state 0"}},
        {seven + "UA", {"silence", "state 1", "state 0"}},
        {seven + seven + "A", {"silence", "state 1", "silence", "state 1", "state 0"}},
        {seven + "AA", {"silence", "state 1", "state 0"}},
        {seven + "AUA", {"silence", "state 1", "state 0", "state 0"}},
        {seven + "FA", {"silence", "state 1", "state 0"}},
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

namespace {

// A class command ("63") for extension 101, placed as a host places it.
void PlaceClassCommand(CommandRecord& record) {
    record.commandCode = "63";
    record.extension = "101";
    record.classCode = "31";
    record.attemptCount = 0;
    record.pending = 1;
}

TEST_F(Cycle, PositiveGetNextCommandEndsTheRunAfterOneMoreStopCheck) {
    host.getNextCommand = [](CommandRecord&) { return 1; };
    EXPECT_EQ(host.Run(), 0);
    EXPECT_EQ(host.events, (std::vector<std::string>{"type", "stop? 0", "next", "stop? 0"}));
}

TEST_F(Cycle, CommandsReadyOneAfterAnotherGoOutBeforeTheNextPoll) {
    int placed = 0;
    host.getNextCommand = [&](CommandRecord& record) {
        if (placed == 3) return -1;
        ++placed;
        PlaceClassCommand(record);
        return 0;
    };
    for (int i = 0; i < 3; ++i) host.QueueBytes({0x06, 0x06});  // ENQ and frame acknowledged
    host.reads.push_back(pbxtest::kReadStop);                    // the first poll ends the run
    EXPECT_EQ(host.Run(), 0);
    // The poll byte 'T' (54) comes only after the pass that found nothing.
    EXPECT_EQ(host.EventsWith({"next", "done", "write 54"}),
              (std::vector<std::string>{"next", "done", "next", "done", "next", "done", "next", "write 54"}));
}

// A command pass that deals with a command resets the silence count, and
// after the silence line it reports the link up.
TEST(SilenceRule, CommandPassAfterSilentPollsResetsTheCount) {
    struct Case {
        const char* what;
        int silentPolls;
        std::vector<int> commandAnswers;
        std::vector<int> after;
        std::vector<std::string> events;
    };
    const std::vector<int> sixSilent(6, pbxtest::kNoByte);
    const Case cases[] = {
        // ENQ refused, so the command is not acknowledged; six more polls bring no silence line yet.
        {"unacknowledged after three", 3, {0x15}, sixSilent, {"state 0"}},
        // The command goes through; the poll after it is answered and brings no second report.
        {"acknowledged after the silence line", 7, {0x06, 0x06}, {'T'},
         {std::string("log ") + pbx::text::kExchangeSilent, "state 1", "done", "state 0"}},
    };
    for (const Case& c : cases) {
        VirtualPlatform platform;
        FakeHost host(&platform);
        bool sent = false;
        host.getNextCommand = [&](CommandRecord& record) {
            if (host.readCalls < c.silentPolls || sent) return -1;
            sent = true;
            PlaceClassCommand(record);
            return 0;
        };
        for (int i = 0; i < c.silentPolls; ++i) host.reads.push_back(pbxtest::kNoByte);
        host.reads.insert(host.reads.end(), c.commandAnswers.begin(), c.commandAnswers.end());
        host.reads.insert(host.reads.end(), c.after.begin(), c.after.end());
        host.reads.push_back(pbxtest::kReadStop);
        EXPECT_EQ(host.Run(), 0) << c.what;
        EXPECT_EQ(host.EventsWith({"state", "log Istek", "done"}), c.events) << c.what;
    }
}

TEST_F(Cycle, RefusedReportThenStopEndsWithoutAnotherCheck) {
    // A charged call record: 3 pulses, call type a.
    const std::string payload = "240315 1405 101  00230 0003" + std::string(6, ' ') + "021" + std::string(21, ' ') + " a";
    host.QueueReport("00" + std::string(5, '0') + payload);
    host.reportCallResult = [](const pbxtest::ReportedCall&) { return 1; };
    // Checks: before the loop, after GetNextCommand, after the poll, after the refusal.
    int checks = 0;
    host.shouldStop = [&] { return ++checks >= 4 ? 1 : 0; };
    EXPECT_EQ(host.Run(), 0);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(checks, 4);
    EXPECT_EQ(platform.LiveBlocks(), 0);
}

}  // namespace
