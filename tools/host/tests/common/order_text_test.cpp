/*
 * Pins how one line of text becomes a HostOrder. Tables of lines go through ParseOrderLine, which
 * answers kOrder, kSkip or kBad and fills in the command or a message. Messages are compared
 * whole, so rewording one in the parser means changing it here too. The same order given as
 * separate fields to ParseOrderFields has to meet the same verdict, fault and message as its
 * joined line.
 */
#include <gtest/gtest.h>

#include "common/order_text.h"

namespace pbxhost {
namespace {

// The command word may be in either case, and blanks, tabs or a final carriage return around the
// words do not count. With a colon or a dot the hour may have one digit, as in 6:05; without a
// separator all four digits are needed, as in 0630.
TEST(CommandText, GoodLinesBecomeCommands) {
    struct Case {
        const char* line;
        OrderKind kind;
        const char* extension;
        const char* classCode;
        int hour, minute;
    } cases[] = {
        {"class 101 31", OrderKind::kClass, "101", "31", 0, 0},
        {"  CLASS\t7 A  ", OrderKind::kClass, "7", "A", 0, 0},
        {"wake 1205 06:30", OrderKind::kWake, "1205", "", 6, 30},
        {"wake 12 6:05\r", OrderKind::kWake, "12", "", 6, 5},
        {"cancel 101 23:59", OrderKind::kCancel, "101", "", 23, 59},
        // As a clerk writes a time too.
        {"wake 205 6.30", OrderKind::kWake, "205", "", 6, 30},
        {"wake 205 06.30", OrderKind::kWake, "205", "", 6, 30},
        {"wake 205 0630", OrderKind::kWake, "205", "", 6, 30},
        {"cancel 205 2359", OrderKind::kCancel, "205", "", 23, 59},
    };
    for (const auto& c : cases) {
        // New for each case, so the empty class code of a wake and the 0:00 of a class cannot be
        // left over from the line before.
        HostOrder command;
        std::string message;
        // A refused line ends the test here, since the fields below mean nothing without an order.
        ASSERT_EQ(ParseOrderLine(c.line, command, message), ParseResult::kOrder) << c.line << ": " << message;
        EXPECT_EQ(command.kind, c.kind) << c.line;
        EXPECT_EQ(command.extension, c.extension) << c.line;
        EXPECT_EQ(command.classCode, c.classCode) << c.line;
        EXPECT_EQ(command.hour, c.hour) << c.line;
        EXPECT_EQ(command.minute, c.minute) << c.line;
    }
}

// A line that starts with # is skipped even when the rest of it would be a good order.
TEST(CommandText, BlankLinesAndCommentsAreSkipped) {
    HostOrder command;
    std::string message;
    for (const char* line : {"", "   \t", "# wake 101 06:30", "#"})
        EXPECT_EQ(ParseOrderLine(line, command, message), ParseResult::kSkip) << line;
}

// Shape is told apart from range. 2460 has the four digits of a time but names no minute of the
// day, while 630 is a digit short and 06:3 lacks a minute digit, so those two get the HH:MM
// message. A wrong number of words gets the usage of that command.
TEST(CommandText, BadLinesSayWhatIsWrong) {
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"ring 101 06:30", "unknown command 'ring' (use class, wake or cancel)"},
        {"wake 101", "usage: wake EXTENSION HH:MM"},
        {"class 101 31 extra", "usage: class EXTENSION CODE"},
        {"wake 10a 06:30", "the extension must be 1 to 4 digits, not '10a'"},
        {"wake 12345 06:30", "the extension must be 1 to 4 digits, not '12345'"},
        {"wake 101 24:00", "no such time of day: '24:00'"},
        {"cancel 101 06:60", "no such time of day: '06:60'"},
        {"wake 101 630", "the time must be HH:MM, not '630'"},
        {"wake 101 06.3", "the time must be HH:MM, not '06.3'"},
        {"wake 101 2460", "no such time of day: '2460'"},
        {"wake 101 06:3", "the time must be HH:MM, not '06:3'"},
        {"wake 101 -6:30", "the time must be HH:MM, not '-6:30'"},
        {"class 101 123", "the class code must be 1 or 2 letters or digits, not '123'"},
        {"class 101 ';", "the class code must be 1 or 2 letters or digits, not '';'"},
    };
    for (const auto& c : cases) {
        HostOrder command;
        std::string message;
        EXPECT_EQ(ParseOrderLine(c.line, command, message), ParseResult::kBad) << c.line;
        EXPECT_EQ(message, c.message) << c.line;
    }
}

// A form's fields and a database row are parsed as their line would be.
TEST(CommandText, FieldsAreJudgedAsTheirLineIs) {
    const struct {
        // The value is a time for wake and cancel, and a class code for class.
        const char *kind, *extension, *value;
    } cases[] = {
        {"wake", "101", "06:30"}, {"cancel", "9999", "23:59"}, {"class", "1", "A1"},  {"wake", "12345", "06:30"},
        {"wake", "10a", "06:30"}, {"wake", "101", "24:00"},    {"class", "101", "123"}, {"ring", "101", "06:30"},
    };
    for (const auto& c : cases) {
        HostOrder fromFields, fromLine;
        std::string fieldsMessage, lineMessage;
        OrderFault fieldsFault, lineFault;
        const bool good = ParseOrderFields(c.kind, c.extension, c.value, fromFields, fieldsMessage, fieldsFault);
        const ParseResult line = ParseOrderLine(std::string(c.kind) + " " + c.extension + " " + c.value, fromLine,
                                                lineMessage, lineFault);
        SCOPED_TRACE(std::string(c.kind) + " " + c.extension + " " + c.value);
        EXPECT_EQ(good, line == ParseResult::kOrder);
        // Compared for good orders as well, so both ways must agree on the fault even when there
        // is none.
        EXPECT_EQ(fieldsFault, lineFault);
        EXPECT_EQ(fieldsMessage, lineMessage);
        // What a refused order holds is left unchecked; only accepted ones must describe
        // themselves alike.
        if (good) {
            EXPECT_EQ(Describe(fromFields), Describe(fromLine));
        }
    }
    EXPECT_TRUE(IsExtension("1"));
    // The limit itself passes and one digit more fails, whatever the constant is set to; the
    // messages above spell it out as 4.
    EXPECT_TRUE(IsExtension(std::string(kMostExtensionDigits, '9')));
    EXPECT_FALSE(IsExtension(std::string(kMostExtensionDigits + 1, '9')));
    EXPECT_FALSE(IsExtension(""));
}

TEST(CommandText, KindsMapToTheDriversCodes) {
    EXPECT_STREQ(OrderCode(OrderKind::kClass), "63");
    EXPECT_STREQ(OrderCode(OrderKind::kWake), "64");
    EXPECT_STREQ(OrderCode(OrderKind::kCancel), "65");
}

}  // namespace
}  // namespace pbxhost
