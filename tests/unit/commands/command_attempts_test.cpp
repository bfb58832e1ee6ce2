// Attempts of host commands through Run: acknowledgement, repeats, give-up,
// the retry interval and the stop paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_host.h"
#include "common/texts.h"

namespace {

using commandtest::CommandHost;
using commandtest::Make;
using Events = std::vector<std::string>;

const std::string kBlanks64(64, ' ');
// The literal is split after \xF0 because a hex escape takes in every hex digit that follows, and
// the e of "enje" is one.
const std::string kWakeUpEcho101 = std::string("log ") + "Poslano je: Bu\xF0" "enje za 101 u 06:30";
const std::string kWakeUpFailed = std::string("log ") + pbx::text::kWakeUpFailed;

TEST(CommandAttempts, AcknowledgedWakeUpOrderIsEchoedSentAndDone) {
    CommandHost h;
    h.commands.push_back(Make("64", "101"));
    h.Acknowledge();
    h.fake.stopAfterChecks = 2;  // before the loop, after GetNextCommand; then stop
    EXPECT_EQ(h.fake.Run(), 0);

    // The pauses of one acknowledged attempt add up to 1.25 s: 100 ms after the ENQ, 100 ms after
    // its answer, 10 ms after each of the frame's 95 bytes (a body of 92 with STX, ETX and block
    // check), and 100 ms before the last answer is read.
    Events expected{"type", "stop? 0", "next", "stop? 0", kWakeUpEcho101, "write 05", "sleep 100", "read 06", "sleep 100"};
    for (uint8_t byte : pbxtest::Frame("65 001 240314 0905 101 " + kBlanks64 + "0630 ")) {
        expected.push_back("write " + pbxtest::Hex({byte}));
        expected.push_back("sleep 10");
    }
    for (const char* tail : {"sleep 100", "read 06", "done", "stop? 1"}) expected.push_back(tail);
    EXPECT_EQ(h.fake.events, expected);
    ASSERT_EQ(h.fake.logs.size(), 1u);
    // The echo is logged before the first pause, so its time is still the start.
    EXPECT_EQ(h.SecondsFromStart(h.fake.logs[0].time), 0);
}

TEST(CommandAttempts, NeverAcknowledgedIsSentSixTimesThenGivenUpAndTheNextGoesOutInThatPass) {
    CommandHost h;
    h.fake.host.retryInterval = 30;
    h.commands.push_back(Make("64", "101"));
    h.commands.push_back(Make("65", "102"));
    for (int i = 0; i < 6; ++i) h.AnswerFrame(0x15);
    h.Acknowledge();
    // Half a minute passes after each refusal by the exchange.
    h.fake.onRead = [&](int) {
        // Only a refusal moves the clock. The 30 s added here, with the pauses of the attempt, put
        // the next check past the retry interval, so each repeat falls due without the test
        // waiting through idle passes.
        if (h.fake.events.back() == "read 15") h.platform.Advance(30000);
    };
    // The first "done" belongs to the command given up, the second to the one acknowledged after
    // it.
    h.fake.shouldStop = [&] { return h.fake.EventsWith({"done"}).size() == 2 ? 1 : 0; };
    EXPECT_EQ(h.fake.Run(), 0);

    Events expected{"next", kWakeUpEcho101, kWakeUpFailed};
    for (int repeat = 1; repeat <= 5; ++repeat)
        for (const std::string& event : {std::string("retry"), std::string("next"), kWakeUpEcho101, kWakeUpFailed})
            expected.push_back(event);
    for (const std::string& event : {std::string("error 0001"), std::string("done"), std::string("next"),
                                     std::string("log Poslano je: Poni\x9A" "tavanje bu\xF0" "enja za 102 "),
                                     std::string("done")})
        expected.push_back(event);
    EXPECT_EQ(h.CommandEvents(), expected);
    // One entry for each GetNextCommand. The count found in the record rises by one per failed
    // attempt, and giving up clears pending but leaves the count at 6 for the seventh call.
    EXPECT_EQ(h.attemptCountAtNext, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(h.pendingAtNext, (std::vector<int32_t>{0, 1, 1, 1, 1, 1, 0}));

    // Every repeat has a number and a moment of its own; 1.25 s of pauses per attempt.
    const std::vector<std::string> texts = h.SentTexts();
    // Attempts start at least 31.25 s apart, so they fall near 0, 31, 62, 94, 125, 156 and 188 s.
    // That gives two to a minute from 0905 on and puts the command for 102 in 0908.
    const Events expectedTexts{
        "65 001 240314 0905 101 " + kBlanks64 + "0630 ", "65 002 240314 0905 101 " + kBlanks64 + "0630 ",
        "65 003 240314 0906 101 " + kBlanks64 + "0630 ", "65 004 240314 0906 101 " + kBlanks64 + "0630 ",
        "65 005 240314 0907 101 " + kBlanks64 + "0630 ", "65 006 240314 0907 101 " + kBlanks64 + "0630 ",
        "66 007 240314 0908 102 " + kBlanks64 + "0630 ",
    };
    EXPECT_EQ(texts, expectedTexts);
    const std::vector<pbxtest::LoggedLine>& logs = h.fake.logs;
    // Echo and failure line alternate over 13 log lines, with echoes at 0, 2 and so on to 12. The
    // bound ends the loop at 10, so the echo for 102 is left out: it is a new command and owes no
    // interval.
    for (size_t echo = 2; echo + 1 < logs.size(); echo += 2)
        EXPECT_GE(h.SecondsFromStart(logs[echo].time) - h.SecondsFromStart(logs[echo - 2].time), 30) << echo;
}

// The first attempt goes unanswered; then the clock is moved and the interval
// perhaps changed before the next check.
TEST(CommandAttempts, PendingCommandWaitsForTheIntervalReadAtEveryCheck) {
    struct Case {
        int32_t interval;
        int32_t intervalLater;
        int elapsed;
        bool repeated;
        const char* what;
    };
    // A repeat is due once the elapsed seconds, truncated toward zero, are not under the interval:
    // 29 against 30 waits, 30 goes. Set back by two seconds, the clock gives -1, which is under 0
    // and waits; set back by one it gives 0, which waits against an interval of 1.
    const Case cases[] = {
        {30, 30, 30, true, "exactly the interval"},
        {30, 30, 29, false, "one second under"},
        {30, 30, 3600, true, "long past"},
        {30, 10, 10, true, "interval lowered while waiting"},
        {10, 30, 15, false, "interval raised while waiting"},
        {0, 0, 0, true, "zero: the very next pass"},
        {-5, -5, 0, true, "negative: the very next pass"},
        {10, 10, -60, false, "clock set back"},
        {0, 0, -2, false, "clock set back, no interval"},
        {1, 1, -1, false, "one second back against one second"},
        // -1 s + 5.787e-6 s truncates toward zero: 0 elapsed, not under 0.
        {0, 0, -1, true, "one second back, no interval"},
    };
    for (const Case& c : cases) {
        CommandHost h;
        h.fake.host.retryInterval = c.interval;
        h.commands.push_back(Make("63", "101", "31"));
        h.fake.reads.push_back(0x15);  // NAK to ENQ
        int phase = 0;
        // Matches no expected value, so a run that ends before phase 1 fails the check below.
        int64_t lastAttemptAtStop = -999;
        h.fake.shouldStop = [&] {
            // The checks before the loop and after GetNextCommand come while nothing is written
            // yet. The first one after the ENQ ends the turn, and the clock and the interval
            // change there, between two passes.
            if (phase == 0 && !h.fake.written.empty()) {  // the first turn ends
                h.SetClock(c.elapsed);
                h.fake.host.retryInterval = c.intervalLater;
                phase = 1;
                return 0;
            }
            if (phase == 1) {
                lastAttemptAtStop = h.SecondsFromStart(h.record->lastAttemptTime);
                return 1;
            }
            return 0;
        };
        EXPECT_EQ(h.fake.Run(), 0);
        const Events expected = c.repeated ? Events{"next", "retry"} : Events{"next"};
        EXPECT_EQ(h.fake.EventsWith({"next", "retry"}), expected) << c.what;
        // A repeat stamps the record with its own moment; a command that still waits keeps the 0
        // of its first attempt.
        EXPECT_EQ(lastAttemptAtStop, c.repeated ? c.elapsed : 0) << c.what;
    }
}

TEST(CommandAttempts, UnacknowledgedCommandLogsItsFailureLineAndStaysPending) {
    struct Outcome {
        std::vector<int> reads;
        std::vector<int32_t> writeResults;
        const char* sendLine;  // SendFrame's own line, if any
        const char* what;
    };
    // Write results are used up in order, so {0, 0, 7} lets the ENQ and STX out and fails the
    // first byte of the body. Once the scripted reads run out, each further read is a time-out.
    const Outcome outcomes[] = {
        {{0x15}, {}, nullptr, "NAK to ENQ"},
        {{}, {}, nullptr, "no answer to ENQ"},
        {{0x06, 0x15}, {}, nullptr, "NAK to the frame"},
        {{0x06, pbxtest::kNoByte}, {}, nullptr, "no answer to the frame"},
        {{}, {1}, pbx::text::kSendFailedControl, "ENQ not written"},
        {{0x06}, {0, 0, 7}, pbx::text::kSendFailedFrame, "frame byte not written"},
    };
    struct Kind {
        commandtest::Command command;
        const char* echo;
        const char* failure;
    };
    const Kind kinds[] = {
        {Make("63", "101", "31"), "Poslano je: Postavljanje klase 31 za telefon za 101", pbx::text::kClassFailed},
        {Make("64", "101"), "Poslano je: Bu\xF0" "enje za 101 u 06:30", pbx::text::kWakeUpFailed},
        {Make("65", "101"), "Poslano je: Poni\x9A" "tavanje bu\xF0" "enja za 101 ", pbx::text::kCancelFailed},
    };
    // Three kinds by six outcomes make 18 runs, each on a fresh host, so no pending state or log
    // line carries over.
    for (const Kind& kind : kinds) {
        for (const Outcome& outcome : outcomes) {
            CommandHost h;
            h.commands.push_back(kind.command);
            h.fake.reads.assign(outcome.reads.begin(), outcome.reads.end());
            h.fake.writeResults.assign(outcome.writeResults.begin(), outcome.writeResults.end());
            int32_t pendingAtStop = -1;
            h.fake.shouldStop = [&] {
                // Holds the stop back until the echo and one more line are logged. When a write
                // fails, that second line is the sender's own, so the failure line expected after
                // it also shows that no ShouldStop comes between the two.
                if (h.fake.getNextCommandCalls == 0 || h.fake.logs.size() < 2) return 0;
                pendingAtStop = h.record->pending;
                return 1;
            };
            EXPECT_EQ(h.fake.Run(), 0);
            Events expected{"next", std::string("log ") + kind.echo};
            if (outcome.sendLine) expected.push_back(std::string("log ") + outcome.sendLine);
            expected.push_back(std::string("log ") + kind.failure);
            EXPECT_EQ(h.CommandEvents(), expected) << kind.command.code << ": " << outcome.what;
            EXPECT_EQ(pendingAtStop, 1) << outcome.what;
            // The failure line carries the attempt's moment, as the echo does.
            EXPECT_EQ(h.fake.logs.back().time.days, h.fake.logs.front().time.days) << outcome.what;
        }
    }
}

// A -99 while a command is being sent ends the run at once. Not even a ShouldStop follows, where a
// poll would still ask one.
TEST(CommandAttempts, StopWhileSendingEndsTheRunWithoutDoneOrFailureLine) {
    CommandHost h;
    h.commands.push_back(Make("64", "101"));
    h.fake.reads.push_back(pbxtest::kReadStop);
    EXPECT_EQ(h.fake.Run(), 0);
    EXPECT_EQ(h.fake.events,
              (Events{"type", "stop? 0", "next", "stop? 0", kWakeUpEcho101, "write 05", "sleep 100", "read stop"}));
}

TEST(CommandAttempts, StopAskedAfterGetNextCommandSendsNothing) {
    CommandHost h;
    h.commands.push_back(Make("64", "101"));
    // The first check answers 0 and the second, right after GetNextCommand, answers 1. The command
    // has been fetched by then, yet it is neither echoed nor sent nor reported done.
    h.fake.stopAfterChecks = 1;
    EXPECT_EQ(h.fake.Run(), 0);
    EXPECT_EQ(h.fake.events, (Events{"type", "stop? 0", "next", "stop? 1"}));
}

TEST(CommandAttempts, GetNextCommandAskingToEndEndsTheRun) {
    CommandHost h;
    // A positive answer ends the run by itself: the ShouldStop that follows is still asked, and
    // its 0 does not keep the run going.
    h.fake.getNextCommand = [](CommandRecord&) { return 1; };
    EXPECT_EQ(h.fake.Run(), 0);
    EXPECT_EQ(h.fake.events, (Events{"type", "stop? 0", "next", "stop? 0"}));
}

TEST(CommandAttempts, StopAskedAfterARepeatIsCountedEndsBeforeGetNextCommand) {
    // Starting from 0, the failed attempt is the first and is counted with a retry. Starting from
    // 5, it is the sixth and last, so the command is given up with an error and done.
    for (const int32_t startCount : {0, 5}) {
        CommandHost h;
        h.fake.host.retryInterval = 0;
        commandtest::Command command = Make("64", "101");
        command.attemptCount = startCount;
        h.commands.push_back(command);
        h.fake.reads.push_back(0x15);
        h.fake.shouldStop = [&] { return h.fake.EventsWith({"retry", "done"}).empty() ? 0 : 1; };
        EXPECT_EQ(h.fake.Run(), 0);
        const Events tail = startCount == 0 ? Events{"retry", "stop? 1"} : Events{"error 0001", "done", "stop? 1"};
        const Events all = h.fake.EventsWith({"next", "retry", "error", "done", "stop?"});
        // Guards the iterator arithmetic below, which would step before the beginning if fewer
        // events were recorded than the tail holds.
        ASSERT_GE(all.size(), tail.size());
        EXPECT_EQ(Events(all.end() - static_cast<long>(tail.size()), all.end()), tail) << startCount;
        EXPECT_EQ(h.fake.getNextCommandCalls, 1);
    }
}

}  // namespace
