/*
 * Holds pbx::FormatTextV to what std::vsnprintf does with the same format and arguments. Both runs
 * the two into equal buffers, and EXPECT_AS_VSNPRINTF compares the contents and the returned
 * lengths, so no expected text is spelled out. The cases go from the driver's own formats through
 * widths and cuts to directives beyond those.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/text_format.h"
#include "common/texts.h"

namespace {

struct Pair {
    std::string ours;
    std::string theirs;
    int ourLength;
    int theirLength;
};

// The same text by FormatTextV and by vsnprintf, each into size bytes that
// start out as 'x'.
Pair Both(size_t size, const char* format, ...) {
    std::string ours(size, 'x');
    std::string theirs(size, 'x');
    va_list args;
    va_start(args, format);
    // A va_list can't be read again once a function has consumed it, so the second formatter gets
    // a copy taken before the first call.
    va_list copy;
    va_copy(copy, args);
    const int ourLength = pbx::FormatTextV(&ours[0], size, format, args);
    const int theirLength = std::vsnprintf(&theirs[0], size, format, copy);
    va_end(copy);
    va_end(args);
    // The whole buffers: what lies past the terminator must be alike too.
    return Pair{ours, theirs, ourLength, theirLength};
}

// A macro, so that a failure is reported at the line of the case and shows its arguments as
// written.
#define EXPECT_AS_VSNPRINTF(...)                                     \
    do {                                                             \
        const Pair pair = Both(__VA_ARGS__);                         \
        EXPECT_EQ(pair.ours, pair.theirs) << #__VA_ARGS__;           \
        EXPECT_EQ(pair.ourLength, pair.theirLength) << #__VA_ARGS__; \
    } while (0)

TEST(TextFormat, DriversTextsComeOutAsVsnprintfWritesThem) {
    using namespace pbx::text;
    EXPECT_AS_VSNPRINTF(256, kCallFormat, "101 ", "021", 3, 15, 3, 2024, 14, 2, 0, 2, 30);
    EXPECT_AS_VSNPRINTF(256, kCallFormat, " 12 ", "", 0, 1, 12, 2024, -1, -1, 10, 40, 39);
    EXPECT_AS_VSNPRINTF(256, kCallFormat, "\x9A\xF0", "0038512", 2147483647, 31, 1, 9999, 0, 0, -2147483647 - 1, 0, 0);
    EXPECT_AS_VSNPRINTF(256, kCallWithoutChargeFormat, "101 ", "021", 15, 3, 2024, 14, 5);
    EXPECT_AS_VSNPRINTF(256, kWakeUpStatusFormat, "41", "101 ", 15, 3, 2024, 6, 30);
    EXPECT_AS_VSNPRINTF(256, kUnsupportedFormat, '1', '0');
    EXPECT_AS_VSNPRINTF(256, kUnsupportedFormat, '\x9A', '~');
    EXPECT_AS_VSNPRINTF(256, kUnknownCodeFormat, "<00><01>");
    EXPECT_AS_VSNPRINTF(256, kClassEchoFormat, "31", "101");
    EXPECT_AS_VSNPRINTF(256, kWakeUpEchoFormat, "101", "06:30");
    EXPECT_AS_VSNPRINTF(256, kCancelEchoFormat, "101", "unread");
    EXPECT_AS_VSNPRINTF(256, kTraceFailedFormat, "/opt/hotel/bin/PKT_20240315.TXT");
    // The wire texts, with a sequence number past its three digits and one gone negative.
    EXPECT_AS_VSNPRINTF(1022, "%2s %03d %02d%02d%02d %02d%02d %-4s ", "3", 1000, 24, 3, 14, 9, 5, "101");
    // The empty string under %64s gives 64 blanks, and the lowest int takes eleven characters
    // where %03d asks for three.
    EXPECT_AS_VSNPRINTF(1022, "65 %03d %02d%02d%02d %02d%02d %-4s%64s%02d%02d ", -2147483647 - 1, -1, 12, 31, 23,
                        59, "12345", "", 6, 30);
}

TEST(TextFormat, FlagsWidthsAndTheCutAtTheEnd) {
    EXPECT_AS_VSNPRINTF(64, "[%5d|%-5d|%05d|%2d|%02d|%d]", 42, 42, -42, 12345, -7, 0);
    EXPECT_AS_VSNPRINTF(64, "[%4s|%-4s|%2s|%s|%%|%c]", "ab", "ab", "abcdef", "", 'z');
    EXPECT_AS_VSNPRINTF(64, "[%s]", static_cast<const char*>(nullptr));
    const std::string longText(3000, 'a');
    // The buffer keeps 2303 characters and the terminator, yet the returned length must be that of
    // the uncut text.
    EXPECT_AS_VSNPRINTF(2304, "Nije poslano: Nepoznata komanda %s za %s", longText.c_str(), "101");
    // The full text "abcdefgh-00012" has 14 characters; ten bytes hold "abcdefgh-" and the
    // terminator, so the cut falls right before the number.
    EXPECT_AS_VSNPRINTF(10, "%s-%05d", "abcdefgh", 12);
    EXPECT_AS_VSNPRINTF(10, "%12d", 7);
    EXPECT_AS_VSNPRINTF(1, "%s", "a");
}

TEST(TextFormat, OtherDirectivesAndZeroBytesAreLeftToVsnprintf) {
    EXPECT_AS_VSNPRINTF(64, "%x %s %u", 255, "a", 7u);
    EXPECT_AS_VSNPRINTF(64, "%.2s|%+d|% d", "abc", 5, 5);
    // The zero byte lands inside the text. The returned length is still 4, and the ")" after it is
    // compared because the buffers are compared whole.
    EXPECT_AS_VSNPRINTF(64, "(%c%c)", 'a', 0);
    EXPECT_AS_VSNPRINTF(64, "ends in %");
}

}  // namespace
