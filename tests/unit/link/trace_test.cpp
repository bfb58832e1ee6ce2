/*
 * Feeds bytes to the trace writer and compares the text that lands in the platform's in-memory
 * files. The fixture tests keep one clock and one link state from byte to byte, so whether a
 * header is expected depends on the bytes and clock moves before it. The name and failure tests
 * build a new exchange for each case, so neither state nor files carry over. The tests move the
 * clock themselves, which makes the expected times exact.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/texts.h"
#include "link/trace.h"
#include "link_fixture.h"

namespace {

using pbx::kTraceRx;
using pbx::kTraceTx;

class TraceFile : public linktest::LinkTest {
protected:
    // By value: the date-time is packed, so no reference to its days is taken.
    double LastTraceDays() const { return fake.state.lastTraceTime.days; }

    // Each call hands over a single byte, so the choice between a new header and the running line
    // is made anew for every byte.
    void Byte(uint8_t byte, int32_t direction) { pbx::WriteTrace(run(), &byte, 1, direction); }
};

TEST_F(TraceFile, PrintableBytesAsThemselvesAllOthersInHex) {
    struct Case {
        uint8_t byte;
        const char* text;
    };
    // Both ends of the plain range, 0x20 and 0x7E, stand beside their outer neighbours 0x1F and
    // 0x7F. CR and LF come out as hex as well, which keeps a traced byte apart from the real line
    // break that opens a header.
    const Case cases[] = {{0x20, " "},     {0x7E, "~"},     {0x41, "A"},     {0x7F, "<7F>"}, {0x0D, "<0D>"},
                          {0xE8, "<E8>"},  {0x00, "<00>"},  {0x1F, "<1F>"},  {0xFF, "<FF>"}, {0x0A, "<0A>"}};
    // One header serves all ten bytes, since neither the clock nor the direction changes between
    // them.
    std::string expected = "\r\n14:03:07 TX: ";
    for (const Case& c : cases) {
        Byte(c.byte, kTraceTx);
        expected += c.text;
    }
    EXPECT_EQ(Trace(), expected);
    EXPECT_EQ(platform.appendCalls, 10);  // one per byte, header and byte together
}

TEST_F(TraceFile, NewLineOnDirectionChangeOrTwoSecondsOnTheClock) {
    struct Step {
        int64_t advanceMs;
        int32_t direction;
        uint8_t byte;
    };
    // Whole clock seconds are compared, each byte with the one before it. From 14:03:07.000, 'b'
    // falls at 07.999, 'c' at 08.999 and 'd' at 10.999, so only 'd' is two seconds on. Setting the
    // clock back gives a negative difference and no header: 'h' at 14:02:11 continues the line,
    // 'i' at 14:02:12 too, and 'j' at 14:02:14 starts a new one.
    const Step steps[] = {
        {0, kTraceTx, 'a'},       // long since the last entry
        {999, kTraceTx, 'b'},     // same second on the clock
        {1000, kTraceTx, 'c'},    // one second on
        {2000, kTraceTx, 'd'},    // two seconds on
        {0, kTraceRx, 'e'},       // direction changed
        {0, kTraceTx, 'f'},
        {1, kTraceTx, 'g'},       // one second on, though only a millisecond later
        {-60000, kTraceTx, 'h'},  // clock set back a minute
        {1000, kTraceTx, 'i'},
        {2000, kTraceTx, 'j'},
    };
    for (const Step& s : steps) {
        platform.Advance(s.advanceMs);
        Byte(s.byte, s.direction);
    }
    EXPECT_EQ(Trace(),
              "\r\n14:03:07 TX: abc"
              "\r\n14:03:10 TX: d"
              "\r\n14:03:10 RX: e"
              "\r\n14:03:10 TX: fghi"
              "\r\n14:02:14 TX: j");
}

TEST_F(TraceFile, MidnightMovesOnToTheNextDaysFile) {
    // One second before midnight, so the next advance changes the date in the file name while
    // staying under the two seconds that would bring a header.
    platform.SetClock(2024, 3, 15, 23, 59, 59);
    Byte('a', kTraceRx);
    platform.Advance(1000);
    Byte('b', kTraceRx);  // within a second, same direction: the new file starts without a header
    platform.Advance(500);
    Byte('c', kTraceTx);
    EXPECT_EQ(Trace(), "\r\n23:59:59 RX: a");
    EXPECT_EQ(Trace("/opt/hotel/bin/PKT_20240316.TXT"), "b\r\n00:00:00 TX: c");
}

TEST_F(TraceFile, StateAfterEveryCallAndNothingAtAllWhenOff) {
    Byte('a', kTraceRx);
    EXPECT_EQ(fake.state.lastTraceDirection, kTraceRx);
    EXPECT_EQ(LastTraceDays(), pbx::MakeDateTime(2024, 3, 15, 14, 3, 7).days);

    // The clock still moves on while tracing is off, but the skipped byte must leave neither text
    // nor a changed time or direction behind.
    fake.host.traceEnabled = 0;
    platform.Advance(5000);
    Byte('b', kTraceTx);
    EXPECT_EQ(platform.appendCalls, 1);
    EXPECT_EQ(fake.state.lastTraceDirection, kTraceRx);
    EXPECT_EQ(LastTraceDays(), pbx::MakeDateTime(2024, 3, 15, 14, 3, 7).days);

    // Switched on again, the first decision compares with the state as it was left.
    fake.host.traceEnabled = 1;
    // Same direction as 'a', so this header at 14:03:12 comes from the five seconds since
    // 14:03:07. Had the skipped 'b' touched the state, its TX would have been the cause instead.
    Byte('c', kTraceRx);
    pbx::WriteTrace(run(), nullptr, 0, kTraceTx);  // no byte, but a header and the state
    platform.Advance(1000);
    // No second header: the empty call already stored TX and 14:03:12, and only one second has
    // passed since.
    Byte('d', kTraceTx);
    EXPECT_EQ(Trace(), "\r\n14:03:07 RX: a\r\n14:03:12 RX: c\r\n14:03:12 TX: d");
}

TEST_F(TraceFile, ExistingFileIsAppendedTo) {
    // The old text ends in the middle of a line, so the CR LF that opens the header is what
    // separates it from the new entry.
    platform.files[linktest::kTracePath] = "\r\n09:00:00 RX: old";
    Byte('n', kTraceRx);
    EXPECT_EQ(Trace(), "\r\n09:00:00 RX: old\r\n14:03:07 RX: n");
}

TEST(TraceName, DirectoryOfTheProgramAndItsSeparator) {
    struct Case {
        std::string program;
        char separator;
        std::string file;
    };
    // The last program path is 1 + 249 + 5 = 255 characters, the longest accepted here; the
    // failure test below adds one more. The trace name made from it is longer still, 1 + 249 + 1 +
    // 16 = 267, and must come out whole.
    const Case cases[] = {
        {"D:\\App\\host.exe", '\\', "D:\\App\\PKT_20240315.TXT"},
        {"/opt/hotel/bin/host", '/', "/opt/hotel/bin/PKT_20240315.TXT"},
        {"/host", '/', "/PKT_20240315.TXT"},
        {"/" + std::string(249, 'd') + "/host", '/', "/" + std::string(249, 'd') + "/PKT_20240315.TXT"},
    };
    for (const Case& c : cases) {
        linktest::Exchange x;
        x.platform.executablePath = c.program;
        x.platform.separator = c.separator;
        const uint8_t byte = 'x';
        pbx::WriteTrace(x.run(), &byte, 1, kTraceTx);
        ASSERT_EQ(x.platform.files.size(), 1u) << c.program;
        EXPECT_EQ(x.platform.files.begin()->first, c.file);
        EXPECT_TRUE(x.fake.logs.empty());
    }
}

TEST(TraceFailure, LoggedOnceWithTheNameAsFarAsItWasFormed) {
    struct Case {
        const char* what;
        std::string program;
        bool pathFails;
        bool appendFails;
        std::string name;
    };
    // The name in the log shows how far the work got: empty when the program path could not be had
    // or has 256 characters, the bare file name when there is no directory to put before it, and
    // the full path when only the append failed.
    const Case cases[] = {
        {"no program path", "/opt/hotel/bin/host", true, false, ""},
        {"program path too long", "/" + std::string(249, 'd') + "/hosts", false, false, ""},
        {"no directory in the path", "host.exe", false, false, "PKT_20240315.TXT"},
        {"file not written", "/opt/hotel/bin/host", false, true, "/opt/hotel/bin/PKT_20240315.TXT"},
    };
    for (const Case& c : cases) {
        linktest::Exchange x;
        x.platform.executablePath = c.program;
        x.platform.executablePathFails = c.pathFails;
        x.platform.appendFails = c.appendFails;
        // Three failing writes for one expected log entry. The direction is still stored each
        // time, as the last check of the loop shows.
        for (uint8_t byte : {0x05, 0x06, 0x02}) pbx::WriteTrace(x.run(), &byte, 1, kTraceRx);
        EXPECT_EQ(x.fake.LogTexts(), std::vector<std::string>{"Neuspjelo pisanje u datoteku prometa: " + c.name})
            << c.what;
        EXPECT_TRUE(x.platform.files.empty()) << c.what;
        EXPECT_EQ(x.fake.state.lastTraceDirection, kTraceRx);
    }
}

TEST_F(TraceFile, FailureIsToldAgainOnlyAfterTheStateIsReset) {
    platform.appendFails = true;
    Byte('a', kTraceTx);
    Byte('b', kTraceTx);
    platform.appendFails = false;
    // A write that succeeds in between does not bring the message back: the failure of 'd' stays
    // silent, and only ResetState lets 'e' log again.
    Byte('c', kTraceTx);
    platform.appendFails = true;
    Byte('d', kTraceTx);
    EXPECT_EQ(fake.logs.size(), 1u);
    pbx::ResetState(fake.state, platform.Now());
    Byte('e', kTraceTx);
    EXPECT_EQ(fake.logs.size(), 2u);
    EXPECT_EQ(fake.logs[1].text, std::string(
                                     "Neuspjelo pisanje u datoteku prometa: /opt/hotel/bin/PKT_20240315.TXT"));
}

}  // namespace
