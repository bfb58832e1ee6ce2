// The model on its own: bytes in, bytes out, ledger after.
#include "exchange_model.h"

#include <gtest/gtest.h>

#include <functional>

#include "model_test_support.h"
#include "report_bodies.h"

using namespace pbxsim;
using namespace simtest;

namespace {

// Plays the driver's side of the line against an ExchangeModel and checks the bytes it answers and
// the ledger it keeps. A report goes through a poll "T", the announcement "t", a NAK that invites
// the frame, and an ACK or NAK that settles it; a command goes through ENQ and then a frame. Tests
// fill in SimSettings, build the model with Make, and queue reports or send commands. Two times
// are in play: the wall clock, which tests move by assigning the fixture's clock, and the line
// time passed along with the bytes.
class ModelTest : public ::testing::Test {
protected:
    ExchangeModel Make(SimSettings settings = SimSettings()) {
        ExchangeModel model(std::move(settings));
        // The lambda reads the fixture's clock at each call, so a test can assign clock after Make
        // and the model sees the new time. It captures the fixture and not the model, so it stays
        // good when the model is returned.
        model.SetWallClock([this] { return clock; });
        return model;
    }
    pbxclock::WallTime clock = At(2024, 3, 14, 9, 5);
};

// The wake-up time stands at body offset 87: 23 characters up to the extension's blank, then 64
// blanks. Less the 7 characters of code and sequence number that is payload offset 80, the same
// place as in the wake-up report.
const std::string kWakeUpSet = "65 008 240314 0905 101 " + std::string(64, ' ') + "0630 ";

TEST_F(ModelTest, PollWithNothingQueuedIsAnsweredT) {
    ExchangeModel model = Make();
    EXPECT_EQ(AnswerTo(model, "T"), "T");
    EXPECT_EQ(model.ledger().polls, 1);
    EXPECT_EQ(model.ledger().pollsAnsweredNothing, 1);
    EXPECT_TRUE(model.ledger().violations.empty());
}

TEST_F(ModelTest, QueuedReportIsAnnouncedSentAfterNakAndDeliveredOnAck) {
    ExchangeModel model = Make();
    model.QueueReportBody("43" + std::string(22, '0'));
    EXPECT_EQ(AnswerTo(model, "T"), "t");
    // The last byte is the XOR of the body and ETX, without STX: '4' ^ '3' is 0x07, the 22 zeros
    // cancel out, and 0x07 ^ 0x03 is 0x04. The literal is split after \x02 because a hex escape
    // would otherwise take in the digits that follow.
    EXPECT_EQ(AnswerTo(model, kNak), "\x02" "430000000000000000000000\x03\x04");
    EXPECT_EQ(AnswerTo(model, kAck), "");
    // The driver's second ACK after a confirmation is expected, not a fault.
    EXPECT_EQ(AnswerTo(model, kAck), "");
    EXPECT_EQ(AnswerTo(model, "T"), "T");
    const Ledger& ledger = model.ledger();
    ASSERT_EQ(ledger.reports.size(), 1u);
    EXPECT_EQ(ledger.reports[0].outcome, ReportOutcome::kAcknowledged);
    EXPECT_EQ(ledger.reports[0].sends, 1);
    EXPECT_EQ(ledger.secondAcks, 1);
    EXPECT_TRUE(ledger.violations.empty());
}

TEST_F(ModelTest, RefusedReportIsSentAgainUpToMaxResendsThenGivenUp) {
    SimSettings settings;
    // Two resends come on top of the first send, so the report goes out three times and the fourth
    // poll finds nothing.
    settings.maxResends = 2;
    ExchangeModel model = Make(settings);
    model.QueueCode("31");
    std::string first;
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_EQ(AnswerTo(model, "T"), "t") << attempt;
        const std::string frame = AnswerTo(model, kNak);
        if (attempt == 0) first = frame;
        // A refused report has to keep its body; one made anew for the resend could differ from
        // what the driver refused.
        EXPECT_EQ(frame, first) << "the same report each time";
        AnswerTo(model, kNak);
    }
    EXPECT_EQ(AnswerTo(model, "T"), "T");
    const ReportEntry& entry = model.ledger().reports[0];
    EXPECT_EQ(entry.sends, 3);
    EXPECT_EQ(entry.refusals, 3);
    EXPECT_EQ(entry.outcome, ReportOutcome::kGivenUp);
}

TEST_F(ModelTest, UnexpectedBytesAreViolations) {
    ExchangeModel model = Make();
    AnswerTo(model, "A");
    AnswerTo(model, kAck);  // nothing to acknowledge
    model.QueueCode("31");
    AnswerTo(model, "T");
    // Third violation, after the stray 'A' and the ACK with no report outstanding.
    AnswerTo(model, "T");  // a poll instead of the NAK that invites the frame
    ASSERT_EQ(model.ledger().violations.size(), 3u);
    EXPECT_EQ(model.ledger().violations[0].byte, 'A');
    EXPECT_EQ(model.ledger().violations[2].what, "expected NAK after 't'");
}

TEST_F(ModelTest, PollInsteadOfAnAnswerCountsAsARefusal) {
    ExchangeModel model = Make();
    model.QueueCode("31");
    AnswerTo(model, "T");
    AnswerTo(model, kNak);
    // The poll does two jobs here: it refuses the frame just sent, and it is answered as a poll,
    // with "t" because the refused report is waiting again. The ledger holds both the refusal and
    // a violation.
    EXPECT_EQ(AnswerTo(model, "T"), "t");
    EXPECT_EQ(model.ledger().reports[0].refusals, 1);
    EXPECT_EQ(model.ledger().violations.size(), 1u);
}

TEST_F(ModelTest, WellFormedCommandsAreAcknowledgedAndRead) {
    ExchangeModel model = Make();
    EXPECT_EQ(AnswerTo(model, kEnq), kAck);
    EXPECT_EQ(AnswerTo(model, Framed("31 007 240314 0905 101  ")), kAck);
    EXPECT_EQ(AnswerTo(model, kEnq), kAck);
    EXPECT_EQ(AnswerTo(model, Framed(kWakeUpSet)), kAck);
    const Ledger& ledger = model.ledger();
    ASSERT_EQ(ledger.commands.size(), 2u);
    EXPECT_EQ(ledger.commands[0].kind, CommandKind::kClass);
    // The two characters that open a class command are the class itself, while "65" at the same
    // place marks a wake-up order.
    EXPECT_EQ(ledger.commands[0].classCode, "31");
    EXPECT_EQ(ledger.commands[0].extension, "101");
    EXPECT_EQ(ledger.commands[0].sequence, 7);
    EXPECT_EQ(ledger.commands[1].kind, CommandKind::kWakeUpSet);
    EXPECT_EQ(ledger.commands[1].wakeHour, 6);
    EXPECT_EQ(ledger.commands[1].wakeMinute, 30);
    EXPECT_TRUE(ledger.commands[1].acknowledged);
}

TEST_F(ModelTest, CommandWithWrongBlockCheckIsRefused) {
    ExchangeModel model = Make();
    std::string frame = Framed("31 007 240314 0905 101  ");
    // Flipping one bit of the last byte spoils the block check and leaves the body good, so
    // nothing else can be the reason for the refusal.
    frame.back() ^= 0x01;
    AnswerTo(model, kEnq);
    EXPECT_EQ(AnswerTo(model, frame), kNak);
    EXPECT_EQ(model.ledger().commands[0].reason, "wrong block check");
    EXPECT_FALSE(model.ledger().commands[0].acknowledged);
    EXPECT_EQ(AnswerTo(model, "T"), "T") << "the exchange is ready for the next poll";
}

TEST_F(ModelTest, CommandFrameLeftUnfinishedIsAbandoned) {
    ExchangeModel model = Make();
    AnswerTo(model, kEnq, 0);
    // No ETX or block check follows, so the model can leave this frame only by time running out.
    // The literal is split to keep the digits out of the hex escape.
    AnswerTo(model, "\x02" "31 007", 100);
    // Two seconds later the driver polls: the frame was given up.
    EXPECT_EQ(AnswerTo(model, "T", 5000), "T");
    ASSERT_EQ(model.ledger().commands.size(), 1u);
    EXPECT_EQ(model.ledger().commands[0].reason, "command frame cut short");
}

TEST_F(ModelTest, ClassCommandIsConfirmedBarredOrAllowedBySetting) {
    SimSettings settings;
    // A class on this list is confirmed with report 43 and class 3, which is not on it, with 44.
    // The command pads the class to two characters, so " 0" has to match "0" here.
    settings.barringClasses = {"0"};
    ExchangeModel model = Make(settings);
    AnswerTo(model, kEnq);
    AnswerTo(model, Framed(" 0 001 240314 0905 101  "));
    AnswerTo(model, kEnq);
    AnswerTo(model, Framed(" 3 002 240314 0905 102  "));
    ASSERT_EQ(model.ledger().reports.size(), 2u);
    EXPECT_EQ(model.ledger().reports[0].body, "43 001 240314 0905 101  ") << "laid out like the class command";
    EXPECT_EQ(model.ledger().reports[1].body, "44 002 240314 0905 102  ");
}

TEST_F(ModelTest, WakeUpReportComesAtTheWakeUpTime) {
    // Late in the evening 06:30 has already passed, so the wake-up belongs to the 15th. The polls
    // below find nothing at 06:29 and the report at 06:30.
    clock = At(2024, 3, 14, 23, 50);
    ExchangeModel model = Make();
    AnswerTo(model, kEnq);
    AnswerTo(model, Framed(kWakeUpSet));
    EXPECT_EQ(AnswerTo(model, "T"), "T");
    clock = At(2024, 3, 15, 6, 29);
    EXPECT_EQ(AnswerTo(model, "T"), "T");
    clock = At(2024, 3, 15, 6, 30);
    EXPECT_EQ(AnswerTo(model, "T"), "t");
    const std::string frame = AnswerTo(model, kNak);
    // Drops STX in front and ETX and the block check behind, three characters in all.
    const std::string body = frame.substr(1, frame.size() - 3);
    ASSERT_EQ(body.size(), 94u);
    // Payload offsets count from body byte 7.
    EXPECT_EQ(body.substr(0, 2), "40");
    EXPECT_EQ(body.substr(7, 6), "240315") << "the day of the wake-up";
    EXPECT_EQ(body.substr(7 + 12, 4), "101 ");
    EXPECT_EQ(body.substr(7 + 80, 4), "0630");
    EXPECT_EQ(body[7 + 85], 'Y');
}

TEST_F(ModelTest, AWakeUpOrderedInTheMinuteItNamesRingsTheNextDay) {
    // The host's WakeUpDay keeps to this rule (tools/host/tests/common).
    clock = At(2024, 3, 14, 6, 30);
    SimSettings settings;
    // The report is queued as soon as the command is taken, yet it bears the day the wake-up would
    // ring. That lets the test read the chosen day without moving the clock.
    settings.wakeUpReportsAtOnce = true;
    ExchangeModel model = Make(settings);
    AnswerTo(model, kEnq);
    AnswerTo(model, Framed(kWakeUpSet));
    ASSERT_EQ(model.ledger().reports.size(), 1u);
    EXPECT_EQ(model.ledger().reports[0].body.substr(7, 6), "240315");
}

TEST_F(ModelTest, WakeUpReportsAtOnceUseTheCodesInTurn) {
    SimSettings settings;
    settings.wakeUpReportsAtOnce = true;
    // Two codes for three wake-ups: the third starts again at "41".
    settings.wakeUpCodes = {"41", "42"};
    settings.wakeUpStatus = 'N';
    ExchangeModel model = Make(settings);
    for (int i = 0; i < 3; ++i) {
        AnswerTo(model, kEnq);
        AnswerTo(model, Framed(kWakeUpSet));
    }
    ASSERT_EQ(model.ledger().reports.size(), 3u);
    EXPECT_EQ(model.ledger().reports[0].code, "41");
    EXPECT_EQ(model.ledger().reports[1].code, "42");
    EXPECT_EQ(model.ledger().reports[2].code, "41");
    // Body offset 92 is payload offset 85, the status that is 'Y' by default.
    EXPECT_EQ(model.ledger().reports[0].body[92], 'N');
}

TEST_F(ModelTest, CancelledWakeUpIsNotReported) {
    ExchangeModel model = Make();
    AnswerTo(model, kEnq);
    AnswerTo(model, Framed(kWakeUpSet));
    std::string cancel = kWakeUpSet;
    // Turns "65" into "66" and leaves the rest alone, so the cancel names the same extension and
    // time as the order it takes back.
    cancel[1] = '6';
    AnswerTo(model, kEnq);
    EXPECT_EQ(AnswerTo(model, Framed(cancel)), kAck);
    clock = At(2024, 3, 15, 7, 0);
    EXPECT_EQ(AnswerTo(model, "T"), "T");
    EXPECT_TRUE(model.ledger().reports.empty());
}

TEST_F(ModelTest, CallRecordsFollowTheExchangeType) {
    // Both spellings of CIL2 must give the same layout, and a type the model has no special layout
    // for, such as "OTHER", gets the one of HOTELCIL and CIL3.
    for (const char* type : {"HOTELCIL", "CIL2", "cil2", "CIL3", "OTHER"}) {
        SimSettings settings;
        settings.exchangeType = type;
        settings.callsAtStart = 1;
        settings.callTypes = "b";
        settings.extensions = {"12"};
        ExchangeModel model = Make(settings);
        ASSERT_EQ(AnswerTo(model, "T"), "t");
        const std::string body = model.ledger().reports[0].body;
        ASSERT_EQ(body.size(), 66u) << type;
        const std::string payload = body.substr(7);
        const bool cil2 = std::string(type) == "CIL2" || std::string(type) == "cil2";
        // The body is 66 characters long in both layouts, so its length can't tell them apart; the
        // place of the call type can. One letter in callTypes makes that character known
        // beforehand.
        EXPECT_EQ(payload[cil2 ? 54 : 58], 'b') << type;
        EXPECT_EQ(payload.substr(0, 11), "240314 0905") << type;
        EXPECT_EQ(payload.substr(12, 4), "12  ") << type;
    }
}

TEST_F(ModelTest, CallsAreGeneratedOnTheirIntervalUpToTheLimit) {
    SimSettings settings;
    settings.callEveryMs = 1000;
    settings.callLimit = 2;
    ExchangeModel model = Make(settings);
    // The line time starts at 0 here, and the first call is due a full interval later, not at
    // once.
    AnswerTo(model, "T", 0);
    EXPECT_EQ(model.QueuedReports(), 0u);
    uint8_t b;
    // Asking for a byte is what lets the model notice that time has passed; the byte itself
    // doesn't matter here.
    model.NextByteForDriver(b, 1000);
    EXPECT_EQ(model.QueuedReports(), 1u);
    model.NextByteForDriver(b, 10000);
    // By now many intervals of 1000 have gone by, but callLimit holds the queue at 2.
    model.NextByteForDriver(b, 20000);
    EXPECT_EQ(model.QueuedReports(), 2u);
}

TEST_F(ModelTest, SameSeedGivesTheSameTraffic) {
    auto run = [this](uint64_t seed) {
        SimSettings settings;
        settings.callsAtStart = 3;
        settings.seed = seed;
        // Faults have a seed of their own beside the one for the model, so both are set to tie the
        // whole run to one number.
        settings.faults.seed = seed;
        settings.faults[FaultKind::kNoise] = {0.5, -1};
        settings.faults[FaultKind::kWrongBcc] = {0.5, -1};
        ExchangeModel model = Make(settings);
        std::string traffic;
        // The script is fixed and pays no heed to the answers, so a difference between two runs
        // can come only from the model.
        for (int i = 0; i < 6; ++i) {
            traffic += AnswerTo(model, "T");
            traffic += AnswerTo(model, kNak);
            traffic += AnswerTo(model, kAck);
        }
        return traffic;
    };
    EXPECT_EQ(run(7), run(7));
    EXPECT_NE(run(7), run(8));
}

}  // namespace

namespace {

// What each report fault does to the bytes after the inviting NAK.
TEST_F(ModelTest, ReportFaultsShapeTheFrame) {
    const std::string body = "43" + std::string(22, '0');
    const std::string good = Framed(body);
    struct Case {
        FaultKind kind;
        std::function<void(const std::string&)> check;
    };
    const Case cases[] = {
        {FaultKind::kNoise,
         [&](const std::string& sent) {
             const size_t stx = sent.find('\x02');
             ASSERT_NE(stx, std::string::npos);
             EXPECT_GE(stx, 1u);
             EXPECT_LE(stx, 4u);
             // The noise must hold no STX of its own: the search stops at the first one, and the
             // whole good frame has to start there.
             EXPECT_EQ(sent.substr(stx), good);
         }},
        {FaultKind::kCorruptByte,
         [&](const std::string& sent) {
             ASSERT_EQ(sent.size(), good.size());
             int differing = 0;
             for (size_t i = 0; i < sent.size(); ++i) differing += sent[i] != good[i];
             EXPECT_EQ(differing, 1);
             // A damaged byte that became ETX would end the frame early and make this another
             // fault than a corrupt byte.
             EXPECT_EQ(sent.find('\x03'), good.size() - 2) << "no early ETX";
             EXPECT_EQ(sent.back(), good.back()) << "the block check of the good body";
         }},
        {FaultKind::kWrongBcc,
         [&](const std::string& sent) {
             ASSERT_EQ(sent.size(), good.size());
             EXPECT_EQ(sent.substr(0, sent.size() - 1), good.substr(0, good.size() - 1));
             EXPECT_NE(sent.back(), good.back());
         }},
        {FaultKind::kCutShort,
         [&](const std::string& sent) {
             EXPECT_LT(sent.size(), good.size());
             // What arrives is a true beginning of the good frame, with at least one byte lost
             // from its end.
             EXPECT_EQ(sent, good.substr(0, sent.size()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FaultName(c.kind));
        // Seeds vary the random choices behind a fault, so twenty of them try more than one
        // outcome against the same rules.
        for (uint64_t seed = 1; seed <= 20; ++seed) {
            SimSettings settings;
            settings.faults.seed = seed;
            // Chance 1.0 makes the fault strike the first frame, and the count of 1 uses it up, so
            // the resend below comes out whole.
            settings.faults[c.kind] = {1.0, 1};
            ExchangeModel model = Make(settings);
            model.QueueReportBody(body);
            AnswerTo(model, "T");
            c.check(AnswerTo(model, kNak));
            AnswerTo(model, kNak);
            AnswerTo(model, "T");
            EXPECT_EQ(AnswerTo(model, kNak), good) << "the resend is whole";
            EXPECT_EQ(model.ledger().faultsPlayed[static_cast<size_t>(c.kind)], 1);
        }
    }
}

TEST_F(ModelTest, PollAndCommandFaults) {
    SimSettings settings;
    settings.faults[FaultKind::kSilence] = {1.0, 1};
    // One play of the silence fault covers three polls. With the single no-answer fault after it
    // that makes the 4 unanswered polls counted below.
    settings.faults.silencePolls = 3;
    settings.faults[FaultKind::kNoAnswer] = {1.0, 1};
    settings.faults[FaultKind::kNakEnq] = {1.0, 1};
    settings.faults[FaultKind::kNakCommand] = {1.0, 1};
    ExchangeModel model = Make(settings);
    EXPECT_EQ(AnswerTo(model, "T") + AnswerTo(model, "T") + AnswerTo(model, "T"), "") << "three silent polls";
    EXPECT_EQ(AnswerTo(model, "T"), "") << "then the no-answer fault";
    EXPECT_EQ(AnswerTo(model, "T"), "T");
    EXPECT_EQ(model.ledger().pollsUnanswered, 4);

    EXPECT_EQ(AnswerTo(model, kEnq), kNak);
    EXPECT_EQ(AnswerTo(model, kEnq), kAck);
    const std::string command = Framed("31 007 240314 0905 101  ");
    EXPECT_EQ(AnswerTo(model, command), kNak);
    // The refusal ended that exchange, so the driver has to open a new one with ENQ before it
    // repeats the command.
    AnswerTo(model, kEnq);
    EXPECT_EQ(AnswerTo(model, command), kAck);
    EXPECT_EQ(model.ledger().enqsRefused, 1);
    // A refusal the model played as a fault bears the fault's name as its reason. The driver did
    // nothing wrong, so no violation is entered.
    EXPECT_EQ(model.ledger().commands[0].reason, "nak-command");
    EXPECT_TRUE(model.ledger().violations.empty());
}

TEST_F(ModelTest, DamagedFrameTakenByTheDriverIsAViolation) {
    SimSettings settings;
    settings.faults[FaultKind::kWrongBcc] = {1.0, 1};
    ExchangeModel model = Make(settings);
    model.QueueCode("31");
    AnswerTo(model, "T");
    AnswerTo(model, kNak);
    // The driver should have refused this frame, whose block check is wrong. Taking it is entered
    // against the driver, on the report itself and in the summary as well as among the violations.
    AnswerTo(model, kAck);
    ASSERT_EQ(model.ledger().violations.size(), 1u);
    EXPECT_TRUE(model.ledger().reports[0].damagedFrameAcknowledged);
    EXPECT_NE(model.Summary().find("acknowledged a damaged frame"), std::string::npos);
}

}  // namespace
