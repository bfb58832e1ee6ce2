/*
 * Checks the conversions between the driver's values and the host's own: date-times and spans to
 * text and seconds, a clock time to the day a wake-up rings, and Windows-1250 bytes to UTF-8. A
 * PbxDateTime is a day number with the time of day as its fraction, beside a status that must be 0
 * for the value to count. What cannot be converted comes back as no text, an empty string or zero
 * seconds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/host_time.h"
#include "session/win1250.h"

namespace pbxhost {
namespace {

// Day 0 is 30 December 1899, so 06:00 on that day is 0.25. The day before has a negative number,
// where the fraction needs its own handling to read as 06:00 again and not 18:00.
TEST(HostTime, DateTimesReadBackAsLocalText) {
    struct Case {
        LocalTime fields;
        const char* text;
    } cases[] = {
        {{2024, 3, 15, 14, 2, 30}, "2024-03-15 14:02:30"},
        {{2024, 2, 29, 0, 0, 0}, "2024-02-29 00:00:00"},
        {{2023, 12, 31, 23, 59, 59}, "2023-12-31 23:59:59"},
        {{1899, 12, 30, 6, 0, 0}, "1899-12-30 06:00:00"},
        {{1899, 12, 29, 6, 0, 0}, "1899-12-29 06:00:00"},  // before the epoch the time counts forward
    };
    for (const auto& c : cases) {
        const PbxDateTime value = MakeDateTime(c.fields);
        EXPECT_EQ(IsoText(value).value_or("none"), c.text);
    }
    // The day number itself, as the driver builds it: 15 March 2024 is day 45366.
    EXPECT_DOUBLE_EQ(MakeDateTime({2024, 3, 15, 12, 0, 0}).days, 45366.5);
}

// A status other than 0 voids even a good day number. 1e300 is finite but far outside the
// calendar, so a check for NaN and infinity alone would let it through.
TEST(HostTime, InvalidOrUnreadableDateTimesHaveNoText) {
    EXPECT_FALSE(IsoText(PbxDateTime{45366.5, 1}));
    EXPECT_FALSE(IsoText(PbxDateTime{std::numeric_limits<double>::quiet_NaN(), 0}));
    EXPECT_FALSE(IsoText(PbxDateTime{std::numeric_limits<double>::infinity(), 0}));
    EXPECT_FALSE(IsoText(PbxDateTime{1e300, 0}));
}

// Parts may run past their usual range: 9 hours, 99 minutes and 99 seconds are 32400 + 5940 + 99 =
// 38439. Such fractions of a day are not exact in binary, so the seconds have to be rounded, not
// cut off.
TEST(HostTime, SpansGiveWholeSeconds) {
    EXPECT_EQ(WholeSeconds(PbxSpan{2 / 1440.0 + 30 / 86400.0, 0}), 150);
    EXPECT_EQ(WholeSeconds(PbxSpan{9 / 24.0 + 99 / 1440.0 + 99 / 86400.0, 0}), 38439);
    EXPECT_EQ(WholeSeconds(PbxSpan{0.0, 0}), 0);
    EXPECT_EQ(WholeSeconds(PbxSpan{std::numeric_limits<double>::quiet_NaN(), 0}), 0);
}

TEST(HostTime, WakeUpTimeIsTheNextTimeTheClockShowsIt) {
    const LocalTime now = LocalNow();
    const PbxDateTime at = NextOccurrence(6, 30);
    ASSERT_EQ(at.status, 0);
    const std::string text = IsoText(at).value_or("");
    EXPECT_EQ(text.substr(11), "06:30:00");
    const PbxDateTime today = MakeDateTime({now.year, now.month, now.day, 6, 30, 0});
    // 06:30 is minute 390, and 390 itself counts as passed: at 06:29 the call is for today, at
    // 06:30 for tomorrow.
    const bool passed = now.hour * 60 + now.minute >= 6 * 60 + 30;
    EXPECT_DOUBLE_EQ(at.days, today.days + (passed ? 1 : 0));
}

// The exchange's rule (the simulator's test pins the same minute): an order
// placed within the minute it names rings the next day.
TEST(HostTime, AWakeUpRingsTheDayItWasOrderedOrTheNext) {
    const struct {
        const char* at;
        const char* time;
        const char* day;
    } cases[] = {
        {"2026-12-24 21:00:00", "06:30", "2026-12-25"},
        {"2026-12-24 05:00:00", "06:30", "2026-12-24"},
        {"2026-12-24 06:29:59", "06:30", "2026-12-24"},
        {"2026-12-24 06:30:00", "06:30", "2026-12-25"},  // in the minute it names
        {"2026-12-24 06:30:59", "06:30", "2026-12-25"},
        {"2026-12-31 23:59:00", "00:00", "2027-01-01"},
        {"2028-02-28 08:00:00", "07:00", "2028-02-29"},
        {"", "06:30", ""},
        {"2026-12-24 05:00:00", "6:30", ""},
        {"2026-12-24 05:00:00", "ab:cd", ""},
        {"2026-02-30 05:00:00", "06:30", ""},
    };
    // An empty day means no answer: no order time, a date that does not exist, or a time not
    // written as two digits, colon, two digits. So 6:30 is refused here although an order line may
    // carry it.
    for (const auto& c : cases) EXPECT_EQ(WakeUpDay(c.at, c.time), c.day) << c.at << " " << c.time;
    // The first pair is the time of the order, the second the wake-up.
    EXPECT_TRUE(RingsNextDay(6, 30, 6, 30));
    EXPECT_FALSE(RingsNextDay(6, 29, 6, 30));
}

TEST(Win1250, DriverTextsBecomeUtf8) {
    Win1250ToUtf8 convert;
    ASSERT_TRUE(convert.ok());
    // A hex escape swallows every hex digit after it, so the literal is split before the e of
    // "enje".
    EXPECT_EQ(convert("Poslano je: Bu\xF0" "enje za 101 u 06:30"), "Poslano je: Buđenje za 101 u 06:30");
    EXPECT_EQ(convert("Poni\x9A" "tavanje, du\x9E" "ine, po\xE8" "etak"), "Poništavanje, dužine, početak");
    EXPECT_EQ(convert("\x8A\x8E\xC8\xD0"), "ŠŽČĐ");
    EXPECT_EQ(convert(""), "");
    EXPECT_EQ(convert(nullptr), "");
}

// Each byte without a character in Windows-1250 becomes U+FFFD, three bytes in UTF-8, and the text
// after it goes on.
TEST(Win1250, UndefinedBytesAreShownNotDropped) {
    Win1250ToUtf8 convert;
    EXPECT_EQ(convert("a\x81" "b\x98" "c"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c");
    // Long texts cross the converter's buffer.
    const std::string longText(1000, '\x9A');
    std::string expected;
    // Each input byte grows to two, so 1000 bytes must give 2000.
    for (int i = 0; i < 1000; ++i) expected += "š";
    EXPECT_EQ(convert(longText.c_str()), expected);
}

}  // namespace
}  // namespace pbxhost
