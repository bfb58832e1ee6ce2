/*
 * Feeds wake-up payloads straight to pbx::DecodeWakeUpStatus and compares the log line and the
 * arguments the fake host receives. The Decode helpers build the message, Line builds the expected
 * text, and the fixture supplies a fixed clock for the receive time. Tests that decode repeatedly
 * clear the recorded events, and the recorded wake-ups where they look at them by index. Damaged
 * or shortened reports still reach the host; what changes is the text shown and the status of the
 * date-times.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/date_time.h"
#include "reports/wake_up_status.h"
#include "report_payloads.h"
#include "support/fake_host.h"
#include "support/virtual_platform.h"

namespace {

using pbxtest::FakeHost;
using pbxtest::VirtualPlatform;
using reportstest::ExpectSameTime;
using reportstest::WakeUpFields;

// The literal is split after \xF0 because the following "e" would otherwise be read as part of the
// hex escape.
std::string Line(const std::string& code, const std::string& extension, const std::string& when) {
    return "Primljeno je - Status bu\xF0" "enja " + code + " za " + extension + " u " + when;
}

class WakeUpStatus : public ::testing::Test {
protected:
    void SetUp() override { platform.SetClock(2024, 12, 30, 22, 15, 5); }

    // A negative length keeps the payload's own size. Another value shortens only the length
    // stated in the message: the bytes beyond it stay in the buffer, so a decoder reading too far
    // would pick them up and fail the test.
    int32_t Decode(const char* code, std::string payload, int32_t length = -1) {
        pbx::InboundMessage message = reportstest::Message(code, payload);
        if (length >= 0) message.payloadLength = length;
        return pbx::DecodeWakeUpStatus(fake.Context(), message);
    }
    int32_t Decode(const char* code, const WakeUpFields& fields) { return Decode(code, fields.Payload()); }

    VirtualPlatform platform;
    FakeHost fake{&platform};
};

// The clock stands on the day before the wake-up, so a receive time put in place of the wake-up
// date, or the reverse, shows at once.
TEST_F(WakeUpStatus, WorkedExampleGivesTheLineAndAllSevenArguments) {
    ASSERT_EQ(Decode("41", WakeUpFields{}), 0);

    const PbxDateTime now = pbx::MakeDateTime(2024, 12, 30, 22, 15, 5);
    EXPECT_EQ(fake.events, (std::vector<std::string>{"log " + Line("41", "1205", "31.12.2024 06:30"), "wakeup"}));
    ExpectSameTime(fake.logs[0].time, now);
    ASSERT_EQ(fake.wakeUps.size(), 1u);
    const pbxtest::ReportedWakeUp& w = fake.wakeUps[0];
    EXPECT_EQ(w.code, "41");
    ExpectSameTime(w.wakeUpDate, pbx::MakeDateTime(2024, 12, 31, 0, 0, 0));
    ExpectSameTime(w.receiveTime, now);
    EXPECT_EQ(w.wakeUpExtension, "1205");
    ExpectSameTime(w.wakeUpDateTime, pbx::MakeDateTime(2024, 12, 31, 6, 30, 0));
    EXPECT_EQ(w.wakeUpStatus, "N");
}

TEST_F(WakeUpStatus, TheThreeCodesDifferOnlyInTheCodeText) {
    for (const char* code : {"40", "41", "42"}) {
        fake.events.clear();
        fake.wakeUps.clear();
        EXPECT_EQ(Decode(code, WakeUpFields{}), 0);
        EXPECT_EQ(fake.events, (std::vector<std::string>{"log " + Line(code, "1205", "31.12.2024 06:30"), "wakeup"}));
        ASSERT_EQ(fake.wakeUps.size(), 1u);
        EXPECT_EQ(fake.wakeUps[0].code, code);
        ExpectSameTime(fake.wakeUps[0].wakeUpDateTime, pbx::MakeDateTime(2024, 12, 31, 6, 30, 0));
    }
}

TEST_F(WakeUpStatus, ExtensionAndStatusAsReceived) {
    struct Case {
        std::string extension;
        char status;
        std::string shownExtension, status_text;
    };
    // Blanks are kept on either side, unlike the extension of a call record, which loses its
    // padding. A zero byte ends the text: "7", zero, "89" is shown as "7", and a zero status
    // becomes the empty string. The explicit length 4 is needed to get the bytes after the zero
    // into the string at all. A byte above 127 passes through unchanged.
    const Case cases[] = {
        {" 123", 'Y', " 123", "Y"},
        {"12  ", ' ', "12  ", " "},
        {std::string("7\0" "89", 4), '\0', "7", ""},
        {"1205", '\xE8', "1205", "\xE8"},
    };
    for (const Case& c : cases) {
        WakeUpFields fields;
        fields.extension = c.extension;
        fields.status = c.status;
        fake.events.clear();
        fake.wakeUps.clear();
        Decode("40", fields);
        ASSERT_EQ(fake.wakeUps.size(), 1u);
        EXPECT_EQ(fake.events[0], "log " + Line("40", c.shownExtension, "31.12.2024 06:30"));
        EXPECT_EQ(fake.wakeUps[0].wakeUpExtension, c.shownExtension);
        EXPECT_EQ(fake.wakeUps[0].wakeUpStatus, c.status_text);
    }
}

// Bytes past the payload's length are never read: a "42" report may end
// before its status byte.
TEST_F(WakeUpStatus, ReportWithoutStatusByteHasTheEmptyStatus) {
    // The N is still in the buffer at offset 85, one past the stated length, and must not show up
    // as the status.
    EXPECT_EQ(Decode("42", WakeUpFields{}.Payload(), 85), 0);
    ASSERT_EQ(fake.wakeUps.size(), 1u);
    EXPECT_EQ(fake.wakeUps[0].wakeUpStatus, "");
    ExpectSameTime(fake.wakeUps[0].wakeUpDateTime, pbx::MakeDateTime(2024, 12, 31, 6, 30, 0));

    // Shorter still: the minute field is cut, then the hour field.
    fake.events.clear();
    // Offsets 80 to 82 remain, "063": the hour is 06 and the minute field is left with a single 3,
    // shown as 03.
    Decode("42", WakeUpFields{}.Payload(), 83);
    EXPECT_EQ(fake.events[0], "log " + Line("42", "1205", "31.12.2024 06:03"));
    fake.events.clear();
    // The time starts at offset 80, so none of it is left and both parts read as zero.
    Decode("42", WakeUpFields{}.Payload(), 80);
    EXPECT_EQ(fake.events[0], "log " + Line("42", "1205", "31.12.2024 00:00"));
}

TEST_F(WakeUpStatus, InvalidFieldsAreLoggedAsReadAndMarkedInvalid) {
    struct Case {
        std::string date, time, when;
        bool dateValid, dateTimeValid;
    };
    // An impossible time spoils only the joined date-time, and the date alone stays valid. An
    // impossible date spoils both: 2023 has no 29 February and there is no month 13. The last row
    // is the counterpart, a real leap day at midnight.
    const Case cases[] = {
        {"241231", "2430", "31.12.2024 24:30", true, false},
        {"241231", "0660", "31.12.2024 06:60", true, false},
        {"230229", "0630", "29.02.2023 06:30", false, false},
        {"241301", "0630", "01.13.2024 06:30", false, false},
        {"240229", "0000", "29.02.2024 00:00", true, true},
    };
    for (const Case& c : cases) {
        WakeUpFields fields;
        fields.date = c.date;
        fields.time = c.time;
        fake.events.clear();
        fake.wakeUps.clear();
        // An invalid field is no reason to drop the report or end the run.
        EXPECT_EQ(Decode("40", fields), 0);
        ASSERT_EQ(fake.wakeUps.size(), 1u);
        EXPECT_EQ(fake.events[0], "log " + Line("40", "1205", c.when));
        EXPECT_EQ(fake.wakeUps[0].wakeUpDate.status == 0, c.dateValid) << c.date << " " << c.time;
        EXPECT_EQ(fake.wakeUps[0].wakeUpDateTime.status == 0, c.dateTimeValid) << c.date << " " << c.time;
        // The receive time comes from the clock, not from the payload, so bad fields leave it
        // valid.
        EXPECT_EQ(fake.wakeUps[0].receiveTime.status, 0);
    }
}

}  // namespace
