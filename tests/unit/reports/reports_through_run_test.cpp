// Reports as the exchange sends them, through the driver's whole cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "report_payloads.h"
#include "support/fake_host.h"
#include "support/virtual_platform.h"

namespace {

using pbxtest::FakeHost;
using pbxtest::VirtualPlatform;
using reportstest::Body;
using reportstest::CallFields;
using reportstest::ExpectSameTime;
using reportstest::WakeUpFields;

using Events = std::vector<std::string>;

// The events from the first one equal to from, that one included.
Events From(const Events& events, const std::string& from) {
    // Gives an empty list when from never occurred, so a comparison with expected events then
    // fails rather than passing by chance.
    return Events(std::find(events.begin(), events.end(), from), events.end());
}

// Counts polls by the byte 54 that opens each one in the recorded writes.
size_t Polls(const FakeHost& fake) { return static_cast<size_t>(std::count(fake.events.begin(), fake.events.end(), "write 54")); }

// A host with its exchange in virtual time, stopped at the end of the turn
// that consumed the last scripted byte.
struct Exchange {
    // The clock starts at 14:06:10, a little after the 14:05 of the worked call record, so receive
    // time and call time can't be mistaken for each other.
    explicit Exchange(const char* exchangeType = "HOTELCIL") {
        platform.SetClock(2024, 3, 15, 14, 6, 10);
        fake.exchangeType = exchangeType;
        // The handler holds this, so an Exchange must stay where it was built; the tests keep it
        // as a local and never copy it.
        fake.shouldStop = [this] {
            if (!fake.reads.empty()) return 0;
            // Stopping at the first check would end the run before the turn is over. The second
            // check lets the last report go through dispatch first, unless a decoder's own check
            // after a refusal comes in between.
            return ++checksAfterLastByte >= 2 ? 1 : 0;  // the first comes right after the poll
        };
    }

    VirtualPlatform platform;
    // Needs platform to exist already, so the order of these two members matters.
    FakeHost fake{&platform};
    int checksAfterLastByte = 0;
};

// Follows one record from poll to report. The record's time, 14:05, is the end of the call: less
// the duration of 2 min 30 s, it gives the start at 14:02:30. The log line shows that start
// without its seconds.
TEST(ReportsThroughRun, CallRecordWorkedExample) {
    Exchange x;
    x.fake.QueueReport(Body("00", CallFields{}.Payload()));
    EXPECT_EQ(x.fake.Run(), 0);

    // The order is part of the check: the ACK goes out before the record is decoded, logged and
    // reported.
    EXPECT_EQ(x.fake.EventsWith({"write", "sleep", "log", "call"}),
              (Events{"sleep 500", "write 54", "sleep 500", "write 15", "sleep 100", "write 06",
                      "log Primljeno je - Razgovor sa broja 101 , pozvano 021, impulsi 3, po\xE8" "etak 15.03.2024. "
                      "14:02, trajanje 00:02:30",
                      "call"}));
    ASSERT_EQ(x.fake.calls.size(), 1u);
    const pbxtest::ReportedCall& call = x.fake.calls[0];
    // The pauses of 500, 500 and 100 ms bring 14:06:10 to 14:06:11.1, and the fraction is dropped
    // from the receive time.
    const PbxDateTime received = pbx::MakeDateTime(2024, 3, 15, 14, 6, 11);  // after 1.1 s of pauses
    EXPECT_EQ(call.kind, 105);
    ExpectSameTime(call.receiveTime, received);
    ExpectSameTime(x.fake.logs[0].time, received);
    ExpectSameTime(call.callStart, pbx::MakeDateTime(2024, 3, 15, 14, 2, 30));
    // 2 min 30 s are 150 seconds, held as a fraction of a day.
    EXPECT_DOUBLE_EQ(call.callDuration.days, 150 / 86400.0);
    EXPECT_EQ(call.callDuration.status, 0);
    // The padding blank of "101 " is removed for the host, while the log line above still shows it
    // before the comma.
    EXPECT_EQ(call.callingExtension, "101");
    EXPECT_EQ(call.pulses, 3);
    EXPECT_EQ(call.zero1, 0);
    EXPECT_EQ(call.zero2, 0);
    EXPECT_EQ(call.dialledNumber, "021");
    // Everything allocated through the platform during the run must have been given back by its
    // end.
    EXPECT_EQ(x.platform.LiveBlocks(), 0);
}

TEST(ReportsThroughRun, WakeUpWorkedExample) {
    Exchange x;
    x.fake.QueueReport(Body("41", WakeUpFields{}.Payload() + "  "));  // "41" bodies hold at least 87 payload bytes
    EXPECT_EQ(x.fake.Run(), 0);

    // Pauses are left out of the filter here; the call record test covers them.
    EXPECT_EQ(x.fake.EventsWith({"write", "log", "wakeup"}),
              (Events{"write 54", "write 15", "write 06",
                      "log Primljeno je - Status bu\xF0" "enja 41 za 1205 u 31.12.2024 06:30", "wakeup"}));
    ASSERT_EQ(x.fake.wakeUps.size(), 1u);
    const pbxtest::ReportedWakeUp& w = x.fake.wakeUps[0];
    EXPECT_EQ(w.code, "41");
    // The date argument stands at midnight, whereas wakeUpDateTime below joins the same date with
    // the 06:30 of the report.
    ExpectSameTime(w.wakeUpDate, pbx::MakeDateTime(2024, 12, 31, 0, 0, 0));
    ExpectSameTime(w.receiveTime, pbx::MakeDateTime(2024, 3, 15, 14, 6, 11));
    EXPECT_EQ(w.wakeUpExtension, "1205");
    ExpectSameTime(w.wakeUpDateTime, pbx::MakeDateTime(2024, 12, 31, 6, 30, 0));
    EXPECT_EQ(w.wakeUpStatus, "N");
}

// The shortest "42" the link accepts ends before the status byte, the
// shortest "00" before its call type.
TEST(ReportsThroughRun, ShortestReportsTheLinkAccepts) {
    Exchange x;
    // Cutting at 85 keeps offsets 0 to 84, so the time at 80 to 83 is whole and only the status at
    // 85 is gone. The report still reaches the host, with an empty status.
    x.fake.QueueReport(Body("42", WakeUpFields{}.Payload().substr(0, 85)));
    // With 52 bytes the call type at offset 58 is absent. The record is acknowledged like any
    // other, but is neither logged nor reported.
    x.fake.QueueReport(Body("00", CallFields{}.Payload().substr(0, 52)));
    x.fake.Run();
    ASSERT_EQ(x.fake.wakeUps.size(), 1u);
    EXPECT_EQ(x.fake.wakeUps[0].wakeUpStatus, "");
    EXPECT_EQ(x.fake.wakeUps[0].code, "42");
    // The second "write 54" also shows that the dropped fields of one report don't keep the next
    // from being polled.
    EXPECT_EQ(x.fake.EventsWith({"write", "log", "call"}),
              (Events{"write 54", "write 15", "write 06",
                      "log Primljeno je - Status bu\xF0" "enja 42 za 1205 u 31.12.2024 06:30", "write 54", "write 15",
                      "write 06"}));
}

// The first "write 06" belongs to the link, which acknowledges the frame; the second comes from
// dispatch, after the log line and a pause of its own.
TEST(ReportsThroughRun, InformingReportsEndWithASecondAck) {
    struct Case {
        const char* code;
        size_t payloadLength;
        std::string line;
    };
    const Case cases[] = {
        {"43", 17, "log Primljena je potvrda zabrane vanjske linije"},
        {"44", 17, "log Primljena je potvrda dozvole vanjske linije"},
        {"31", 17, "log Primljena je nepodr\x9E" "ana komanda (31)"},
        {"52", 89, "log Primljena je nepodr\x9E" "ana komanda (52)"},
    };
    for (const Case& c : cases) {
        // A new exchange for each case, because the old one has used up its count of checks and
        // would stop early.
        Exchange x;
        x.fake.QueueReport(Body(c.code, std::string(c.payloadLength, '1')));
        x.fake.Run();
        EXPECT_EQ(x.fake.EventsWith({"write", "sleep", "log"}),
                  (Events{"sleep 500", "write 54", "sleep 500", "write 15", "sleep 100", "write 06", c.line,
                          "sleep 100", "write 06"}))
            << c.code;
    }
}

// Both report kinds are in the filter, so the short list also proves that nothing was handed to
// the host.
TEST(ReportsThroughRun, FiftyGetsOnlyTheFirstAck) {
    Exchange x;
    x.fake.QueueReport(Body("50", std::string(80, '5')));
    x.fake.Run();
    EXPECT_EQ(x.fake.EventsWith({"write", "log", "call", "wakeup"}), (Events{"write 54", "write 15", "write 06"}));
}

// The exchange has had its ACK and will not send the record again.
TEST(ReportsThroughRun, ReportIsDispatchedWhenStopComesRightAfterThePoll) {
    Exchange x;
    x.fake.QueueReport(Body("00", CallFields{}.Payload()));
    // Stays unread: it is there so that a second poll would have something to fetch if the stop
    // were ignored.
    x.fake.QueueReport(Body("40", WakeUpFields{}.Payload() + " "));
    // A poll writes 54, 15 and 06, so the third written byte is its ACK.
    x.fake.shouldStop = [&x] { return x.fake.written.size() >= 3 ? 1 : 0; };  // from the first poll's ACK on
    EXPECT_EQ(x.fake.Run(), 0);

    // "call" after "stop? 1" is the point: the stop takes effect only once the report already
    // acknowledged has been dispatched.
    EXPECT_EQ(From(x.fake.EventsWith({"write", "stop?", "call", "wakeup"}), "write 06"),
              (Events{"write 06", "stop? 1", "call"}));
    EXPECT_EQ(Polls(x.fake), 1u);
    EXPECT_EQ(x.fake.calls.size(), 1u);
    EXPECT_EQ(x.platform.LiveBlocks(), 0);
}

TEST(ReportsThroughRun, RefusedRecordIsNotOfferedAgain) {
    Exchange x;
    x.fake.reportCallResult = [](const pbxtest::ReportedCall&) { return 1; };
    x.fake.QueueReport(Body("00", CallFields{}.Payload()));
    // Gives the second poll a byte to read; it brings no report, so a second call could only be
    // the old record offered again.
    x.fake.reads.push_back('T');
    x.fake.shouldStop = [&x] { return Polls(x.fake) >= 2 ? 1 : 0; };
    EXPECT_EQ(x.fake.Run(), 0);

    // The check right after the refusal answers 0, so the run goes on to its second poll. at()
    // throws if the list is too short, which fails the test.
    EXPECT_EQ(From(x.fake.EventsWith({"write", "call", "stop?"}), "call").at(1), "stop? 0");
    EXPECT_EQ(Polls(x.fake), 2u);
    EXPECT_EQ(x.fake.calls.size(), 1u);
}

TEST(ReportsThroughRun, RefusalThenStopEndsTheRun) {
    Exchange x;
    x.fake.reportWakeUpResult = [](const pbxtest::ReportedWakeUp&) { return 1; };
    x.fake.QueueReport(Body("40", WakeUpFields{}.Payload() + " "));
    x.fake.reads.push_back('T');
    // Says stop only once the wake-up has been offered, so the decoder's own check is the one that
    // ends the run.
    x.fake.shouldStop = [&x] { return x.fake.wakeUps.empty() ? 0 : 1; };
    EXPECT_EQ(x.fake.Run(), 0);

    // Compares the unfiltered events: after the stop there is no write, pause or log line.
    EXPECT_EQ(From(x.fake.events, "wakeup"), (Events{"wakeup", "stop? 1"}));
    // The byte queued above is still there.
    EXPECT_EQ(x.fake.reads.size(), 1u);  // no further poll
    EXPECT_EQ(x.platform.LiveBlocks(), 0);
}

// The exchange-type name picks the record layout.
TEST(ReportsThroughRun, ExchangeNameChoosesTheCallRecordLayout) {
    struct Case {
        const char* name;
        char byte58;
        bool reported;
        std::string number;
    };
    // With CIL2, in either letter case, the 7 at offset 58 doesn't matter and the number ends
    // after 21 digits. The other names take the call type from 58, where 7 yields no report and p
    // yields one with all 24 characters.
    const Case cases[] = {
        {"CIL2", '7', true, "123456789012345678901"},      {"cil2", '7', true, "123456789012345678901"},
        {"CIL3", '7', false, ""},                          {"HOTELCIL", '7', false, ""},
        {"PBX", '7', false, ""},                           {"CIL3", 'p', true, "123456789012345678901600"},
    };
    for (const Case& c : cases) {
        CallFields fields;
        // 21 + 1 + 2 characters fill the field from 33 to 56, which puts the 6 at offset 33 + 21 =
        // 54.
        fields.number = "123456789012345678901" "6" "00";  // a call type at 54 for CIL2
        fields.callType = c.byte58;
        Exchange x(c.name);
        x.fake.QueueReport(Body("00", fields.Payload()));
        x.fake.Run();
        ASSERT_EQ(x.fake.calls.size(), c.reported ? 1u : 0u) << c.name << " " << c.byte58;
        if (c.reported) {
            EXPECT_EQ(x.fake.calls[0].dialledNumber, c.number);
        }
    }
}

}  // namespace
