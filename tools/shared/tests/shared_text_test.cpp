/*
 * Checks the text formatter around the size of its first buffer, and the number reader at its
 * bounds and on malformed text.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "shared/printf_text.h"
#include "shared/whole_number.h"

namespace {

TEST(Printf, TakesAsMuchRoomAsTheTextNeeds) {
    EXPECT_EQ(pbxtext::Printf("%04d-%02d", 2024, 3), "2024-03");
    EXPECT_EQ(pbxtext::Printf("%s", ""), "");
    // Past the first buffer's 511 bytes nothing is cut, whatever the arguments.
    for (const size_t length : {511u, 512u, 513u, 4000u}) {
        // The characters around the text add four, so the results are 515, 516, 517 and 4004 long.
        const std::string text(length, 'x');
        EXPECT_EQ(pbxtext::Printf("<%s|%d>", text.c_str(), 7), "<" + text + "|7>") << length;
    }
}

TEST(WholeNumber, TheWholeTextWithinItsBounds) {
    struct Case {
        const char* text;
        bool taken;
        long long value;
    };
    // Both bounds are taken and their neighbours refused. A leading blank or plus passes because
    // strtoll accepts it; the last text overflows long long.
    const Case cases[] = {
        {"0", true, 0},     {"254", true, 254},     {"-5", true, -5},   {"255", false, 0}, {"-6", false, 0},
        {"", false, 0},     {"12x", false, 0},      {" 12", true, 12},  {"12 ", false, 0}, {"+7", true, 7},
        {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        long long wide = -1;
        EXPECT_EQ(pbxnumber::ToLong(c.text, -5, 254, wide), c.taken) << c.text;
        // Left as it was when refused.
        EXPECT_EQ(wide, c.taken ? c.value : -1) << c.text;
        long narrow = -1;
        EXPECT_EQ(pbxnumber::ToInt(c.text, -5, 254, narrow), c.taken) << c.text;
        EXPECT_EQ(narrow, c.taken ? c.value : -1) << c.text;
    }
    // strtoll also returns LLONG_MAX on overflow, so errno alone tells this valid number from one
    // too large.
    long long edge = 0;
    EXPECT_TRUE(pbxnumber::ToLong("9223372036854775807", 0, LLONG_MAX, edge));
    EXPECT_EQ(edge, LLONG_MAX);
}

}  // namespace
