/*
 * Calls pbx::DispatchReport directly on hand-built messages and checks what the fake host
 * recorded: log lines, pauses, written bytes, reported calls and wake-ups. Each test gets its own
 * virtual clock and fake host from the fixture, so a test that dispatches several reports clears
 * the recorded lists itself where it compares them afresh. The return value is checked as well: 0
 * lets the run go on, -1 ends it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/date_time.h"
#include "common/run_state.h"
#include "reports/dispatch.h"
#include "report_payloads.h"
#include "support/fake_host.h"
#include "support/virtual_platform.h"

namespace {

using pbxtest::FakeHost;
using pbxtest::VirtualPlatform;
using reportstest::ExpectSameTime;

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        platform.SetClock(2024, 3, 15, 9, 0, 0);
        fake.state.exchangeVariant = pbx::kOtherExchange;
    }

    // Takes the payload by value because Message points into a string it can modify and makes no
    // copy; the parameter lives until DispatchReport has returned.
    int32_t Dispatch_(const char* code, std::string payload) {
        pbx::InboundMessage message = reportstest::Message(code, payload);
        return pbx::DispatchReport(fake.Context(), message);
    }

    VirtualPlatform platform;
    // Declared after platform, whose address it takes, so it is built second and destroyed first.
    FakeHost fake{&platform};
};

TEST_F(Dispatch, InformingCodesAreLoggedThenAcknowledgedOnceMore) {
    struct Case {
        const char* code;
        std::string line;
    };
    // The literals are split after \x9E because a hex escape swallows every hex digit that
    // follows, and the next letter is an "a".
    const Case cases[] = {
        {"43", "Primljena je potvrda zabrane vanjske linije"},
        {"44", "Primljena je potvrda dozvole vanjske linije"},
        {"10", "Primljena je nepodr\x9E" "ana komanda (10)"},
        {"20", "Primljena je nepodr\x9E" "ana komanda (20)"},
        {"30", "Primljena je nepodr\x9E" "ana komanda (30)"},
        {"31", "Primljena je nepodr\x9E" "ana komanda (31)"},
        {"32", "Primljena je nepodr\x9E" "ana komanda (32)"},
        {"45", "Primljena je nepodr\x9E" "ana komanda (45)"},
        {"51", "Primljena je nepodr\x9E" "ana komanda (51)"},
        {"52", "Primljena je nepodr\x9E" "ana komanda (52)"},
    };
    for (const Case& c : cases) {
        fake.events.clear();
        fake.logs.clear();
        // Taken before the call, since the line is logged ahead of the 100 ms pause and must carry
        // the time from before it.
        const PbxDateTime begun = platform.Now();
        EXPECT_EQ(Dispatch_(c.code, std::string(91, '0')), 0);
        EXPECT_EQ(fake.events, (std::vector<std::string>{"log " + c.line, "sleep 100", "write 06"})) << c.code;
        ASSERT_EQ(fake.logs.size(), 1u);
        ExpectSameTime(fake.logs[0].time, begun);
        // Moves the clock on, so a time left over from the previous case could not match.
        platform.Advance(1000);
    }
}

TEST_F(Dispatch, CodeFiftyIsTakenInSilently) {
    EXPECT_EQ(Dispatch_("50", std::string(80, '9')), 0);
    EXPECT_TRUE(fake.events.empty());
}

TEST_F(Dispatch, DecoderCodesReachTheirDecoderWithoutAFurtherAck) {
    EXPECT_EQ(Dispatch_("00", reportstest::CallFields{}.Payload()), 0);
    for (const char* code : {"40", "41", "42"}) EXPECT_EQ(Dispatch_(code, reportstest::WakeUpFields{}.Payload()), 0);
    // "write" and "sleep" are in the filter to show their absence: no second ACK follows a
    // decoder.
    EXPECT_EQ(fake.EventsWith({"call", "wakeup", "write", "sleep"}),
              (std::vector<std::string>{"call", "wakeup", "wakeup", "wakeup"}));
    ASSERT_EQ(fake.wakeUps.size(), 3u);
    EXPECT_EQ(fake.wakeUps[1].code, "41");
}

TEST_F(Dispatch, DecoderAskingToEndIsPassedOn) {
    fake.reportCallResult = [](const pbxtest::ReportedCall&) { return 1; };
    fake.reportWakeUpResult = [](const pbxtest::ReportedWakeUp&) { return 1; };
    // With 0 the very first ShouldStop says stop, so both refusals below turn into -1.
    fake.stopAfterChecks = 0;
    EXPECT_EQ(Dispatch_("00", reportstest::CallFields{}.Payload()), -1);
    EXPECT_EQ(Dispatch_("42", reportstest::WakeUpFields{}.Payload()), -1);
    EXPECT_EQ(fake.EventsWith({"call", "wakeup", "stop?", "write", "sleep"}),
              (std::vector<std::string>{"call", "stop? 1", "wakeup", "stop? 1"}));
    EXPECT_EQ(fake.logs.size(), 2u);  // the decoders' own lines only
}

TEST_F(Dispatch, FailedSecondAckIsLoggedAndIgnored) {
    // A result of 1 makes the write fail, which adds a log line; the -99 further down is recorded
    // as a stop and adds none. Dispatch returns 0 either way.
    fake.writeResults = {1};
    EXPECT_EQ(Dispatch_("44", std::string(17, '0')), 0);
    EXPECT_EQ(fake.events, (std::vector<std::string>{"log Primljena je potvrda dozvole vanjske linije", "sleep 100",
                                                     "write 06 fail", "log Neuspjelo slanje paketa "}));
    fake.events.clear();
    fake.writeResults = {-99};
    EXPECT_EQ(Dispatch_("43", std::string(17, '0')), 0);
    EXPECT_EQ(fake.events, (std::vector<std::string>{"log Primljena je potvrda zabrane vanjske linije", "sleep 100",
                                                     "write 06 stop"}));
}

}  // namespace
