#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/texts.h"
#include "link/ack_nak.h"
#include "link/frame_send.h"
#include "link_fixture.h"

namespace {

using linktest::Join;
using pbxtest::kNoByte;
using pbxtest::kReadStop;

class FrameSend : public linktest::LinkTest {};

// Starting at 07.700 makes the second change on the way: the pauses after ENQ and before STX bring
// the clock to 07.900, the six 10 ms pauses to 07.960, and the last 100 ms to 08.060. That is why
// the final RX line alone is stamped 14:03:08.
TEST_F(FrameSend, AcknowledgedAbcFrameWithItsPausesAndTrace) {
    platform.SetClock(2024, 3, 15, 14, 3, 7, 700);
    fake.reads = {0x06, 0x06};

    EXPECT_EQ(pbx::SendFrame(run(), "abc"), pbx::kSendAcknowledged);

    EXPECT_EQ(fake.events, (std::vector<std::string>{"write 05", "sleep 100", "read 06", "sleep 100", "write 02",
                                                     "sleep 10", "write 61", "sleep 10", "write 62", "sleep 10",
                                                     "write 63", "sleep 10", "write 03", "sleep 10", "write 63",
                                                     "sleep 10", "sleep 100", "read 06"}));
    EXPECT_EQ(Trace(),
              "\r\n14:03:07 TX: <05>"
              "\r\n14:03:07 RX: <06>"
              "\r\n14:03:07 TX: <02>abc<03>c"
              "\r\n14:03:08 RX: <06>");
    // One append for each byte traced: ENQ, its answer, six frame bytes and the final answer.
    EXPECT_EQ(platform.appendCalls, 9);
    EXPECT_TRUE(fake.logs.empty());
}

TEST(FrameBytes, TextAsItIsBetweenStxAndEtxThenTheBlockCheck) {
    struct Case {
        std::string text;
        std::vector<uint8_t> frame;
    };
    // The block check is the XOR of the text and ETX, with STX left out. For "abc" 61^62^63 is 60,
    // and 60^03 gives 63, which happens to be the letter c. An empty text leaves ETX alone, so the
    // check is 03.
    const Case cases[] = {
        {"", {0x02, 0x03, 0x03}},
        {"abc", {0x02, 0x61, 0x62, 0x63, 0x03, 0x63}},
        // Control bytes go out as they are and enter the block check.
        {"\x02\x03\x06", {0x02, 0x02, 0x03, 0x06, 0x03, 0x04}},
        {"\x80\xFF", {0x02, 0x80, 0xFF, 0x03, 0x7C}},
    };
    for (const Case& c : cases) {
        linktest::Exchange x;
        x.fake.reads = {0x06, 0x06};
        EXPECT_EQ(pbx::SendFrame(x.run(), c.text.c_str()), pbx::kSendAcknowledged) << pbxtest::Hex(c.frame);
        // The leading 05 is the ENQ, which goes out before the frame and is not part of the block
        // check.
        EXPECT_EQ(pbxtest::Hex(x.fake.written), "05 " + pbxtest::Hex(c.frame));
    }
}

TEST(FrameRefusals, AnswersOtherThanAckAndWriteFailures) {
    const std::string kFrameBlank = std::string("log ") + pbx::text::kSendFailedControl;
    const std::string kFrameNoBlank = std::string("log ") + pbx::text::kSendFailedFrame;
    const std::vector<std::string> frame = linktest::Exchange::Writes({0x02, 0x61, 0x62, 0x63, 0x03, 0x63});
    const linktest::TalkCase cases[] = {
        {"NAK to ENQ", {0x15}, {}, 2, {"write 05", "read 15"}, "\r\n14:03:07 TX: <05>\r\n14:03:07 RX: <15>"},
        {"no answer to ENQ", {kNoByte}, {}, 2, {"write 05", "read fail"}, "\r\n14:03:07 TX: <05>"},
        {"stop instead of an answer to ENQ", {kReadStop}, {}, -1, {"write 05", "read stop"},
         "\r\n14:03:07 TX: <05>"},
        {"ENQ not written", {}, {7}, 3, {"write 05 fail", kFrameBlank}, ""},
        {"stop writing ENQ", {}, {-99}, -1, {"write 05 stop"}, ""},
        {"NAK to the frame", {0x06, 0x15}, {}, 2, Join({{"write 05", "read 06"}, frame, {"read 15"}}),
         "\r\n14:03:07 TX: <05>\r\n14:03:07 RX: <06>\r\n14:03:07 TX: <02>abc<03>c\r\n14:03:07 RX: <15>"},
        {"other answer to the frame", {0x06, 'x'}, {}, 2, Join({{"write 05", "read 06"}, frame, {"read 78"}}),
         "\r\n14:03:07 TX: <05>\r\n14:03:07 RX: <06>\r\n14:03:07 TX: <02>abc<03>c\r\n14:03:07 RX: x"},
        {"no answer to the frame", {0x06, kNoByte}, {}, 2, Join({{"write 05", "read 06"}, frame, {"read fail"}}),
         "\r\n14:03:07 TX: <05>\r\n14:03:07 RX: <06>\r\n14:03:07 TX: <02>abc<03>c"},
        {"stop instead of an answer to the frame", {0x06, kReadStop}, {}, -1,
         Join({{"write 05", "read 06"}, frame, {"read stop"}}),
         "\r\n14:03:07 TX: <05>\r\n14:03:07 RX: <06>\r\n14:03:07 TX: <02>abc<03>c"},
        {"stop at the third frame byte", {0x06}, {0, 0, 0, -99}, -1,
         {"write 05", "read 06", "write 02", "write 61", "write 62 stop"},
         "\r\n14:03:07 TX: <05>\r\n14:03:07 RX: <06>\r\n14:03:07 TX: <02>a"},
        {"third frame byte not written", {0x06}, {0, 0, 0, 1}, 3,
         {"write 05", "read 06", "write 02", "write 61", "write 62 fail", kFrameNoBlank},
         "\r\n14:03:07 TX: <05>\r\n14:03:07 RX: <06>\r\n14:03:07 TX: <02>a"},
        {"block check not written", {0x06}, {0, 0, 0, 0, 0, 0, 1}, 3,
         Join({{"write 05", "read 06"}, linktest::Exchange::Writes({0x02, 0x61, 0x62, 0x63, 0x03}), {"write 63 fail", kFrameNoBlank}}),
         "\r\n14:03:07 TX: <05>\r\n14:03:07 RX: <06>\r\n14:03:07 TX: <02>abc<03>"},
    };
    for (const linktest::TalkCase& c : cases) {
        linktest::Exchange x;
        c.Script(x);

        EXPECT_EQ(pbx::SendFrame(x.run(), "abc"), c.result) << c.what;
        EXPECT_EQ(x.Talk(), c.talk) << c.what;
        EXPECT_EQ(x.Trace(), c.trace) << c.what;
    }
}

TEST_F(FrameSend, LogLineCarriesTheClockWhenTheWriteFailed) {
    platform.SetClock(2024, 3, 15, 14, 3, 7, 850);
    fake.reads = {0x06};
    // ENQ and STX are written and the letter a fails. The clock then stands at 07.850 plus 210 ms,
    // which is 08.060, and the log time is that moment in whole seconds.
    fake.writeResults = {0, 0, 1};
    EXPECT_EQ(pbx::SendFrame(run(), "abc"), pbx::kSendWriteFailed);
    ASSERT_EQ(fake.logs.size(), 1u);
    // 100 ms after ENQ, 100 ms before STX, 10 ms after it: past the second.
    EXPECT_EQ(fake.logs[0].time.days, pbx::MakeDateTime(2024, 3, 15, 14, 3, 8).days);
}

TEST_F(FrameSend, LongestTextFillsTheFrameAndOneMoreIsRefusedUnsent) {
    const std::string longest(pbx::kMaxFrameText, 'x');
    fake.reads = {0x06, 0x06};
    EXPECT_EQ(pbx::SendFrame(run(), longest.c_str()), pbx::kSendAcknowledged);
    // The ENQ and a full frame of 1024 bytes: STX, 1021 letters, ETX and the block check.
    ASSERT_EQ(fake.written.size(), 1u + 1024u);
    EXPECT_EQ(fake.written[1], 0x02);
    EXPECT_EQ(fake.written[1022], 'x');
    EXPECT_EQ(fake.written[1023], 0x03);
    EXPECT_EQ(fake.written[1024], 'x' ^ 0x03);  // an odd count of equal bytes

    linktest::Exchange refused;
    const std::string tooLong(pbx::kMaxFrameText + 1, 'x');
    refused.fake.reads = {0x06, 0x06};
    EXPECT_EQ(pbx::SendFrame(refused.run(), tooLong.c_str()), pbx::kSendWriteFailed);
    // The length is checked before ENQ. Nothing is written or paused for, the scripted answers
    // stay unread and the trace is untouched; the caller gets the same result as for a failed
    // write.
    EXPECT_EQ(refused.fake.events, (std::vector<std::string>{std::string("log ") + pbx::text::kSendFailedFrame}));
    EXPECT_EQ(refused.fake.reads.size(), 2u);
    EXPECT_EQ(refused.platform.appendCalls, 0);
}

// ACK waits 100 ms and NAK 500 ms before the byte goes out, and neither waits for an answer, hence
// kSendWritten instead of kSendAcknowledged. The three bytes leave at 07.100, 07.600 and 08.100,
// so a change of second alone does not start a new trace line.
TEST_F(FrameSend, LoneAckAndNakWaitFirstEvenAfterSilence) {
    EXPECT_EQ(pbx::SendAck(run()), pbx::kSendWritten);
    EXPECT_EQ(pbx::SendNak(run()), pbx::kSendWritten);
    EXPECT_EQ(pbx::SendNak(run()), pbx::kSendWritten);
    EXPECT_EQ(fake.events, (std::vector<std::string>{"sleep 100", "write 06", "sleep 500", "write 15", "sleep 500",
                                                     "write 15"}));
    // Never two seconds apart: one line.
    EXPECT_EQ(Trace(), "\r\n14:03:07 TX: <06><15><15>");
}

TEST_F(FrameSend, LoneAckAndNakFailures) {
    const std::string failed = std::string("log ") + pbx::text::kSendFailedControl;
    // The results are used up one per call. Both 3 and 1 count as plain failures and are logged,
    // while -99 returns kSendStop without a log line. As no byte went out, the trace gets no
    // append at all.
    fake.writeResults = {3, -99, 1, -99};
    EXPECT_EQ(pbx::SendAck(run()), pbx::kSendWriteFailed);
    EXPECT_EQ(pbx::SendAck(run()), pbx::kSendStop);
    EXPECT_EQ(pbx::SendNak(run()), pbx::kSendWriteFailed);
    EXPECT_EQ(pbx::SendNak(run()), pbx::kSendStop);
    EXPECT_EQ(fake.events, (std::vector<std::string>{"sleep 100", "write 06 fail", failed, "sleep 100",
                                                     "write 06 stop", "sleep 500", "write 15 fail", failed,
                                                     "sleep 500", "write 15 stop"}));
    EXPECT_EQ(platform.appendCalls, 0);
}

}  // namespace
