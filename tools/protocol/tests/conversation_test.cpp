// Traced bytes read back into polls, report frames, commands and the rest.
#include "protocol/conversation.h"

#include <gtest/gtest.h>

#include "trace_test_support.h"

using namespace pbxproto;
using namespace prototest;

namespace {

// 24 bytes, exactly the least length for "43".
const std::string kBody43 = "43" + std::string(22, '0');
const std::string kClass = "31 007 240314 0905 101  ";

// T, t, NAK, then what the exchange sent and the driver's answer.
std::string Poll(const std::string& frame, const std::string& answer) {
    // The poll and its 't' stand one second before the rest, so a wrong choice of byte for the
    // event's time would show.
    return Tx("14:03:07", "T") + Rx("14:03:07", "t") + Tx("14:03:08", "\x15") + Rx("14:03:08", frame) +
           Tx("14:03:08", answer);
}

TEST(Conversation, ConfirmationWithItsSecondAck) {
    // Both ACKs go out together: the first is the frame's own answer, and only the one after it
    // counts in secondAcks.
    const auto events = Events(Poll(Framed(kBody43), "\x06\x06"));
    ASSERT_EQ(events.size(), 1u);
    const ConversationEvent& e = events[0];
    EXPECT_EQ(e.kind, EventKind::kReport);
    EXPECT_EQ(e.body, kBody43);
    EXPECT_EQ(e.verdict, Verdict::kTaken);
    EXPECT_EQ(e.driverAnswer, Answer::kAck);
    EXPECT_EQ(e.secondAcks, 1);
    EXPECT_EQ(e.exchangeBytes, Framed(kBody43)) << "kept for a replay";
    // The time of the poll's 'T', not of the frame, which came at 14:03:08.
    EXPECT_EQ(e.time, 14 * 3600 + 3 * 60 + 7);
    EXPECT_EQ(e.line, 2);
}

TEST(Conversation, ReportFramesAreJudgedAsTheDriverChecksThem) {
    const std::string call = "00" + std::string(57, '1');  // 59 bytes, the least for "00"
    std::string wrongBcc = Framed(kBody43);
    // The last byte is the block check; flipping one bit of it leaves body and ETX intact, so
    // nothing but the check can fail.
    wrongBcc.back() ^= 0x10;
    struct Case {
        const char* name;
        std::string frame;
        Verdict verdict;
        std::string before;
    };
    // The refused short frames carry a right block check, so their length alone decides: for the
    // empty body it is ETX itself, 0x03, and for the body "4" it is 0x34 ^ 0x03 = 0x37, the
    // character 7. The frame cut after 30 bytes is taken because "43" needs only 24. The literals
    // are split after \x02 because a hex escape would swallow the digits that follow.
    const Case cases[] = {
        {"noise before STX", "x\x8F" + Framed(kBody43), Verdict::kTaken, "x\x8F"},
        {"wrong block check", wrongBcc, Verdict::kWrongBlockCheck, ""},
        {"no frame", "", Verdict::kNoFrame, ""},
        {"empty body", "\x02\x03\x03", Verdict::kNoFrame, ""},
        {"one byte", "\x02" "4\x03" "7", Verdict::kOneByte, ""},
        {"unknown code", Framed("99" + std::string(30, '9')), Verdict::kUnknownCode, ""},
        {"58 bytes of 00", Framed(call.substr(0, 58)), Verdict::kTooShort, ""},
        {"59 bytes of 00", Framed(call), Verdict::kTaken, ""},
        {"cut after 30 bytes of 43", "\x02" "43" + std::string(28, '0'), Verdict::kTakenUnchecked, ""},
        {"cut before the block check", "\x02" + kBody43 + "\x03", Verdict::kNoBlockCheck, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The traced answer is derived from the expected verdict, so the last check shows that the
        // answer byte is read, not that it agrees with the judgement.
        const auto events = Events(Poll(c.frame, VerdictTakes(c.verdict) ? "\x06" : "\x15"));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].verdict, c.verdict);
        EXPECT_EQ(events[0].before, c.before);
        EXPECT_EQ(events[0].driverAnswer, VerdictTakes(c.verdict) ? Answer::kAck : Answer::kNak);
    }
}

TEST(Conversation, CommandsWithTheExchangesAnswers) {
    const std::string enq = "\x05";
    // Four commands and two polls. The 'T' sent while the answer to the third ENQ is awaited
    // closes that command as unanswered and opens a poll, so the ACK after it belongs to the poll
    // and not to the ENQ.
    const std::string text = Tx("09:05:00", enq) + Rx("09:05:00", "\x06") + Tx("09:05:00", Framed(kClass)) +
                             Rx("09:05:01", "\x06") +                                     // taken
                             Tx("09:05:01", enq) + Rx("09:05:01", "\x15") +               // ENQ refused
                             Tx("09:05:02", enq) + Tx("09:05:04", "T") + Rx("09:05:04", "\x06") +  // ENQ unanswered
                             Tx("09:05:05", enq) + Rx("09:05:05", "\x06") + Tx("09:05:05", "\x02" "31 0") +
                             Tx("09:05:08", "T") + Rx("09:05:08", "T");                  // frame cut, next turn
    const auto events = Events(text);
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].kind, EventKind::kCommand);
    EXPECT_TRUE(events[0].frameComplete);
    EXPECT_TRUE(events[0].sentBccRight);
    EXPECT_EQ(events[0].commandAnswer, Answer::kAck);
    EXPECT_EQ(events[0].command.kind, CommandKind::kClass);
    EXPECT_EQ(events[0].command.sequence, 7);
    EXPECT_EQ(CommandDescription(events[0].command), "class 31 for 101");
    EXPECT_EQ(events[1].enqAnswer, Answer::kNak);
    EXPECT_EQ(events[2].enqAnswer, Answer::kNone);
    EXPECT_EQ(events[3].kind, EventKind::kPollAnswer) << "a poll answered with ACK";
    EXPECT_EQ(events[3].answerByte, 0x06);
    EXPECT_TRUE(events[4].frameStarted);
    EXPECT_FALSE(events[4].frameComplete);
    // The text sent before the cut is kept, though neither ETX nor a block check followed.
    EXPECT_EQ(events[4].command.text, "31 0");
    EXPECT_EQ(events[5].kind, EventKind::kPollAnswer) << "the poll after the cut frame is its own";
}

TEST(Conversation, StrayBytesAndStretchesWithNothingTraced) {
    // No exchange is open for these first bytes. The ACK and the "zz" share one second but differ
    // in direction, so they make two events, while the two z's join in one.
    const std::string text = Tx("10:00:00", "\x06") + Rx("10:00:00", "zz") + Tx("10:00:30", "T") +
                             Rx("10:00:30", "\x15");
    const auto events = Events(text, 10);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, EventKind::kStray);
    EXPECT_FALSE(events[0].rx);
    EXPECT_EQ(events[0].bytes, "\x06");
    EXPECT_EQ(events[1].kind, EventKind::kStray);
    EXPECT_EQ(events[1].bytes, "zz");
    // The silence runs from the last stray byte at 10:00:00 to the poll at 10:00:30, and is told
    // between them, in the order of the trace.
    EXPECT_EQ(events[2].kind, EventKind::kGap);
    EXPECT_EQ(events[2].gapSeconds, 30);
    EXPECT_EQ(events[3].kind, EventKind::kPollAnswer);
}

}  // namespace
