#include "protocol/command_fields.h"

#include <gtest/gtest.h>

using namespace pbxproto;

namespace {

const std::string kBlanks64(64, ' ');

// good stands for an empty reason. In a refused row an empty classCode or extension is not
// compared, while a good row compares both even when empty. An hour of -1 leaves hour and minute
// out.
struct Case {
    const char* name;
    std::string text;
    CommandKind kind;
    bool good;
    std::string classCode;
    std::string extension;
    int hour;
    int minute;
};

TEST(CommandParser, ReadsEveryLayoutAndRefusesMalformedOnes) {
    // A row refused for a value keeps its kind and the fields read: month 13 still gives class 31
    // and extension 101, and hour 24 comes back as 24. In "blank field short" an x takes the place
    // of the 64th blank, so the length stays right and only the content is wrong.
    const Case cases[] = {
        {"class", "31 007 240314 0905 101  ", CommandKind::kClass, true, "31", "101", -1, -1},
        {"one-character class", " 5 007 240314 0905 101  ", CommandKind::kClass, true, "5", "101", -1, -1},
        {"long class and extension", "123 1000 240314 0905 10001 ", CommandKind::kClass, true, "123", "10001", -1, -1},
        {"wake-up set", "65 008 240314 0905 101 " + kBlanks64 + "0630 ", CommandKind::kWakeUpSet, true, "", "101", 6, 30},
        {"wake-up cancel", "66 009 240314 0905 101 " + kBlanks64 + "0630 ", CommandKind::kWakeUpCancel, true, "", "101", 6, 30},
        {"five-character extension", "65 008 240314 0905 12345" + kBlanks64 + "2359 ", CommandKind::kWakeUpSet, true, "", "12345", 23, 59},
        {"empty class", "   007 240314 0905 101  ", CommandKind::kClass, false, "", "101", -1, -1},
        {"empty extension", "31 007 240314 0905      ", CommandKind::kClass, false, "31", "", -1, -1},
        {"month 13", "31 007 241314 0905 101  ", CommandKind::kClass, false, "31", "101", -1, -1},
        {"wake-up hour 24", "65 008 240314 0905 101 " + kBlanks64 + "2400 ", CommandKind::kWakeUpSet, false, "", "101", 24, 0},
        {"blank field short", "65 008 240314 0905 101 " + std::string(63, ' ') + "x0630 ", CommandKind::kWakeUpSet, false, "", "", -1, -1},
        {"no trailing blank", "65 008 240314 0905 101 " + kBlanks64 + "0630x", CommandKind::kWakeUpSet, false, "", "", -1, -1},
        {"two-digit number", "31 07 240314 0905 101  ", CommandKind::kUnknown, false, "", "", -1, -1},
        {"empty text", "", CommandKind::kUnknown, false, "", "", -1, -1},
        {"garbage", "hello world", CommandKind::kUnknown, false, "", "", -1, -1},
    };
    for (const Case& c : cases) {
        const CommandFields entry = ParseCommand(c.text);
        EXPECT_EQ(entry.kind, c.kind) << c.name;
        EXPECT_EQ(entry.reason.empty(), c.good) << c.name << ": " << entry.reason;
        if (c.good || !c.classCode.empty()) {
            EXPECT_EQ(entry.classCode, c.classCode) << c.name;
        }
        if (c.good || !c.extension.empty()) {
            EXPECT_EQ(entry.extension, c.extension) << c.name;
        }
        if (c.hour >= 0) {
            EXPECT_EQ(entry.wakeHour, c.hour) << c.name;
            EXPECT_EQ(entry.wakeMinute, c.minute) << c.name;
        }
    }
}

TEST(CommandParser, KeepsTheNumberAndMomentOfSending) {
    // The four-digit number moves the later fields one place on, and the extension is padded to
    // four places, so "7" also shows the padding removed.
    const CommandFields entry = ParseCommand("65 1234 240314 0905 7   " + kBlanks64 + "0630 ");
    EXPECT_EQ(entry.sequence, 1234);
    EXPECT_EQ(entry.moment, "240314 0905");
    EXPECT_EQ(entry.extension, "7");
}

}  // namespace
