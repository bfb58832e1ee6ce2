/*
 * Pins the exact characters that BuildWireText produces for each command kind and the numbering
 * that EncodeCommand adds on top. Record builds a host record, KindOfCode turns its code into a
 * kind, and Wire runs both through BuildWireText, so that a test can compare one string. A result
 * of -1 means refused and leaves an empty buffer. The later tests cover field widths, wake-up
 * times, the longest text that still fits, and the rule that a refused text takes no sequence
 * number.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "commands/command_encoding.h"
#include "common/date_time.h"
#include "common/run_state.h"

namespace {

using pbx::CommandKind;

const pbx::DateTime kMoment = pbx::MakeDateTime(2024, 3, 14, 9, 5, 0);
const std::string kBlanks64(64, ' ');

// The record keeps the pointers it is given, so the texts must outlive it; literals do, and longer
// texts need a named string. Zeroing first gives the fields not set here, such as attemptCount, a
// defined value.
CommandRecord Record(const char* code, const char* extension, const char* classCode = "",
                     pbx::DateTime wakeUp = pbx::MakeDateTime(2024, 3, 14, 6, 30, 0)) {
    CommandRecord record;
    std::memset(&record, 0, sizeof record);
    record.pending = 1;
    record.commandCode = code;
    record.extension = extension;
    record.classCode = classCode;
    record.wakeUpTime = wakeUp;
    return record;
}

// Turns a refusal into the text "<refused>", so that a failing comparison shows it instead of a
// stale buffer. The length returned must also equal strlen, which means the terminator is not
// counted.
std::string Wire(const CommandRecord& record, int32_t number, const pbx::DateTime& moment = kMoment) {
    char out[pbx::kWireTextSize];
    const int32_t length = pbx::BuildWireText(pbx::KindOfCode(record.commandCode), record, number, moment, out);
    if (length < 0) return "<refused>";
    EXPECT_EQ(static_cast<size_t>(length), std::strlen(out));
    return out;
}

// A class text is class code 2, number 3, date 6 and time 4, each followed by a blank, then the
// extension field 4 and a final blank: 24 characters. A wake-up text puts 64 blanks and the
// four-digit time between extension and final blank: 24 + 64 + 4 = 92.
TEST(CommandEncoding, WorkedExamples) {
    const std::string classText = Wire(Record("63", "101", "31"), 7);
    EXPECT_EQ(classText, "31 007 240314 0905 101  ");
    EXPECT_EQ(classText.size(), 24u);

    // Host codes and wire codes differ: 64 goes out as 65, and 65 goes out as 66. A class command
    // writes its class code in that place, and 63 itself does not appear.
    const std::string setText = Wire(Record("64", "101"), 8);
    EXPECT_EQ(setText, "65 008 240314 0905 101 " + kBlanks64 + "0630 ");
    EXPECT_EQ(setText.size(), 92u);

    const std::string cancelText = Wire(Record("65", "101"), 9);
    EXPECT_EQ(cancelText, "66 009 240314 0905 101 " + kBlanks64 + "0630 ");
    EXPECT_EQ(cancelText.size(), 92u);
}

TEST(CommandEncoding, CodesAreComparedExactlyInTheirOrder) {
    EXPECT_EQ(pbx::KindOfCode("63"), CommandKind::kSetClass);
    EXPECT_EQ(pbx::KindOfCode("64"), CommandKind::kSetWakeUp);
    EXPECT_EQ(pbx::KindOfCode("65"), CommandKind::kCancelWakeUp);
    // Codes are neither trimmed nor read as numbers, so a blank, a tab or a leading zero makes
    // them unknown. That differs from the extension, whose leading white space is dropped.
    for (const char* other : {"", " 64", "64 ", "064", "6", "66", "6 4", "63\t"})
        EXPECT_EQ(pbx::KindOfCode(other), CommandKind::kUnknown) << '"' << other << '"';
    EXPECT_EQ(pbx::KindOfCode(nullptr), CommandKind::kUnknown);
}

TEST(CommandEncoding, ExtensionFieldDropsLeadingWhiteSpaceAndFillsToFour) {
    struct Case {
        const char* extension;
        const char* field;
    };
    // 0x1F is a control character but not white space, so it stays in the field. Its literal is
    // split because the following 7 would otherwise be read as part of the hex escape.
    const Case cases[] = {
        {"101", "101 "},   {"", "    "},       {nullptr, "    "},  {" 7", "7   "},
        {"\t7", "7   "},   {"\n\v\f\r7", "7   "}, {"7 ", "7   "}, {"1234", "1234"},
        {"  7 8", "7 8 "}, {"\x1F" "7", "\x1F" "7  "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Wire(Record("63", c.extension, "31"), 1), std::string("31 001 240314 0905 ") + c.field + " ")
            << (c.extension ? c.extension : "<null>");
        EXPECT_EQ(Wire(Record("64", c.extension), 1), std::string("65 001 240314 0905 ") + c.field + kBlanks64 + "0630 ");
    }
}

// Widths are minimums and nothing is cut: "12345" takes five places, so the wake-up text grows
// from 92 to 93. A short class code is filled on the left, "3" becoming " 3", while an extension
// is filled on the right.
TEST(CommandEncoding, LongerTextsAreWrittenWholeAndPushTheRestRight) {
    const std::string setText = Wire(Record("64", "12345"), 8);
    EXPECT_EQ(setText, "65 008 240314 0905 12345" + kBlanks64 + "0630 ");
    EXPECT_EQ(setText.size(), 93u);

    EXPECT_EQ(Wire(Record("63", "101", "3"), 7), " 3 007 240314 0905 101  ");
    EXPECT_EQ(Wire(Record("63", "101", ""), 7), "   007 240314 0905 101  ");
    EXPECT_EQ(Wire(Record("63", "101", nullptr), 7), "   007 240314 0905 101  ");
    EXPECT_EQ(Wire(Record("63", "101", "123"), 7), "123 007 240314 0905 101  ");
}

// Three digits are a minimum as well: 7 gives 007, but 1000 gives four digits and lengthens the
// text from 24 to 25.
TEST(CommandEncoding, SequenceNumberGrowsToFourDigits) {
    EXPECT_EQ(Wire(Record("63", "101", "31"), 999), "31 999 240314 0905 101  ");
    const std::string text = Wire(Record("63", "101", "31"), 1000);
    EXPECT_EQ(text, "31 1000 240314 0905 101  ");
    EXPECT_EQ(text.size(), 25u);
}

// The moment of sending shows two digits of the year and drops its seconds: 2 January 2009
// 03:04:59 becomes 090102 0304.
TEST(CommandEncoding, MomentAndWakeUpFieldsAreZeroFilled) {
    const pbx::DateTime moment = pbx::MakeDateTime(2009, 1, 2, 3, 4, 59);
    EXPECT_EQ(Wire(Record("65", "7", "", pbx::MakeDateTime(1999, 12, 31, 0, 1, 0)), 1, moment),
              "66 001 090102 0304 7   " + kBlanks64 + "0001 ");
    // Only the hour and minute of the wake-up time go out; its date and seconds do not.
    EXPECT_EQ(Wire(Record("64", "7", "", pbx::MakeDateTime(2030, 6, 1, 23, 59, 59)), 1, moment),
              "65 001 090102 0304 7   " + kBlanks64 + "2359 ");
}

TEST(CommandEncoding, WakeUpTimeValidity) {
    pbx::DateTime badStatus = pbx::MakeDateTime(2024, 3, 14, 6, 30, 0);
    badStatus.status = 2;
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(pbx::HasValidWakeUpTime(Record("64", "101")));
    EXPECT_FALSE(pbx::HasValidWakeUpTime(Record("64", "101", "", badStatus)));
    // Status 0 alone does not make a time valid. NaN and 1.0e12 carry status 0 and are refused for
    // their day value, while 30 February is refused because MakeDateTime marks it.
    EXPECT_FALSE(pbx::HasValidWakeUpTime(Record("64", "101", "", pbx::DateTime{notANumber, 0})));
    EXPECT_FALSE(pbx::HasValidWakeUpTime(Record("64", "101", "", pbx::DateTime{1.0e12, 0})));
    EXPECT_FALSE(pbx::HasValidWakeUpTime(Record("64", "101", "", pbx::MakeDateTime(2024, 2, 30, 6, 30, 0))));
}

// The class text is max(2, classCode) + max(4, extension field) + 18 long, a
// wake-up text max(4, extension field) + 88; 1021 is the most a frame carries.
TEST(CommandEncoding, TextsUpToAFrameAreBuiltLongerOnesRefused) {
    struct Case {
        const char* code;
        size_t classLength;
        size_t extensionLength;
        int32_t number;
        int32_t length;  // -1: refused
    };
    // The rows come in pairs on either side of the limit. For 63, 2 + 1001 + 18 = 1021 fits, and
    // the same texts with number 1000 need one digit more and are refused. For 64 with number
    // 12345, two extra digits lower the longest extension from 933 to 931.
    const Case cases[] = {
        {"63", 2, 1001, 1, 1021},     {"63", 2, 1002, 1, -1},       {"63", 999, 4, 1, 1021},
        {"63", 1000, 4, 1, -1},       {"63", 500, 503, 1, 1021},    {"63", 500, 504, 1, -1},
        {"63", 2, 1001, 1000, -1},    {"63", 2, 1000, 1000, 1021},  {"64", 0, 933, 1, 1021},
        {"64", 0, 934, 1, -1},        {"65", 0, 933, 1, 1021},      {"65", 0, 934, 1, -1},
        {"64", 0, 932, 12345, -1},    {"64", 0, 931, 12345, 1021},  {"63", 2, 1 << 20, 1, -1},
        {"64", 0, 1 << 20, 1, -1},    {"63", 1 << 20, 1 << 20, 1, -1},
    };
    for (const Case& c : cases) {
        const std::string classCode(c.classLength, '3');
        // Leading blanks are dropped from the field, so they do not count.
        const std::string extension = "  " + std::string(c.extensionLength, '1');
        const CommandRecord record = Record(c.code, extension.c_str(), classCode.c_str());
        char out[pbx::kWireTextSize];
        // Filling the buffer first makes the check for an empty text meaningful, since a refusal
        // has to write the terminator itself.
        std::memset(out, 'x', sizeof out);
        const int32_t length = pbx::BuildWireText(pbx::KindOfCode(c.code), record, c.number, kMoment, out);
        EXPECT_EQ(length, c.length) << c.code << " class " << c.classLength << " extension " << c.extensionLength;
        if (length < 0) {
            EXPECT_EQ(out[0], '\0');
        } else {
            EXPECT_EQ(std::strlen(out), static_cast<size_t>(length));
        }
    }
}

TEST(CommandEncoding, UnknownCodeHasNoWireText) {
    char out[pbx::kWireTextSize];
    EXPECT_EQ(pbx::BuildWireText(CommandKind::kUnknown, Record("99", "101"), 1, kMoment, out), -1);
    EXPECT_EQ(out[0], '\0');
}

TEST(CommandEncoding, OnlyATextThatFitsTakesANumber) {
    pbx::RunState state;
    pbx::ResetState(state, kMoment);
    // EncodeCommand counts up through this reference, so state.sequenceNumber shows the effect
    // directly. The first text takes 1, the refused one leaves 2 in place, and the class text goes
    // out as 002.
    int32_t& next = state.sequenceNumber;
    char out[pbx::kWireTextSize];
    EXPECT_EQ(pbx::EncodeCommand(next, CommandKind::kSetWakeUp, Record("64", "101"), kMoment, out), 92);
    EXPECT_EQ(state.sequenceNumber, 2);
    const std::string tooLong(1000, '1');
    EXPECT_EQ(pbx::EncodeCommand(next, CommandKind::kSetWakeUp, Record("64", tooLong.c_str()), kMoment, out), -1);
    EXPECT_EQ(state.sequenceNumber, 2);
    EXPECT_EQ(pbx::EncodeCommand(next, CommandKind::kSetClass, Record("63", "101", "31"), kMoment, out), 24);
    EXPECT_STREQ(out, "31 002 240314 0905 101  ");
    EXPECT_EQ(state.sequenceNumber, 3);
}

}  // namespace
