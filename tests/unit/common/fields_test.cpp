/*
 * Checks the helpers that cut fields out of raw record bytes and tidy text in place: reading
 * decimals, copying text, trimming and comparing without regard to case. Small literal inputs go
 * in and the result is compared directly; the tests share nothing but the cast in Bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/fields.h"

namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(DecimalField, ReadOnItsOwnBytesByTheStringToIntegerRule) {
    struct Case {
        std::string data;
        int32_t offset, width, expected;
    };
    // "1234" at offset 1, width 2 reads "23". "12" at offset 1, width 4 runs past the data and
    // reads just "2". Fourteen nines stop at 2147483647, the largest int32_t, instead of wrapping.
    const Case cases[] = {
        {"07", 0, 2, 7},       {" 7", 0, 2, 7},       {"  ", 0, 2, 0},    {"1234", 1, 2, 23},
        {"-5", 0, 2, -5},      {"+5", 0, 2, 5},       {"7a", 0, 2, 7},    {"a7", 0, 2, 0},
        {"\t9", 0, 2, 9},      {"0012", 0, 4, 12},    {"12", 1, 4, 2},    {"12", 2, 2, 0},
        {"99999999999999", 0, 14, 2147483647},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pbx::DecimalField(Bytes(c.data), static_cast<int32_t>(c.data.size()), c.offset, c.width),
                  c.expected)
            << "'" << c.data << "' at " << c.offset;
}

TEST(TextField, EndsAtZeroByteFieldEndOrDataEnd) {
    char out[8];
    // The length is given because the literal holds a zero byte; without it the string would end
    // at "ab".
    const std::string data("ab\0cdef", 7);
    pbx::TextField(Bytes(data), 7, 0, 4, out);
    EXPECT_STREQ(out, "ab");
    pbx::TextField(Bytes(data), 7, 3, 2, out);
    EXPECT_STREQ(out, "cd");
    // Four bytes are asked for, but with a size of 5 just indexes 3 and 4 exist.
    pbx::TextField(Bytes(data), 5, 3, 4, out);
    EXPECT_STREQ(out, "cd");
    pbx::TextField(Bytes(data), 3, 3, 4, out);
    EXPECT_STREQ(out, "");
}

TEST(Trims, BothEndsAndTrailingFiller) {
    char text[16];
    std::strcpy(text, " 12 ");
    pbx::TrimBoth(text);
    EXPECT_STREQ(text, "12");
    std::strcpy(text, "\t\n\v\f\r ");
    pbx::TrimBoth(text);
    EXPECT_STREQ(text, "");
    std::strcpy(text, "021  \x01\xE8");
    pbx::TrimTrailingFiller(text);
    EXPECT_STREQ(text, "021");
    std::strcpy(text, "   ");
    pbx::TrimTrailingFiller(text);
    EXPECT_STREQ(text, "");
}

TEST(EqualsIgnoringAsciiCase, OnlyAsciiLettersFold) {
    EXPECT_TRUE(pbx::EqualsIgnoringAsciiCase("hotelcil", "HOTELCIL"));
    EXPECT_TRUE(pbx::EqualsIgnoringAsciiCase("", ""));
    EXPECT_FALSE(pbx::EqualsIgnoringAsciiCase(" CIL2", "CIL2"));
    EXPECT_FALSE(pbx::EqualsIgnoringAsciiCase("CIL2 ", "CIL2"));
    // These two bytes differ in bit 0x20 alone, as ASCII letter pairs do, so folding by that bit
    // without a range check would make them equal.
    EXPECT_FALSE(pbx::EqualsIgnoringAsciiCase("\xE8", "\xC8"));
}

}  // namespace
