// The trace file read back byte by byte, and what does not fit told by line.
#include "protocol/trace_reader.h"

#include <gtest/gtest.h>

#include "trace_test_support.h"

using namespace pbxproto;
using namespace prototest;

namespace {

TEST(TraceReader, ReadsTheBytesWithTheirTimeAndDirection) {
    // The poll that finds a short "43" report, as the driver traces it.
    const std::string text = "\r\n14:03:07 TX: T\r\n14:03:07 RX: t\r\n14:03:08 TX: <15>"
                             "\r\n14:03:08 RX: <02>430000000000000000000000<03><04>\r\n14:03:08 TX: <06>";
    Collected sink;
    // The third argument is the day: 2 adds 2 * 86400 seconds to the times read from the lines.
    const TraceReadResult result = ReadTrace(text.data(), text.size(), 2, TraceContinuation(), sink);
    EXPECT_TRUE(result.isTrace);
    EXPECT_EQ(result.lines, 6);
    EXPECT_EQ(result.badLines, 0);
    EXPECT_TRUE(sink.problems.empty());
    EXPECT_EQ(sink.Text(), "Tt\x15\x02" "430000000000000000000000\x03\x04\x06");
    // Three bytes up to the NAK, 27 for the frame (STX, 24 of body, ETX, block check) and the last
    // ACK. The block check is 04 because the 22 zeros cancel out: 0x34 ^ 0x33 ^ 0x03.
    ASSERT_EQ(sink.bytes.size(), 31u);
    EXPECT_FALSE(sink.bytes[0].rx);
    EXPECT_EQ(sink.bytes[0].time, 2 * 86400 + 14 * 3600 + 3 * 60 + 7);
    EXPECT_EQ(sink.bytes[0].line, 2);
    EXPECT_TRUE(sink.bytes[1].rx);
    // Byte 3 is the STX that opens its line; the '4' after it continues the same line.
    EXPECT_TRUE(sink.bytes[3].lineStart);
    EXPECT_FALSE(sink.bytes[4].lineStart);
    EXPECT_EQ(sink.bytes[3].time, 2 * 86400 + 14 * 3600 + 3 * 60 + 8);
    EXPECT_EQ(sink.bytes.back().line, 6);
}

TEST(TraceReader, BadInputIsToldByLineAndTheRestIsRead) {
    struct Case {
        const char* name;
        std::string text;
        int line;
        std::string problem;
        std::string bytes;
    };
    // The header "HH:MM:SS TX: " takes 13 characters, so a line's first byte is at column 14. A
    // bad escape loses nothing: its '<' is read as a character and the rest follows, which makes
    // five bytes of "<0G>T". A line without a valid header is skipped whole, and hour 25 makes a
    // header invalid, so the 't' on that line is missing from the result.
    const Case cases[] = {
        {"cut in a header", "\r\n14:03:07 TX: T\r\n14:03:0", 3, "line cut short in its header", "T"},
        {"cut in an escape", "\r\n14:03:07 TX: T<0", 2, "line cut short in an escape at column 15; its byte is lost",
         "T"},
        {"bad escape", "\r\n14:03:07 TX: <0G>T\r\n14:03:07 RX: t", 2,
         "bad escape \"<0G>\" at column 14 (a byte is written <HH>); read as the character <", "<0G>Tt"},
        {"raw control byte", "\r\n14:03:07 RX: \x02x", 2,
         "byte <02> written as itself at column 14 (the driver writes it as <HH>); read as it is", "\x02x"},
        {"no header", "\r\n14:03:07 TX: T\r\nhello\r\n14:03:08 RX: t", 3,
         "no line header \"HH:MM:SS TX: \" or \"HH:MM:SS RX: \"; line skipped", "Tt"},
        {"time out of range", "\r\n14:03:07 TX: T\r\n25:00:00 RX: t\r\n14:03:09 RX: x", 3,
         "no line header \"HH:MM:SS TX: \" or \"HH:MM:SS RX: \"; line skipped", "Tx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Collected sink;
        const TraceReadResult result = ReadTrace(c.text.data(), c.text.size(), 0, TraceContinuation(), sink);
        // One valid header is enough for a trace; a bad line beside it does not change that.
        EXPECT_TRUE(result.isTrace);
        EXPECT_EQ(result.badLines, 1);
        ASSERT_EQ(sink.problems.size(), 1u);
        EXPECT_EQ(sink.problems[0].first, c.line);
        EXPECT_EQ(sink.problems[0].second, c.problem);
        EXPECT_EQ(sink.Text(), c.bytes);
    }
}

TEST(TraceReader, AFileThatIsNoTraceIsToldOnce) {
    // The times here stand inside the lines, not at their start, so no line has a header.
    const std::string text = "id,call_start\n1,2024-03-15 14:02:30\n2,2024-03-15 14:05:00\n";
    Collected sink;
    const TraceReadResult result = ReadTrace(text.data(), text.size(), 0, TraceContinuation(), sink);
    EXPECT_FALSE(result.isTrace);
    ASSERT_EQ(sink.problems.size(), 1u);
    EXPECT_EQ(sink.problems[0].first, 0);
    EXPECT_EQ(sink.problems[0].second,
              "not a trace file: no line starts with \"HH:MM:SS TX: \" or \"HH:MM:SS RX: \"");
    EXPECT_TRUE(sink.bytes.empty());
}

TEST(TraceReader, ManyProblemsAreCountedAfterTheFirstFifty) {
    std::string text = "\r\n00:00:01 TX: T";
    // Each "noise" line lacks a header and is one problem of its own, while the first line keeps
    // the file a trace.
    for (int i = 0; i < 60; ++i) text += "\r\nnoise";
    Collected sink;
    const TraceReadResult result = ReadTrace(text.data(), text.size(), 0, TraceContinuation(), sink);
    EXPECT_EQ(result.badLines, 60);
    // 50 problems told one by one and a closing one with the count of the rest, 60 - 50 = 10;
    // badLines still counts all 60.
    ASSERT_EQ(sink.problems.size(), 51u);
    EXPECT_EQ(sink.problems.back(), std::make_pair(0, std::string("10 more problems not shown, 60 in all")));
}

// A file may begin in the middle of a line: at midnight the day before's
// last line goes on; at a driver's start its first bytes join the "last
// line", which the start set to TX.
TEST(TraceReader, AFileStartingMidLineContinuesTheLineBefore) {
    const std::string text = "<06>\r\n00:00:02 TX: T";
    Collected after;
    // 86399 is 23:59:59 of day 0. The continued byte takes this time as it stands, without the day
    // 1 given for the file, and keeps the direction RX.
    ReadTrace(text.data(), text.size(), 1, TraceContinuation{true, true, 86399}, after);
    ASSERT_EQ(after.bytes.size(), 2u);
    EXPECT_TRUE(after.bytes[0].rx);
    EXPECT_EQ(after.bytes[0].time, 86399);
    // Bytes before the first header are no problem here, unlike a later line without one.
    EXPECT_TRUE(after.problems.empty());

    Collected started;
    // A default continuation has no time to offer, so the byte borrows that of the first header,
    // 00:00:02 on day 1, and goes to TX.
    ReadTrace(text.data(), text.size(), 1, TraceContinuation(), started);
    ASSERT_EQ(started.bytes.size(), 2u);
    EXPECT_FALSE(started.bytes[0].rx);
    EXPECT_EQ(started.bytes[0].time, 86400 + 2) << "at the time of the first line";
    EXPECT_TRUE(started.problems.empty());
}

}  // namespace
