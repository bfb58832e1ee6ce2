/*
 * Checks how a report 00 payload is decoded into a log line and a call report to the host. Each
 * test fills CallFields, changes the fields under test, and passes the payload through the
 * fixture's Decode to pbx::DecodeCallRecord. FakeHost collects the outcome: events shows the order
 * of callbacks, calls and logs their arguments. These lists grow with every decode, so tests that
 * loop over cases clear the ones they check before each case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/date_time.h"
#include "common/run_state.h"
#include "reports/call_record.h"
#include "report_payloads.h"
#include "support/fake_host.h"
#include "support/virtual_platform.h"

namespace {

using pbxtest::FakeHost;
using pbxtest::VirtualPlatform;
using reportstest::ExpectSameTime;
using reportstest::CallFields;

// The full line, for a call with pulses or a duration. The caller passes the extension with its
// padding, since the line shows the field untrimmed. The literal is split after \xE8 because the
// next letter, "e", is a hex digit.
std::string Line(const std::string& extension, const std::string& number, const std::string& pulses,
                 const std::string& start, const std::string& duration) {
    return "Primljeno je - Razgovor sa broja " + extension + ", pozvano " + number + ", impulsi " + pulses +
           ", po\xE8" "etak " + start + ", trajanje " + duration;
}

// The short line, for a record with neither pulses nor duration.
std::string LineWithoutCharge(const std::string& extension, const std::string& number, const std::string& start) {
    return "Primljeno je - Razgovor BEZ IMPULSA i BEZ TRAJANJAsa broja " + extension + ", pozvano " + number +
           ", po\xE8" "etak " + start;
}

class CallRecord : public ::testing::Test {
protected:
    void SetUp() override {
        // Set 70 seconds after the 14:05 in the default record, so a test can tell the receive
        // time from the record's own time.
        platform.SetClock(2024, 3, 15, 14, 6, 10);
    }

    // A length of -1 keeps the payload's own length, which leaves 0 free as a real case. A shorter
    // length hides the tail from the decoder while the bytes stay in memory.
    int32_t Decode(std::string payload, int32_t length = -1) {
        pbx::InboundMessage message = reportstest::Message("00", payload);
        if (length >= 0) message.payloadLength = length;
        return pbx::DecodeCallRecord(fake.Context(), message, variant);
    }
    int32_t Decode(const CallFields& fields) { return Decode(fields.Payload()); }

    VirtualPlatform platform;
    FakeHost fake{&platform};
    // A test may change this before calling Decode; each test starts again with kHotelCil.
    pbx::ExchangeVariant variant = pbx::kHotelCil;
};

TEST_F(CallRecord, WorkedExampleGivesTheLineAndAllTenArguments) {
    ASSERT_EQ(Decode(CallFields{}), 0);

    const PbxDateTime now = pbx::MakeDateTime(2024, 3, 15, 14, 6, 10);
    // The record holds the end of the call, so the start is 14:05:00 less 2 min 30 s, or 14:02:30,
    // and the line drops the seconds. The line is logged before the call is reported.
    EXPECT_EQ(fake.events, (std::vector<std::string>{
                               "log " + Line("101 ", "021", "3", "15.03.2024. 14:02", "00:02:30"), "call"}));
    ExpectSameTime(fake.logs[0].time, now);
    ASSERT_EQ(fake.calls.size(), 1u);
    const pbxtest::ReportedCall& call = fake.calls[0];
    EXPECT_EQ(call.kind, 105);
    ExpectSameTime(call.receiveTime, now);
    ExpectSameTime(call.callStart, pbx::MakeDateTime(2024, 3, 15, 14, 2, 30));
    EXPECT_EQ(call.callDuration.status, 0);
    EXPECT_EQ(pbx::WholeSecondsBetween(pbx::MakeDateTime(2024, 3, 15, 14, 5, 0), call.callStart), 150);
    // The span is held in days, so 150 seconds is 150/86400.
    EXPECT_DOUBLE_EQ(call.callDuration.days, 150 / 86400.0);
    // The host gets the extension without the padding blank that the line shows.
    EXPECT_EQ(call.callingExtension, "101");
    EXPECT_EQ(call.pulses, 3);
    EXPECT_EQ(call.zero1, 0);
    EXPECT_EQ(call.zero2, 0);
    EXPECT_EQ(call.dialledNumber, "021");
}

TEST_F(CallRecord, OnlyTheAcceptedCallTypesPass) {
    // The letters a to p and the digits 1 to 6 and 8; 0, 7 and 9 are not among them.
    const std::string accepted = "abcdefghijklmnop1234568";
    // Takes neighbours of the accepted ranges and capitals, then a NUL and two bytes above 0x7F.
    // 0xE1 is "a" with its top bit set, so a decoder that masked that bit would let it pass. The
    // NUL is added as a char because a literal would end there.
    const std::string dropped = std::string("079AP qz-") + '\0' + '\x80' + '\xE1';
    for (char type : accepted + dropped) {
        CallFields fields;
        fields.callType = type;
        fake.events.clear();
        EXPECT_EQ(Decode(fields), 0);
        const bool pass = accepted.find(type) != std::string::npos;
        // An accepted record gives two events, the line and the call. A dropped one gives none,
        // and Decode returns 0 for both.
        EXPECT_EQ(fake.events.size(), pass ? 2u : 0u) << "call type " << static_cast<int>(type);
    }
}

TEST_F(CallRecord, NoPulsesAndNoDurationGiveTheShortLineOnly) {
    CallFields fields;
    fields.pulses = "0000";
    fields.duration = "00000";
    EXPECT_EQ(Decode(fields), 0);
    // A single event: the record is logged but no call reaches the host.
    EXPECT_EQ(fake.events, (std::vector<std::string>{"log " + LineWithoutCharge("101 ", "021", "15.03.2024. 14:05")}));
    ExpectSameTime(fake.logs[0].time, pbx::MakeDateTime(2024, 3, 15, 14, 6, 10));
}

TEST_F(CallRecord, PulsesOrDurationGiveTheFullLineAndTheReport) {
    struct Case {
        std::string pulses, duration;
        std::string shownPulses, shownStart, shownDuration;
        int seconds;
    };
    // Either value alone is enough for the full line and the report. The duration is one digit of
    // hours, two of minutes and two of seconds, and minutes or seconds above 59 are carried over:
    // 07530 is 75 min 30 s, or 4530 s, shown as 01:15:30. Likewise 99999 is 32400 + 5940 + 99 =
    // 38439 s. Blanks before a digit are skipped, so "0 5 9" is 5 min 9 s.
    const Case cases[] = {
        {"0000", "00001", "0", "15.03.2024. 14:04", "00:00:01", 1},
        {"0012", "00000", "12", "15.03.2024. 14:05", "00:00:00", 0},
        {"0003", "99999", "3", "15.03.2024. 03:24", "10:40:39", 38439},
        {"0003", "07530", "3", "15.03.2024. 12:49", "01:15:30", 4530},
        {"  7 ", "0 5 9", "7", "15.03.2024. 13:59", "00:05:09", 309},
    };
    for (const Case& c : cases) {
        CallFields fields;
        fields.pulses = c.pulses;
        fields.duration = c.duration;
        fake.events.clear();
        fake.calls.clear();
        EXPECT_EQ(Decode(fields), 0);
        // Has to be an ASSERT, as the next line reads the first element.
        ASSERT_EQ(fake.events.size(), 2u) << c.duration;
        EXPECT_EQ(fake.events[0], "log " + Line("101 ", "021", c.shownPulses, c.shownStart, c.shownDuration));
        ASSERT_EQ(fake.calls.size(), 1u);
        EXPECT_EQ(fake.calls[0].pulses, std::stoi(c.shownPulses));
        EXPECT_DOUBLE_EQ(fake.calls[0].callDuration.days, c.seconds / 86400.0);
        const PbxDateTime recordTime = pbx::MakeDateTime(2024, 3, 15, 14, 5, 0);
        EXPECT_EQ(pbx::WholeSecondsBetween(recordTime, fake.calls[0].callStart), c.seconds) << c.duration;
        if (c.seconds == 0) ExpectSameTime(fake.calls[0].callStart, recordTime);
    }
}

// The line shows the day the call began, not the day of the record.
TEST_F(CallRecord, CallAcrossMidnightShowsTheStartsOwnDate) {
    struct Case {
        std::string date, time, duration;
        PbxDateTime start;
        std::string shownStart;
    };
    // Each start falls on the day before the record: across a plain midnight, across a new year,
    // and from 1 March back to the 29 February of a leap year. In the first, 00:10 less 20 minutes
    // is 23:50 on the 14th.
    const Case cases[] = {
        {"240315", "0010", "02000", pbx::MakeDateTime(2024, 3, 14, 23, 50, 0), "14.03.2024. 23:50"},
        {"250101", "0005", "00600", pbx::MakeDateTime(2024, 12, 31, 23, 59, 0), "31.12.2024. 23:59"},
        {"240301", "0000", "10000", pbx::MakeDateTime(2024, 2, 29, 23, 0, 0), "29.02.2024. 23:00"},
    };
    for (const Case& c : cases) {
        CallFields fields;
        fields.date = c.date;
        fields.time = c.time;
        fields.duration = c.duration;
        fake.events.clear();
        fake.calls.clear();
        EXPECT_EQ(Decode(fields), 0);
        ASSERT_EQ(fake.calls.size(), 1u);
        ExpectSameTime(fake.calls[0].callStart, c.start);
        EXPECT_NE(fake.events[0].find(", po\xE8" "etak " + c.shownStart + ", "), std::string::npos) << fake.events[0];
    }
    // Without pulses the short line follows the same rule.
    CallFields fields;
    fields.time = "0000";
    fields.pulses = "0000";
    fields.duration = "00000";
    fake.events.clear();
    Decode(fields);
    // The duration is zero here, so the start equals the record's time and the date stays the
    // 15th.
    EXPECT_EQ(fake.events[0], "log " + LineWithoutCharge("101 ", "021", "15.03.2024. 00:00"));
}

TEST_F(CallRecord, InvalidDateIsLoggedAndReportedWithTheFieldsAsRead) {
    struct Case {
        std::string date, time, shownStart;
    };
    // The date is shown as read even when only the time is wrong, and the time becomes -1:-1 in
    // every case. 29 February fails because 2023 is not a leap year. Two blanks for the year read
    // as 0 and show as 2000.
    const Case cases[] = {
        {"241315", "1405", "15.13.2024. -1:-1"},
        {"230229", "1405", "29.02.2023. -1:-1"},
        {"240315", "2405", "15.03.2024. -1:-1"},
        {"240315", "1460", "15.03.2024. -1:-1"},
        {"  0000", "1405", "00.00.2000. -1:-1"},
    };
    for (const Case& c : cases) {
        CallFields fields;
        fields.date = c.date;
        fields.time = c.time;
        fake.events.clear();
        fake.calls.clear();
        EXPECT_EQ(Decode(fields), 0);
        ASSERT_EQ(fake.calls.size(), 1u) << c.date;
        EXPECT_EQ(fake.events[0], "log " + Line("101 ", "021", "3", c.shownStart, "00:02:30"));
        // The call is still reported. The host can tell from the start's status that it is
        // invalid, while the duration and the receive time remain valid.
        EXPECT_NE(fake.calls[0].callStart.status, 0);
        EXPECT_EQ(fake.calls[0].callDuration.status, 0);
        EXPECT_EQ(fake.calls[0].receiveTime.status, 0);
    }
    CallFields fields;
    fields.date = "241315";
    fields.pulses = "0000";
    fields.duration = "00000";
    fake.events.clear();
    Decode(fields);
    EXPECT_EQ(fake.events, (std::vector<std::string>{"log " + LineWithoutCharge("101 ", "021", "15.13.2024. -1:-1")}));
}

TEST_F(CallRecord, DecimalFieldsStopAtTheirFirstOtherByte) {
    // The fields read as year 24, month 3, day 5 and 9:00, since a blank before a digit is skipped
    // and a blank field counts as 0. Less the default 2 min 30 s, the start is 8:57:30.
    CallFields fields;
    fields.date = "24 3 5";
    fields.time = " 9  ";
    fields.pulses = "12ab";
    EXPECT_EQ(Decode(fields), 0);
    ASSERT_EQ(fake.calls.size(), 1u);
    ExpectSameTime(fake.calls[0].callStart, pbx::MakeDateTime(2024, 3, 5, 8, 57, 30));
    EXPECT_EQ(fake.calls[0].pulses, 12);
}

TEST_F(CallRecord, ExtensionTrimmedForTheHostOnly) {
    struct Case {
        std::string field, shown, reported;
    };
    // The line shows the field as it came, up to a NUL, while the host's copy loses blanks, tabs
    // and carriage returns at both ends. An extension of nothing but blanks becomes empty and the
    // call is still reported. The third case gives its length so that the bytes after the NUL are
    // kept.
    const Case cases[] = {
        {" 12 ", " 12 ", "12"},
        {"    ", "    ", ""},
        {std::string("1\0 2", 4), "1", "1"},
        {"\t7\r ", "\t7\r ", "7"},
    };
    for (const Case& c : cases) {
        CallFields fields;
        fields.extension = c.field;
        fake.events.clear();
        fake.calls.clear();
        Decode(fields);
        ASSERT_EQ(fake.calls.size(), 1u);
        EXPECT_EQ(fake.events[0], "log " + Line(c.shown, "021", "3", "15.03.2024. 14:02", "00:02:30"));
        EXPECT_EQ(fake.calls[0].callingExtension, c.reported);
    }
}

TEST_F(CallRecord, DialledNumberLosesItsTrailingFiller) {
    struct Case {
        std::string field, number;
    };
    // Trimming works from the end and stops at the first byte that is not filler. In the second
    // case 0x7F is kept and so protects the 0x01, 0xE8 and 0x80 before it; without it, in the
    // third, all three go. Leading and inner blanks stay, and a NUL ends the number whatever
    // follows.
    const Case cases[] = {
        {std::string(24, ' '), ""},
        {"021\x01\xE8\x80\x7F" + std::string(17, ' '), "021\x01\xE8\x80\x7F"},
        {"021\x01\xE8\x80" + std::string(18, ' '), "021"},
        {" 021 385" + std::string(16, '\t'), " 021 385"},
        {std::string("021\0" "99", 6) + std::string(18, ' '), "021"},
    };
    for (const Case& c : cases) {
        CallFields fields;
        fields.number = c.field.substr(0, 24);
        fake.events.clear();
        fake.calls.clear();
        Decode(fields);
        ASSERT_EQ(fake.calls.size(), 1u);
        EXPECT_EQ(fake.events[0], "log " + Line("101 ", c.number, "3", "15.03.2024. 14:02", "00:02:30"));
        EXPECT_EQ(fake.calls[0].dialledNumber, c.number);
    }
}

// CIL2 takes the call type from inside the others' number field.
TEST_F(CallRecord, Cil2AgainstTheOtherVariantsOnTheSameBytes) {
    struct Case {
        pbx::ExchangeVariant variant;
        char byte54, byte58;
        bool reported;
        std::string number;
    };
    // Index 21 of the number field is payload byte 54. For CIL2 that byte is the call type and the
    // number is the 21 characters before it.
    const std::string digits = "123456789012345678901234";
    // For CIL2, byte 54 decides alone: "2" passes even with a "7" in byte 58, and "9" drops the
    // record even with an "a" there. For the others byte 58 decides and byte 54 is just a digit,
    // so CIL3 reports the 9 as part of the number.
    const Case cases[] = {
        {pbx::kCil2, '2', 'a', true, "123456789012345678901"},
        {pbx::kCil2, '2', '7', true, "123456789012345678901"},
        {pbx::kCil2, '9', 'a', false, ""},
        {pbx::kHotelCil, '2', 'a', true, digits},
        {pbx::kCil3, '9', 'a', true, "123456789012345678901934"},
        {pbx::kOtherExchange, '2', '7', false, ""},
        {pbx::kHotelCil, '2', '7', false, ""},
    };
    for (const Case& c : cases) {
        variant = c.variant;
        CallFields fields;
        fields.number = digits;
        fields.number[21] = c.byte54;
        fields.callType = c.byte58;
        fake.events.clear();
        fake.calls.clear();
        EXPECT_EQ(Decode(fields), 0);
        ASSERT_EQ(fake.calls.size(), c.reported ? 1u : 0u) << c.variant << " " << c.byte54 << c.byte58;
        // A dropped record leaves both lists empty, so there is no first element to check.
        if (!c.reported) continue;
        EXPECT_EQ(fake.calls[0].dialledNumber, c.number);
        EXPECT_EQ(fake.events[0], "log " + Line("101 ", c.number, "3", "15.03.2024. 14:02", "00:02:30"));
    }
}

// Bytes past the payload's length are never read, even when memory holds them.
TEST_F(CallRecord, MissingCallTypeDropsTheRecord) {
    // The call type is byte 58, so 59 bytes are needed and 58 is one short. The payload in memory
    // still holds a type there, and reading it would give events.
    EXPECT_EQ(Decode(CallFields{}.Payload(), 58), 0);
    EXPECT_EQ(Decode(CallFields{}.Payload(), 52), 0);
    EXPECT_EQ(Decode(CallFields{}.Payload(), 0), 0);
    variant = pbx::kCil2;
    CallFields fields;
    fields.number[21] = 'c';
    // For CIL2 the type is byte 54, just past this length. The "c" placed there would be accepted
    // if it were read.
    EXPECT_EQ(Decode(fields.Payload(), 54), 0);
    // Covers all four decodes above, since the events are not cleared between them.
    EXPECT_TRUE(fake.events.empty());

    // CIL2 needs only 55 bytes.
    fields.number = "003851234567890123456c99";
    // Bytes 0 to 54 are just enough to include the "c", and the two digits after it are cut off.
    // The number is the 21 digits before the type.
    EXPECT_EQ(Decode(fields.Payload(), 55), 0);
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0].dialledNumber, "003851234567890123456");
}

}  // namespace
