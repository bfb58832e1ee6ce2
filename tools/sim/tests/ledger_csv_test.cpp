// The ledger as CSV and the store checked against it.
#include "check_store.h"
#include "ledger_csv.h"

#include <gtest/gtest.h>

#include "exchange_model.h"
#include "model_test_support.h"
#include "report_bodies.h"

using namespace pbxsim;
using namespace simtest;

namespace {

// Checks how an exchange's run is written to the ledger as CSV, and how a store of received
// records is compared with such a ledger. The first test queues report bodies on an ExchangeModel,
// plays the driver's side through Deliver and AnswerTo, and compares the whole CSV text. The
// CheckStore tests use no model: kLedger is a fixed ledger, and the stores are mostly put together
// from kHeader, kCall and kWake. Their expected counts hang on the rows of kLedger, so a further
// row marked yes and acknowledged there would change them.
std::string CallBody(const std::string& extension, const std::string& dialled, int seconds, int pulses, char type,
                     int sequence) {
    CallRecordFields call;
    // The record carries the end of the call and the ledger shows its start: 09:05:00 less 125 s
    // is 09:02:55, less 60 s 09:04:00, less 10 s 09:04:50.
    call.end = At(2024, 3, 14, 9, 5);
    call.extension = extension;
    call.dialled = dialled;
    call.durationSeconds = seconds;
    call.pulses = pulses;
    call.callType = type;
    return CallRecordBody(call, false, sequence);
}

// Poll, invitation, frame, then the driver's answer.
void Deliver(ExchangeModel& model, const std::string& answer) {
    // The answers to the poll and the NAK are not checked here, so a cycle that goes wrong shows
    // only in the ledger.
    AnswerTo(model, "T");
    AnswerTo(model, kNak);
    AnswerTo(model, answer);
}

TEST(LedgerCsv, EachReportAndCommandWithItsFieldsAndFate) {
    ExchangeModel model{SimSettings()};
    model.QueueReportBody(CallBody("101", "0123456", 125, 7, 'a', 1), "call");
    model.QueueReportBody(CallBody("102", "555", 60, 1, '7', 2), "call");  // a call type the driver drops
    WakeUpFields wake;
    wake.date = At(2024, 3, 15, 0, 0);
    wake.extension = "103";
    wake.hour = 6;
    wake.minute = 30;
    model.QueueReportBody(WakeUpBody(wake, 3), "wake-up");
    model.QueueReportBody(CallBody("104", "999", 10, 0, 'b', 4), "call");
    Deliver(model, kAck);
    Deliver(model, kAck);
    Deliver(model, kAck);
    AnswerTo(model, "T");
    AnswerTo(model, kNak);
    model.OnLineDown("hang-up", 0);  // the last one cut short before its answer
    AnswerTo(model, kEnq);
    // The sequence 008 comes out as plain 8 in the command's row, while the report rows keep three
    // digits. The 0630 becomes a time without a date, unlike the wake-up report above.
    AnswerTo(model, Framed("65 008 240314 0905 101 " + std::string(64, ' ') + "0630 "));

    EXPECT_EQ(FormatLedgerCsv(model.ledger(), "HOTELCIL"),
              std::string(kLedgerCsvHeader) + "\n" +
                  R"("report","1","001","00","101","0123456","2024-03-14 09:02:55","125","7","","","","a","yes","acknowledged")"
                  "\n"
                  R"("report","2","002","00","102","555","2024-03-14 09:04:00","60","1","","","","7","no","acknowledged")"
                  "\n"
                  R"("report","3","003","40","103","","","","","2024-03-15 06:30","Y","","","yes","acknowledged")"
                  "\n"
                  R"("report","4","004","00","104","999","2024-03-14 09:04:50","10","0","","","","b","yes","cut short")"
                  "\n"
                  R"("command","1","8","wake-up set","101","","","","","06:30","","","","no","acknowledged")"
                  "\n");
}

// Reports 1 to 3 are marked yes and acknowledged, which gives the 3 records expected in the store.
// Report 4 was cut short, 5 and 6 are marked no and the last row is a command, so none of these
// may count as missing.
const std::string kLedger = std::string(kLedgerCsvHeader) + "\n" +
                            "report,1,001,00,101,0123456,2024-03-14 09:02:55,125,7,,,,a,yes,acknowledged\n"
                            "report,2,002,00,101,0123456,2024-03-14 09:02:55,125,7,,,,a,yes,acknowledged\n"
                            "report,3,003,40,103,,,,,2024-03-15 06:30,Y,,,yes,acknowledged\n"
                            "report,4,004,00,104,999,2024-03-14 09:04:50,10,0,,,,b,yes,cut short\n"
                            "report,5,005,00,105,555,2024-03-14 09:04:00,60,1,,,,7,no,acknowledged\n"
                            "report,6,006,44,,,,,,,,,,no,acknowledged\n"
                            "command,1,8,wake-up set,101,,,,,06:30,,,,no,acknowledged\n";
const std::string kHeader = "kind,extension,number,start,duration,pulses,wake_up,status\n";
const std::string kCall = "00,101,0123456,2024-03-14 09:02:55,125,7,,\n";
// The space inside the quotes must not keep this row from matching extension 103 in the ledger.
const std::string kWake = "40,\"103 \",,,,,2024-03-15 06:30,Y\n";

TEST(CheckStore, CountsWhatIsMissingTwiceOrDifferent) {
    struct Case {
        const char* what;
        std::string store;
        // The five numbers of each case stand in this order.
        int missing, twice, differs, notInLedger, notAcknowledged;
    };
    // The ledger stays the same and only the store changes. A call stored with 8 pulses instead of
    // 7 is set against one of the two like reports and counts once as differing, not as one
    // missing and one unknown. A store with fewer columns is compared only in those it has.
    const Case cases[] = {
        // Two calls alike in every field are two reports: both must be there.
        {"all stored once", kHeader + kCall + kCall + kWake, 0, 0, 0, 0, 0},
        {"CR LF and a store of fewer columns", "kind,extension,wake_up\r\n40,103,2024-03-15 06:30\r\n00,101,\r\n00,101,\r\n",
         0, 0, 0, 0, 0},
        {"one of the two calls lost", kHeader + kCall + kWake, 1, 0, 0, 0, 0},
        {"the wake-up stored twice", kHeader + kCall + kCall + kWake + kWake, 0, 1, 0, 0, 0},
        {"a report not yet acknowledged may be stored once",
         kHeader + kCall + kCall + kWake + "00,104,999,2024-03-14 09:04:50,10,0,,\n", 0, 0, 0, 0, 1},
        {"pulses stored wrong", kHeader + kCall + "00,101,0123456,2024-03-14 09:02:55,125,8,,\n" + kWake, 0, 0, 1, 0,
         0},
        {"a row the exchange never sent", kHeader + kCall + kCall + kWake + "00,109,1,2024-03-14 09:00:00,1,1,,\n", 0, 0,
         0, 1, 0},
        {"an empty store", kHeader, 3, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreCheck check;
        std::string error;
        ASSERT_TRUE(CheckStore(kLedger, c.store, check, error)) << error;
        EXPECT_EQ(check.expected, 3);
        EXPECT_EQ(check.missing, c.missing);
        EXPECT_EQ(check.twice, c.twice);
        EXPECT_EQ(check.differs, c.differs);
        EXPECT_EQ(check.notInLedger, c.notInLedger);
        EXPECT_EQ(check.notAcknowledged, c.notAcknowledged);
        // notAcknowledged is left out of the sum: a record stored although its report was cut
        // short is counted, but the store still passes.
        EXPECT_EQ(check.Clean(), c.missing + c.twice + c.differs + c.notInLedger == 0);
    }
}

TEST(CheckStore, NamesTheReportsItFaults) {
    StoreCheck check;
    std::string error;
    // One row stands against three expected reports. Reports 1 and 2 are alike, and the row is set
    // against the first, which leaves 2 and 3 missing.
    ASSERT_TRUE(CheckStore(kLedger, kHeader + "00,101,0123456,2024-03-14 09:02:55,125,8,,\n", check, error));
    ASSERT_EQ(check.details.size(), 3u);
    EXPECT_EQ(check.details[0],
              "differs: report #1 kind=00 extension=101 number=0123456 start=2024-03-14 09:02:55 duration=125 pulses=7 "
              "wake_up= status=; stored as kind=00 extension=101 number=0123456 start=2024-03-14 09:02:55 "
              "duration=125 pulses=8 wake_up= status=");
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(check.details[1].rfind("missing: report #2 ", 0), 0u);
    EXPECT_EQ(check.details[2].rfind("missing: report #3 kind=40 extension=103 ", 0), 0u);
}

TEST(CheckStore, RefusesFilesItCannotRead) {
    const struct {
        std::string ledger, store, error;
    } cases[] = {
        {kLedger, "", "the store is empty: its first line names the columns"},
        {kLedger, "kind,number\n00,1\n", "the store's header names no column extension"},
        {kLedger, kHeader + "00,101\n", "line 2 of the store has 2 fields, its header 8"},
        {kLedger, kHeader + "\"00,101\n", "the store has a quote that is never closed"},
        {"kind,extension\n", kHeader, "the ledger has no column entry (is it pbxlink-sim --ledger's?)"},
    };
    for (const auto& c : cases) {
        StoreCheck check;
        std::string error;
        EXPECT_FALSE(CheckStore(c.ledger, c.store, check, error));
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
