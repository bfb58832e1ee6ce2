#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/texts.h"
#include "link/poll_exchange.h"
#include "link_fixture.h"

namespace {

using linktest::Join;
using pbxtest::Frame;
using pbxtest::kNoByte;
using pbxtest::kReadStop;

// 24 bytes, the least that code 43 accepts. The payload starts after the first seven, which leaves
// 17.
const std::string kShortReport = "43" + std::string(22, '0');

// Not a result: shows that the poll set one.
const pbx::PollResult kUnset = static_cast<pbx::PollResult>(99);

std::string LogOf(const char* text) { return std::string("log ") + text; }

// Polls once; the message, if any, is kept for the test and released with the fixture.
class Poll : public linktest::LinkTest {
protected:
    // Releases the message even when a failed assertion leaves the test early. The platform lives
    // in a base class, so it still exists when this runs.
    ~Poll() override { pbx::FreeInboundMessage(platform, message); }

    // Meant for one poll per test: a second call would overwrite the pointer to a message not yet
    // released.
    int32_t PollOnce() {
        pbx::PollResult result = kUnset;
        message = pbx::PollExchange(run(), result);
        return result;
    }

    std::string Payload() const {
        // A missing message shows up as a plain mismatch instead of a null access.
        return message ? std::string(reinterpret_cast<const char*>(message->payload),
                                     static_cast<size_t>(message->payloadLength))
                       : std::string("<none>");
    }

    pbx::InboundMessage* message = nullptr;
};

TEST_F(Poll, ShortReportWorkedExample) {
    fake.QueueReport(kShortReport);

    EXPECT_EQ(PollOnce(), pbx::kPollAnswered);

    // The poll goes out at 07.500 after its pause, the inviting NAK at 08.000 and the ACK at
    // 08.100. The block check is 04: '4'^'3' is 07, the 22 zeros cancel each other out, and 07^03
    // gives 04.
    EXPECT_EQ(fake.events, Join({{"sleep 500", "write 54", "read 74", "sleep 500", "write 15", "read 02"},
                                 Reads(std::vector<uint8_t>(kShortReport.begin(), kShortReport.end())),
                                 {"read 03", "read 04", "sleep 100", "write 06"}}));
    EXPECT_EQ(Trace(),
              "\r\n14:03:07 TX: T"
              "\r\n14:03:07 RX: t"
              "\r\n14:03:08 TX: <15>"
              "\r\n14:03:08 RX: <02>430000000000000000000000<03><04>"
              "\r\n14:03:08 TX: <06>");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(std::string(message->code, 2), "43");
    EXPECT_EQ(message->payloadLength, 17);
    EXPECT_EQ(Payload(), std::string(17, '0'));
    EXPECT_TRUE(fake.logs.empty());
    // The message and its payload are separate blocks, and FreeInboundMessage must return both.
    EXPECT_EQ(platform.LiveBlocks(), 2);
    pbx::FreeInboundMessage(platform, message);
    message = nullptr;
    EXPECT_EQ(platform.LiveBlocks(), 0);
}

TEST(PollAnswers, WhatComesBackToThePollByte) {
    const linktest::TalkCase cases[] = {
        {"nothing to report", {'T'}, {}, 0, {"write 54", "read 54"}, ""},
        {"some other byte", {0x06}, {}, 2, {"write 54", "read 06"}, "\r\n14:03:07 TX: T\r\n14:03:07 RX: <06>"},
        {"lower-case poll echoed", {'T' + 1}, {}, 2, {"write 54", "read 55"}, "\r\n14:03:07 TX: T\r\n14:03:07 RX: U"},
        {"no answer", {kNoByte}, {}, 1, {"write 54", "read fail"}, ""},
        {"stop instead of an answer", {kReadStop}, {}, -1, {"write 54", "read stop"}, ""},
        {"poll not written", {}, {1}, 3, {"write 54 fail", LogOf(pbx::text::kPollWriteFailed)}, ""},
        {"stop writing the poll", {}, {-99}, -1, {"write 54 stop"}, ""},
    };
    for (const linktest::TalkCase& c : cases) {
        linktest::Exchange x;
        c.Script(x);
        pbx::PollResult result = kUnset;
        EXPECT_EQ(pbx::PollExchange(x.run(), result), nullptr) << c.what;
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(x.Talk(), c.talk) << c.what;
        EXPECT_EQ(x.platform.sleeps, std::vector<int32_t>{500}) << c.what;
        EXPECT_EQ(x.Trace(), c.trace) << c.what;
        EXPECT_EQ(x.platform.allocationAttempts, 0) << c.what;
    }
}

// Bytes the exchange sends after 't' and the driver's NAK.
struct Refusal {
    const char* what;
    std::vector<int> frame;
    int32_t result;
    const char* log;  // null: none
};

// The script is a list of ints because it mixes bytes with markers such as kNoByte.
std::vector<int> Bytes(const std::vector<uint8_t>& bytes) { return std::vector<int>(bytes.begin(), bytes.end()); }

// Replaces just the last byte, so the body and ETX stay good and the block check alone decides.
std::vector<int> FrameWithBcc(const std::string& body, int bcc) {
    std::vector<int> bytes = Bytes(Frame(body));
    bytes.back() = bcc;
    return bytes;
}

// The count includes STX: 31 keeps STX and 30 body bytes. The marker after them makes the next
// read fail.
std::vector<int> CutAfter(const std::vector<uint8_t>& frame, size_t count) {
    std::vector<int> bytes(frame.begin(), frame.begin() + static_cast<long>(count));
    bytes.push_back(kNoByte);
    return bytes;
}

TEST(PollRefusals, RefusedFramesAreAnsweredWithNakAndCostNoMemory) {
    const std::vector<uint8_t> report = Frame(kShortReport);
    // Kept in a named string because the case below stores a bare pointer to its characters.
    const std::string wrongCode = std::string("Primljena je poruka s pogre\x9A") + "nim kodom: 99";
    // An empty body counts as no answer although its block check fits, and so does a frame that
    // breaks off. A one-byte body is faulty even though 34^03 is the 37 sent with it. The short
    // call record has 58 bytes where code 00 needs 59.
    const Refusal cases[] = {
        {"empty body", {0x02, 0x03, 0x03}, 1, nullptr},
        {"one-byte body", {0x02, 0x34, 0x03, 0x37}, 2, pbx::text::kBodyTooShort},
        {"unknown code", Bytes(Frame("99" + std::string(30, '0'))), 2, wrongCode.c_str()},
        {"call record one byte short", Bytes(Frame("00" + std::string(56, '1'))), 2, pbx::text::kWrongLength},
        {"wrong block check", FrameWithBcc(kShortReport, 0x05), 2, pbx::text::kBadBlockCheck},
        {"no block check", CutAfter(report, report.size() - 1), 1, nullptr},
        // Never checked, so never acknowledged: the exchange sends it again.
        {"cut after 30 body bytes", CutAfter(Frame("43" + std::string(40, '0')), 31), 1, nullptr},
        {"cut before the code", CutAfter(report, 1), 1, nullptr},
        {"nothing after the NAK", {kNoByte}, 1, nullptr},
        {"no STX among the bytes", {'x', 0x03, 0x03, kNoByte}, 1, nullptr},
    };
    for (const Refusal& c : cases) {
        linktest::Exchange x;
        x.fake.reads = {'t'};
        x.fake.reads.insert(x.fake.reads.end(), c.frame.begin(), c.frame.end());
        pbx::PollResult result = kUnset;
        EXPECT_EQ(pbx::PollExchange(x.run(), result), nullptr) << c.what;
        EXPECT_EQ(result, c.result) << c.what;
        std::vector<std::string> tail = x.fake.EventsWith({"write", "log", "sleep"});
        ASSERT_GE(tail.size(), 4u) << c.what;
        // The four events dropped are pause, poll, pause and NAK. What remains is the log line, if
        // any, and then the pause and NAK that refuse the frame.
        tail.erase(tail.begin(), tail.begin() + 4);  // the poll and the NAK that invites the frame
        std::vector<std::string> expected;
        if (c.log) expected.push_back(LogOf(c.log));
        expected.insert(expected.end(), {"sleep 500", "write 15"});
        EXPECT_EQ(tail, expected) << c.what;
        if (c.log) {
            ASSERT_EQ(x.fake.logs.size(), 1u);
            // Two pauses of 500 ms lead to 14:03:08. The line is logged before the pause of the
            // refusing NAK, otherwise half a second more would have passed.
            EXPECT_EQ(x.fake.logs[0].time.days, pbx::MakeDateTime(2024, 3, 15, 14, 3, 8).days) << c.what;
        }
        EXPECT_EQ(x.platform.allocationAttempts, 0) << c.what;
        // A refused frame is still read to its end, so none of its bytes is left to be taken for
        // the answer to the next poll.
        EXPECT_TRUE(x.fake.reads.empty()) << c.what;
    }
}

TEST(PollLengths, EachCodeNeedsItsLeastBody) {
    struct Code {
        const char* code;
        int minimumLength;
    };
    // The lengths cover the whole body: two code bytes, five more bytes that are skipped, and the
    // payload. Code 43 with 24 thus has a payload of at least 17.
    const Code codes[] = {{"00", 59}, {"10", 80}, {"20", 80}, {"30", 80}, {"31", 24}, {"32", 24}, {"40", 94}, {"41", 94},
                          {"42", 92}, {"43", 24}, {"44", 24}, {"45", 27}, {"50", 87}, {"51", 98}, {"52", 96}};
    for (const Code& c : codes) {
        // One below, at and one above the limit: the lower bound is exact, and a longer body is
        // accepted with its extra bytes in the payload.
        for (int length : {c.minimumLength - 1, c.minimumLength, c.minimumLength + 1}) {
            linktest::Exchange x;
            std::string body = std::string(c.code) + "12345";
            while (static_cast<int>(body.size()) < length) body += static_cast<char>('a' + body.size() % 26);
            x.fake.QueueReport(body);
            pbx::PollResult result = kUnset;
            pbx::InboundMessage* message = pbx::PollExchange(x.run(), result);
            const bool accepted = length >= c.minimumLength;
            EXPECT_EQ(result, accepted ? 0 : 2) << c.code << " " << length;
            EXPECT_EQ(x.fake.LogTexts(), accepted ? std::vector<std::string>{}
                                                  : std::vector<std::string>{pbx::text::kWrongLength})
                << c.code << " " << length;
            // The last byte written tells the exchange the verdict: ACK for a message kept, NAK
            // for a frame refused.
            EXPECT_EQ(x.fake.written.back(), accepted ? 0x06 : 0x15);
            if (accepted) {
                ASSERT_NE(message, nullptr);
                EXPECT_EQ(std::string(message->code, 2), c.code);
                EXPECT_EQ(message->payloadLength, length - 7);
                EXPECT_EQ(std::string(reinterpret_cast<char*>(message->payload),
                                      static_cast<size_t>(message->payloadLength)),
                          body.substr(7));
            } else {
                EXPECT_EQ(message, nullptr);
            }
            // Also called with null after a refusal, which must do nothing.
            pbx::FreeInboundMessage(x.platform, message);
            EXPECT_EQ(x.platform.LiveBlocks(), 0);
        }
    }
}

TEST(PollLengths, CodesOutsideTheTableAreRefusedWhateverTheirLength) {
    for (const std::string code : {"01", "11", "46", "53", "60", "4A", "t0", "0 "}) {
        linktest::Exchange x;
        // With 202 bytes the body is longer than the largest minimum, 98, so the code alone can be
        // the reason for the refusal.
        x.fake.QueueReport(code + std::string(200, '0'));
        pbx::PollResult result = kUnset;
        EXPECT_EQ(pbx::PollExchange(x.run(), result), nullptr);
        EXPECT_EQ(result, 2) << code;
        EXPECT_EQ(x.fake.LogTexts(),
                  std::vector<std::string>{std::string("Primljena je poruka s pogre\x9A") + "nim kodom: " + code});
    }
}

TEST(PollLengths, UnprintableCodeBytesAreLoggedInHex) {
    struct Case {
        std::string code;
        const char* shown;
    };
    // Bytes from 20 to 7E are shown as they are and others as two hex digits in angle brackets.
    // The cases sit on both edges: 1F and 7F turn into hex, the blank and '~' do not. Codes with a
    // zero byte need an explicit length, or the string would end there.
    const Case cases[] = {
        {std::string("\x00\x01", 2), "<00><01>"},
        {std::string("0\x00", 2), "0<00>"},
        {"\x7F\x80", "<7F><80>"},
        {"\x9A\xFF", "<9A><FF>"},
        {"\x1F ", "<1F> "},
        {"~!", "~!"},
    };
    for (const Case& c : cases) {
        linktest::Exchange x;
        x.fake.QueueReport(c.code + std::string(30, '0'));
        pbx::PollResult result = kUnset;
        EXPECT_EQ(pbx::PollExchange(x.run(), result), nullptr);
        EXPECT_EQ(result, 2) << c.shown;
        EXPECT_EQ(x.fake.LogTexts(), std::vector<std::string>{std::string("Primljena je poruka s pogre\x9A") +
                                                               "nim kodom: " + c.shown});
    }
}

TEST_F(Poll, BytesBeforeStxAreTracedButLeftOutOfTheBlockCheck) {
    // The ETX among these bytes must not end a frame that hasn't begun. If the three bytes entered
    // the block check, the frame would be refused.
    fake.reads = {'t', 'x', 0x03, 0x15};
    fake.QueueBytes(Frame(kShortReport));
    EXPECT_EQ(PollOnce(), pbx::kPollAnswered);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(Payload(), std::string(17, '0'));
    EXPECT_NE(Trace().find("RX: x<03><15><02>43000"), std::string::npos) << Trace();
}

TEST_F(Poll, StxInsideTheBodyIsData) {
    // The 02 must neither start the frame again nor drop out of the block check; it falls within
    // the seven bytes before the payload.
    const std::string body = "43\x02" + std::string(21, '7');
    fake.QueueReport(body);
    EXPECT_EQ(PollOnce(), pbx::kPollAnswered);
    EXPECT_EQ(message->payloadLength, 17);
    EXPECT_EQ(Payload(), body.substr(7));
}

// The digits follow the position, so a payload that is shifted or has lost a byte no longer
// matches.
std::string CountingBody(size_t length) {
    std::string body = "43";
    while (body.size() < length) body += static_cast<char>('0' + body.size() % 10);
    return body;
}

// The longest body is stored whole; bytes past it are checked but dropped.
TEST(PollLongBody, DeliversTheFirst1016PayloadBytes) {
    // 1023 body bytes less the seven before the payload give 1016. Of the 1100 bytes the last 77
    // are dropped, yet the message still counts as answered.
    for (size_t length : {size_t{1023}, size_t{1100}}) {
        linktest::Exchange x;
        const std::string body = CountingBody(length);
        x.fake.QueueReport(body);
        pbx::PollResult result = kUnset;
        pbx::InboundMessage* message = pbx::PollExchange(x.run(), result);
        EXPECT_EQ(result, pbx::kPollAnswered) << length;
        ASSERT_NE(message, nullptr) << length;
        EXPECT_EQ(message->payloadLength, 1016) << length;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(message->payload), 1016), body.substr(7, 1016)) << length;
        pbx::FreeInboundMessage(x.platform, message);
    }
}

TEST_F(Poll, BlockCheckOverTheStoredBytesAloneIsWrong) {
    const std::string body = CountingBody(1100);
    fake.reads = {'t'};
    // The check byte is computed as if the dropped bytes did not count, which the poll must
    // refuse.
    const std::vector<int> frame = FrameWithBcc(body, pbxtest::BlockCheck(body.substr(0, 1023)));
    // If both checks happened to be equal, the test would prove nothing.
    ASSERT_NE(frame.back(), pbxtest::BlockCheck(body));
    fake.reads.insert(fake.reads.end(), frame.begin(), frame.end());
    EXPECT_EQ(PollOnce(), pbx::kPollFaulty);
    EXPECT_EQ(fake.LogTexts(), std::vector<std::string>{pbx::text::kBadBlockCheck});
}

TEST(PollStops, StopAtAnyReadEndsThePollAtOnce) {
    const std::vector<uint8_t> frame = Frame(kShortReport);
    // The answer 't' and the 27 bytes of the frame: STX, 24 body bytes, ETX and the block check.
    const size_t reads = 1 + frame.size();
    for (size_t stopAt = 0; stopAt < reads; ++stopAt) {
        linktest::Exchange x;
        x.fake.QueueReport(kShortReport);
        x.fake.reads[stopAt] = kReadStop;
        pbx::PollResult result = kUnset;
        EXPECT_EQ(pbx::PollExchange(x.run(), result), nullptr) << stopAt;
        EXPECT_EQ(result, -1) << stopAt;
        // After a stop nothing more is written, not even the NAK that a broken frame would
        // otherwise get.
        EXPECT_EQ(x.fake.events.back(), "read stop") << stopAt;
        EXPECT_EQ(x.fake.readCalls, static_cast<int>(stopAt + 1));
        EXPECT_TRUE(x.fake.logs.empty()) << stopAt;
        EXPECT_EQ(x.platform.allocationAttempts, 0) << stopAt;
    }
}

TEST(PollStops, FailedReadAtAnyPointIsAnUnansweredPoll) {
    const std::vector<uint8_t> frame = Frame(kShortReport);
    const size_t reads = 1 + frame.size();
    for (size_t failAt = 0; failAt < reads; ++failAt) {
        linktest::Exchange x;
        x.fake.QueueReport(kShortReport);
        // Cutting the script off here makes the read at this position fail, from the poll's answer
        // up to the block check.
        x.fake.reads.erase(x.fake.reads.begin() + static_cast<long>(failAt), x.fake.reads.end());
        pbx::PollResult result = kUnset;
        EXPECT_EQ(pbx::PollExchange(x.run(), result), nullptr) << failAt;
        EXPECT_EQ(result, 1) << failAt;
        // After 't' the frame is refused, so the exchange sends it again.
        EXPECT_EQ(x.fake.written.back(), failAt == 0 ? 'T' : 0x15) << failAt;
        EXPECT_TRUE(x.fake.logs.empty()) << failAt;
        EXPECT_EQ(x.platform.allocationAttempts, 0) << failAt;
    }
}

TEST(PollAnswersOfTheDriver, FailedOrStoppedNakAndAckChangeNothing) {
    struct Case {
        std::vector<int32_t> writeResults;  // poll, NAK, ACK
        std::vector<std::string> logs;
    };
    // Once a good frame has arrived, the message is delivered whatever becomes of the NAK or ACK.
    // A failed write is logged; a stop is not, and it does not turn the result into -1 here.
    const Case cases[] = {
        {{0, 1, 0}, {pbx::text::kSendFailedControl}},
        {{0, -99, 0}, {}},
        {{0, 0, 1}, {pbx::text::kSendFailedControl}},
        {{0, 0, -99}, {}},
    };
    for (const Case& c : cases) {
        linktest::Exchange x;
        x.fake.QueueReport(kShortReport);
        x.fake.writeResults.assign(c.writeResults.begin(), c.writeResults.end());
        pbx::PollResult result = kUnset;
        pbx::InboundMessage* message = pbx::PollExchange(x.run(), result);
        EXPECT_EQ(result, 0);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->payloadLength, 17);
        EXPECT_EQ(x.fake.LogTexts(), c.logs);
        pbx::FreeInboundMessage(x.platform, message);
    }
}

TEST(PollMemory, NoMemoryRefusesTheFrameAndKeepsNothing) {
    struct Case {
        int failAllocationAt;
        const char* log;
    };
    // The first allocation is for the message, the second for its payload. When the second fails,
    // the first block must be given back.
    const Case cases[] = {{1, pbx::text::kNoMemoryMessage}, {2, pbx::text::kNoMemoryPayload}};
    for (const Case& c : cases) {
        linktest::Exchange x;
        x.platform.failAllocationAt = c.failAllocationAt;
        x.fake.QueueReport(kShortReport);
        pbx::PollResult result = kUnset;
        EXPECT_EQ(pbx::PollExchange(x.run(), result), nullptr);
        EXPECT_EQ(result, 3);
        const std::vector<std::string> talk = x.fake.EventsWith({"log", "sleep", "write"});
        // A good frame that can't be stored is refused with NAK and never acknowledged, as the
        // driver has kept nothing of it.
        EXPECT_EQ(std::vector<std::string>(talk.end() - 3, talk.end()),
                  (std::vector<std::string>{LogOf(c.log), "sleep 500", "write 15"}));
        // The poll gives up at the allocation that failed and does not try again.
        EXPECT_EQ(x.platform.allocationAttempts, c.failAllocationAt);
        EXPECT_EQ(x.platform.LiveBlocks(), 0);
    }
}

}  // namespace
