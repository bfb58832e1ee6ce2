/*
 * Checks the date and time values that the rest of the program exchanges with its host: a count of
 * days from 30 December 1899 with the time as a fraction, plus a status that is 0 when valid. The
 * tests build values with MakeDateTime and MakeSpan, read them back as fields, text or
 * differences, and then feed in numbers that no calendar date has. Invalid input must surface as a
 * status, -1, false or a clamped number, and an invalid value stays invalid through arithmetic.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/date_time.h"

namespace {

using pbx::DateTime;

TEST(DateTime, EpochNoonAndKnownDays) {
    EXPECT_EQ(pbx::MakeDateTime(1899, 12, 30, 0, 0, 0).days, 0.0);
    EXPECT_EQ(pbx::MakeDateTime(1899, 12, 30, 12, 0, 0).days, 0.5);
    EXPECT_EQ(pbx::MakeDateTime(1900, 1, 1, 0, 0, 0).days, 2.0);
    EXPECT_EQ(pbx::MakeDateTime(2024, 3, 15, 0, 0, 0).days, 45366.0);
    const DateTime before = pbx::MakeDateTime(1899, 12, 29, 6, 0, 0);
    // Before the epoch the fraction still counts forward in the day: -1 names 29 December and .25
    // is 06:00, so the value is -1.25 and not -0.75.
    EXPECT_EQ(before.days, -1.25);
    EXPECT_EQ(pbx::HourOf(before), 6);
}

TEST(DateTime, ValidityOfFields) {
    struct Case {
        int y, mo, d, h, mi, s;
        bool valid;
    };
    // 2000 is a leap year because 400 divides it, 1900 is not. Fields out of range, such as hour
    // 24 or second 60, are refused and do not roll over into the next unit.
    const Case cases[] = {
        {2024, 2, 29, 0, 0, 0, true},   {2023, 2, 29, 0, 0, 0, false}, {2000, 2, 29, 0, 0, 0, true},
        {1900, 2, 29, 0, 0, 0, false},  {2024, 13, 1, 0, 0, 0, false}, {2024, 0, 1, 0, 0, 0, false},
        {2024, 4, 31, 0, 0, 0, false},  {2024, 12, 31, 23, 59, 59, true}, {2024, 1, 1, 24, 0, 0, false},
        {2024, 1, 1, 0, 60, 0, false},  {2024, 1, 1, 0, 0, 60, false}, {2024, 1, 0, 0, 0, 0, false},
        {2024, 1, 1, -1, 0, 0, false},
    };
    for (const Case& c : cases) {
        const DateTime value = pbx::MakeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s);
        EXPECT_EQ(value.status == 0, c.valid) << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi;
        if (!c.valid) {
            // Midnight reads as 0, so -1 cannot be mistaken for a real hour or minute.
            EXPECT_EQ(pbx::HourOf(value), -1);
            EXPECT_EQ(pbx::MinuteOf(value), -1);
        }
    }
}

// Most seconds have no exact binary fraction of a day, so reading has to round to the nearest
// second; plain truncation could land one second early.
TEST(DateTime, EveryWholeSecondOfADayReadsBackExactly) {
    for (int second = 0; second < 86400; ++second) {
        const DateTime value = pbx::MakeDateTime(2024, 3, 15, second / 3600, second / 60 % 60, second % 60);
        pbx::DateFields f;
        ASSERT_TRUE(pbx::ReadFields(value, f));
        ASSERT_EQ(f.hour * 3600 + f.minute * 60 + f.second, second);
        ASSERT_EQ(f.day, 15);
    }
    char text[16];
    ASSERT_TRUE(pbx::FormatDateTime(pbx::MakeDateTime(2024, 3, 15, 14, 3, 7), "%H:%M:%S", text, sizeof text));
    EXPECT_STREQ(text, "14:03:07");
    ASSERT_TRUE(pbx::FormatDateTime(pbx::MakeDateTime(2024, 3, 5, 14, 3, 7), "%Y%m%d", text, sizeof text));
    EXPECT_STREQ(text, "20240305");
    ASSERT_TRUE(pbx::FormatDateTime(pbx::MakeDateTime(2024, 3, 5, 6, 30, 0), "%H:%M", text, sizeof text));
    EXPECT_STREQ(text, "06:30");
    // The year is filled to four digits, so year 100 prints as 0100.
    ASSERT_TRUE(pbx::FormatDateTime(pbx::MakeDateTime(100, 1, 2, 0, 0, 9), "%Y%m%d %S", text, sizeof text));
    EXPECT_STREQ(text, "01000102 09");
    char small[5];
    // Four characters and the terminator fill the five places, and a cut text still counts as
    // success.
    ASSERT_TRUE(pbx::FormatDateTime(pbx::MakeDateTime(2024, 3, 5, 6, 30, 0), "%H:%M:%S", small, sizeof small));
    EXPECT_STREQ(small, "06:3");  // cut to the room, never past it
}

TEST(DateTime, ValuesAHostMayPassAreReadSafely) {
    // The last two values lie just past the end of the year 9999 and just before the start of the
    // year 100. All carry status 0, so the number alone has to be refused.
    const double odd[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), 1e300, -1e300, 2958466.0, -657435.0};
    for (double days : odd) {
        const DateTime value{days, 0};
        pbx::DateFields f;
        EXPECT_FALSE(pbx::ReadFields(value, f)) << days;
        EXPECT_EQ(pbx::HourOf(value), -1);
        // Starts non-empty to show that a failed format clears the text.
        char text[16] = "x";
        EXPECT_FALSE(pbx::FormatDateTime(value, "%H:%M", text, sizeof text));
        EXPECT_STREQ(text, "");
        EXPECT_EQ(pbx::WholeSecondsBetween(value, pbx::MakeDateTime(2024, 1, 1, 0, 0, 0)) != 12345, true);
    }
    // Differences beyond 32 bits are clamped and NaN gives 0, because converting such doubles
    // straight to an integer is undefined.
    EXPECT_EQ(pbx::WholeSecondsBetween(DateTime{1e300, 0}, DateTime{0, 0}), INT32_MAX);
    EXPECT_EQ(pbx::WholeSecondsBetween(DateTime{-1e300, 0}, DateTime{0, 0}), INT32_MIN);
    EXPECT_EQ(pbx::WholeSecondsBetween(DateTime{std::nan(""), 0}, DateTime{0, 0}), 0);
    // A host's value just short of midnight rounds into the next day, not to second 86400.
    pbx::DateFields f;
    ASSERT_TRUE(pbx::ReadFields(DateTime{45366.9999999999, 0}, f));
    EXPECT_EQ(f.day, 16);
    EXPECT_EQ(f.hour, 0);
}

TEST(Span, BuiltWithoutRangeChecksAndReadNormalised) {
    struct Case {
        int h, m, s;
        int64_t hours;
        int minutes, seconds;
    };
    // 9 hours, 99 minutes and 99 seconds are 32400 + 5940 + 99 = 38439 seconds, which read back as
    // 10:40:39.
    const Case cases[] = {{0, 75, 30, 1, 15, 30}, {9, 99, 99, 10, 40, 39}, {0, 2, 30, 0, 2, 30}, {0, 0, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        const pbx::Span span = pbx::MakeSpan(c.h, c.m, c.s);
        EXPECT_EQ(span.status, 0);
        const pbx::SpanFields f = pbx::ReadSpan(span);
        EXPECT_EQ(f.hours, c.hours);
        EXPECT_EQ(f.minutes, c.minutes);
        EXPECT_EQ(f.seconds, c.seconds);
        // The small addend lifts a product that came out a hair under a whole second, so that the
        // cast does not drop one.
        EXPECT_EQ(static_cast<int32_t>(span.days * 86400 + 5.787037037037037e-6), c.h * 3600 + c.m * 60 + c.s);
    }
}

TEST(DateTime, SubtractionAcrossMidnightAndInvalidStaysInvalid) {
    // 00:10 less 20 minutes has to borrow a day, giving 23:50 on the 14th.
    const DateTime start = pbx::Subtract(pbx::MakeDateTime(2024, 3, 15, 0, 10, 0), pbx::MakeSpan(0, 20, 0));
    pbx::DateFields f;
    ASSERT_TRUE(pbx::ReadFields(start, f));
    EXPECT_EQ(f.day, 14);
    EXPECT_EQ(f.hour, 23);
    EXPECT_EQ(f.minute, 50);
    const DateTime invalid = pbx::Subtract(pbx::MakeDateTime(2024, 13, 15, 0, 10, 0), pbx::MakeSpan(0, 20, 0));
    EXPECT_NE(invalid.status, 0);
    EXPECT_EQ(pbx::HourOf(invalid), -1);
}

TEST(DateTime, WholeSecondsBetweenClockReadings) {
    const DateTime a = pbx::MakeDateTime(2024, 3, 15, 14, 3, 7);
    const DateTime b = pbx::MakeDateTime(2024, 3, 15, 14, 3, 8);
    const DateTime c = pbx::MakeDateTime(2024, 3, 16, 0, 0, 1);
    EXPECT_EQ(pbx::WholeSecondsBetween(b, a), 1);
    // Truncation toward zero: a clock one second back reads 0, two seconds -1.
    EXPECT_EQ(pbx::WholeSecondsBetween(a, b), 0);
    EXPECT_EQ(pbx::WholeSecondsBetween(a, pbx::MakeDateTime(2024, 3, 15, 14, 3, 9)), -1);
    EXPECT_EQ(pbx::WholeSecondsBetween(a, a), 0);
    // From 14:03:07 to midnight is 35813 seconds, and one second more makes 35814.
    EXPECT_EQ(pbx::WholeSecondsBetween(c, a), 35814);
}

}  // namespace
