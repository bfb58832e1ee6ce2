// The real driver against the exchange model, in virtual time.
#include <gtest/gtest.h>

#include <string>

#include "common/texts.h"
#include "driver_against_model.h"

using namespace pbxsim;
using namespace simtest;

namespace {

// Compares whole lines, so a longer line that merely contains the text isn't counted.
int CountLogs(const pbxtest::FakeHost& host, const std::string& text) {
    int n = 0;
    for (const std::string& line : host.LogTexts())
        if (line == text) ++n;
    return n;
}

class EndToEnd : public ::testing::TestWithParam<const char*> {};

TEST_P(EndToEnd, CallRecordIsDelivered) {
    SimSettings settings;
    settings.exchangeType = GetParam();
    settings.callsAtStart = 1;
    settings.callTypes = "a";
    DriverAgainstModel link(settings);
    link.RunUntil([&] { return link.host.calls.size() == 1; });

    ASSERT_EQ(link.host.calls.size(), 1u);
    const Ledger& ledger = link.model.ledger();
    ASSERT_EQ(ledger.Acknowledged("00").size(), 1u);
    EXPECT_EQ(ledger.reports[0].sends, 1);
    // The last argument picks the width of the dialled number: 21 characters for CIL2, 24 for the
    // other types.
    ExpectCallMatches(ledger.reports[0], link.host.calls[0], std::string(GetParam()) == "CIL2");
    EXPECT_TRUE(ledger.violations.empty()) << link.model.Summary();
}

INSTANTIATE_TEST_SUITE_P(ExchangeTypes, EndToEnd, ::testing::Values("HOTELCIL", "CIL2", "CIL3", "OTHER"));

TEST(EndToEndRefusal, RefusedFrameIsSentAgainThenAccepted) {
    SimSettings settings;
    settings.callsAtStart = 1;
    // A rate of 1.0 with a count of 1 damages the first send and leaves the second whole, which
    // gives two sends, one refusal and one log line.
    settings.faults[FaultKind::kWrongBcc] = {1.0, 1};
    DriverAgainstModel link(settings);
    link.RunUntil([&] { return link.host.calls.size() == 1; });

    ASSERT_EQ(link.host.calls.size(), 1u);
    const ReportEntry& report = link.model.ledger().reports[0];
    EXPECT_EQ(report.sends, 2);
    EXPECT_EQ(report.refusals, 1);
    EXPECT_EQ(report.outcome, ReportOutcome::kAcknowledged);
    EXPECT_EQ(CountLogs(link.host, pbx::text::kBadBlockCheck), 1);
    EXPECT_TRUE(link.model.ledger().violations.empty()) << link.model.Summary();
}

TEST(EndToEndRefusal, ReportRefusedTooOftenIsGivenUp) {
    SimSettings settings;
    settings.callsAtStart = 1;
    // Two resends after the first send make three sends. The fault has no limit (-1), so all three
    // are refused and logged before the report is given up.
    settings.maxResends = 2;
    settings.faults[FaultKind::kCorruptByte] = {1.0, -1};
    DriverAgainstModel link(settings);
    link.RunUntil([&] {
        const Ledger& ledger = link.model.ledger();
        // The condition may be asked before a report has been queued, so the list is checked
        // before its first entry is read.
        return !ledger.reports.empty() && ledger.reports[0].outcome == ReportOutcome::kGivenUp;
    });

    EXPECT_TRUE(link.host.calls.empty());
    EXPECT_EQ(link.model.ledger().reports[0].sends, 3);
    EXPECT_EQ(CountLogs(link.host, pbx::text::kBadBlockCheck), 3);
}

// Each report fault, played at random from several seeds, still ends in the
// record delivered exactly once and nothing damaged taken.
TEST(EndToEndFaults, EveryReportFaultEndsInTheRecordDeliveredOnce) {
    for (FaultKind kind : {FaultKind::kNoAnswer, FaultKind::kNoise, FaultKind::kCorruptByte, FaultKind::kWrongBcc,
                           FaultKind::kCutShort}) {
        int played = 0;
        for (uint64_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(std::string(FaultName(kind)) + " seed " + std::to_string(seed));
            SimSettings settings;
            settings.callsAtStart = 1;
            settings.maxResends = 20;
            settings.faults.seed = seed;
            // At most four faults stand against twenty resends, so the faults run out long before
            // the report could be given up.
            settings.faults[kind] = {0.6, 4};
            DriverAgainstModel link(settings);
            // The run goes on to 20 seconds of virtual time even if the queue empties early. A
            // second delivery of the same record would then show up in the host's calls.
            link.RunUntil([&] { return link.model.QueuedReports() == 0 && link.ElapsedMs() > 20000; });

            ASSERT_EQ(link.host.calls.size(), 1u) << link.model.Summary();
            const Ledger& ledger = link.model.ledger();
            ASSERT_EQ(ledger.Acknowledged("00").size(), 1u);
            ExpectCallMatches(ledger.reports[0], link.host.calls[0], false);
            EXPECT_TRUE(ledger.violations.empty()) << link.model.Summary();
            // Summed over the six seeds, since a single seed may play the fault rarely or not at
            // all. Without this sum the test could pass on an undamaged line.
            played += ledger.faultsPlayed[static_cast<size_t>(kind)];
        }
        EXPECT_GE(played, 3) << "the seeds do play the fault";
    }
}

TEST(EndToEndFaults, EveryCutPointIsRefusedAndTheRecordDeliveredOnce) {
    // Frame bytes after STX: none, one, part of the body, all but ETX, all but the BCC.
    for (int cut : {0, 1, 2, 30, 66, 67}) {
        SCOPED_TRACE("cut after " + std::to_string(cut));
        SimSettings settings;
        settings.callsAtStart = 1;
        settings.faults[FaultKind::kCutShort] = {1.0, 1};
        // A call record's body is 66 bytes, so 68 bytes follow STX. A cut at 66 loses ETX and BCC,
        // one at 67 the BCC alone; each time the second send must be whole.
        settings.faults.cutAfterBytes = cut;
        DriverAgainstModel link(settings);
        link.RunUntil([&] { return link.host.calls.size() == 1 && link.ElapsedMs() > 10000; });

        EXPECT_EQ(link.host.calls.size(), 1u);
        EXPECT_EQ(link.model.ledger().reports[0].sends, 2);
        EXPECT_TRUE(link.model.ledger().violations.empty()) << link.model.Summary();
    }
}

TEST(EndToEndFaults, SilenceBringsTheSilenceLineThenTheRecord) {
    SimSettings settings;
    settings.callsAtStart = 1;
    settings.faults[FaultKind::kSilence] = {1.0, 1};
    settings.faults.silencePolls = 7;
    DriverAgainstModel link(settings);
    link.RunUntil([&] { return link.host.calls.size() == 1; });

    // Seven unanswered polls bring one log line and one state event, not one for each poll.
    EXPECT_EQ(CountLogs(link.host, pbx::text::kExchangeSilent), 1);
    EXPECT_EQ(link.Count("state 1"), 1);
    EXPECT_EQ(link.host.calls.size(), 1u);
    EXPECT_EQ(link.model.ledger().pollsUnanswered, 7);
}

TEST(EndToEndFaults, RefusedEnqOrCommandEndsInTheCommandDoneOnce) {
    for (FaultKind kind : {FaultKind::kNakEnq, FaultKind::kNakCommand}) {
        SCOPED_TRACE(FaultName(kind));
        SimSettings settings;
        settings.wakeUpReportsAtOnce = true;
        // The first two attempts are refused and the third is taken, hence two retries and one
        // "done".
        settings.faults[kind] = {1.0, 2};
        DriverAgainstModel link(settings);
        link.commands.push_back(HostCommand{"64", "101", "", 6, 30});
        link.RunUntil([&] { return link.host.wakeUps.size() == 1; });

        EXPECT_EQ(link.Count("retry"), 2);
        EXPECT_EQ(link.Count("done"), 1);
        const Ledger& ledger = link.model.ledger();
        // The ledger also keeps commands the exchange refused, so its acknowledged entries are
        // counted, not its size.
        int acknowledged = 0;
        for (const CommandEntry& c : ledger.commands) acknowledged += c.acknowledged ? 1 : 0;
        EXPECT_EQ(acknowledged, 1);
        EXPECT_EQ(link.host.wakeUps.size(), 1u) << "one order, one report";
        EXPECT_TRUE(ledger.violations.empty()) << link.model.Summary();
    }
}

TEST(EndToEndWakeUp, OrderIsAnsweredByAReportAtItsTime) {
    SimSettings settings;
    DriverAgainstModel link(settings);  // the clock starts at 06:25
    link.commands.push_back(HostCommand{"64", "101", "", 6, 30});
    // From 06:25 to 06:30 is five minutes of virtual time, inside RunUntil's default limit of ten.
    link.RunUntil([&] { return link.host.wakeUps.size() == 1; });

    ASSERT_EQ(link.host.wakeUps.size(), 1u);
    const pbxtest::ReportedWakeUp& w = link.host.wakeUps[0];
    EXPECT_EQ(w.code, "40");
    EXPECT_EQ(w.wakeUpExtension, "101 ");
    EXPECT_EQ(w.wakeUpStatus, "Y");
    pbx::DateFields f{};
    ASSERT_TRUE(pbx::ReadFields(w.wakeUpDateTime, f));
    EXPECT_EQ(f.day, 15);
    EXPECT_EQ(f.hour, 6);
    EXPECT_EQ(f.minute, 30);
    // The field set is filled a second time, now from the time of receipt. Hour and minute are
    // compared as one number of minutes, 390 for 06:30.
    ASSERT_TRUE(pbx::ReadFields(w.receiveTime, f));
    EXPECT_EQ(f.hour * 60 + f.minute, 6 * 60 + 30) << "reported when the wake-up came due";

    const Ledger& ledger = link.model.ledger();
    ASSERT_EQ(ledger.commands.size(), 1u);
    EXPECT_EQ(ledger.commands[0].kind, CommandKind::kWakeUpSet);
    EXPECT_EQ(ledger.commands[0].extension, "101");
    EXPECT_TRUE(ledger.commands[0].acknowledged);
    EXPECT_TRUE(ledger.violations.empty()) << link.model.Summary();
}

TEST(EndToEndWakeUp, CancelledOrderBringsNoReport) {
    SimSettings settings;
    DriverAgainstModel link(settings);
    link.commands.push_back(HostCommand{"64", "101", "", 6, 30});
    link.commands.push_back(HostCommand{"65", "101", "", 6, 30});
    // Ten minutes carry the clock from 06:25 to 06:35, past the cancelled order's 06:30, so a
    // report still due would have come.
    link.RunUntil([&] { return link.ElapsedMs() > 10 * 60 * 1000; });

    EXPECT_EQ(link.Count("done"), 2);
    EXPECT_TRUE(link.host.wakeUps.empty());
    EXPECT_EQ(link.model.ledger().commands.size(), 2u);
}

TEST(EndToEndClass, ClassCommandIsConfirmedAndTheSecondAckExpected) {
    SimSettings settings;
    // Only class "0" bars a line, so the command for 101 is confirmed as barred and the one for
    // 102, with class "2", as allowed. That gives one log line of each kind.
    settings.barringClasses = {"0"};
    DriverAgainstModel link(settings);
    link.commands.push_back(HostCommand{"63", "101", "0", 0, 0});
    link.commands.push_back(HostCommand{"63", "102", "2", 0, 0});
    // Waits for both second ACKs as well as an empty queue, because the queue is also empty before
    // the first command has been confirmed.
    link.RunUntil([&] { return link.model.ledger().secondAcks == 2 && link.model.QueuedReports() == 0; }, 60000);

    EXPECT_EQ(CountLogs(link.host, pbx::text::kLineBarred), 1);
    EXPECT_EQ(CountLogs(link.host, pbx::text::kLineAllowed), 1);
    EXPECT_EQ(link.model.ledger().secondAcks, 2);
    EXPECT_TRUE(link.model.ledger().violations.empty()) << link.model.Summary();
}

// A longer run with every fault at a low rate, calls of several types and
// wake-up orders: what the ledger says was delivered is what the host got.
TEST(EndToEndLedger, AgreesWithWhatTheHostReceived) {
    SimSettings settings;
    settings.callsAtStart = 3;
    // The limit of 12 includes the three calls at the start. The other nine need 9 x 20 = 180
    // seconds, so they are all generated before the 300 seconds the run lasts at least.
    settings.callEveryMs = 20000;
    settings.callLimit = 12;
    settings.callTypes = "ab17";  // 7 is a type the driver drops
    settings.wakeUpReportsAtOnce = true;
    settings.wakeUpCodes = {"40", "41", "42"};
    settings.maxResends = 30;
    settings.faults.seed = 42;
    for (FaultRule& rule : settings.faults.rules) rule = {0.15, -1};
    // Must come after the loop, which sets every rule and would overwrite this one. Silence costs
    // several polls each time, so it is rarer and played once at most.
    settings.faults[FaultKind::kSilence] = {0.02, 1};
    DriverAgainstModel link(settings);
    // Orders for extensions 201 to 204 at 07:00, 07:10, 07:20 and 07:30.
    for (int i = 0; i < 4; ++i) link.commands.push_back(HostCommand{"64", std::to_string(201 + i), "", 7, 10 * i});
    link.RunUntil([&] {
        return link.ElapsedMs() > 300000 && link.model.QueuedReports() == 0 && link.Count("done") == 4;
    }, 3600000);

    const Ledger& ledger = link.model.ledger();
    size_t calls = 0;
    // Walks both lists in step, relying on the host receiving calls in the order the ledger holds
    // them. A dropped record is skipped without moving the host's index, or every later pair would
    // be shifted by one.
    for (const ReportEntry* report : ledger.Acknowledged("00")) {
        if (report->body[7 + 58] == '7') continue;  // dropped by the driver, as it should be
        ASSERT_LT(calls, link.host.calls.size());
        ExpectCallMatches(*report, link.host.calls[calls], false);
        ++calls;
    }
    // Catches calls the host received beyond those acknowledged, which the loop alone wouldn't
    // notice.
    EXPECT_EQ(calls, link.host.calls.size());
    EXPECT_EQ(ledger.Acknowledged("00").size(), 12u);

    std::vector<const ReportEntry*> wakeUps;
    // Picked by origin, since the reports carry three different codes in turn.
    for (const ReportEntry* r : ledger.Acknowledged())
        if (r->origin == "wake-up") wakeUps.push_back(r);
    ASSERT_EQ(wakeUps.size(), link.host.wakeUps.size());
    for (size_t i = 0; i < wakeUps.size(); ++i) {
        EXPECT_EQ(link.host.wakeUps[i].code, wakeUps[i]->code);
        // Body byte 19 is payload offset 12, the extension field; it is compared with its padding.
        EXPECT_EQ(link.host.wakeUps[i].wakeUpExtension, wakeUps[i]->body.substr(19, 4));
    }
    // An order the exchange refused six times is given up by the driver; every
    // other one was taken and reported.
    int ordersTaken = 0;
    for (const CommandEntry& c : ledger.commands) ordersTaken += c.acknowledged ? 1 : 0;
    EXPECT_EQ(wakeUps.size(), static_cast<size_t>(ordersTaken)) << link.model.Summary();
    // The two checks balance: if one of the four orders is given up, three wake-ups arrive and one
    // error is recorded.
    EXPECT_EQ(link.Count("error 0001"), 4 - ordersTaken);
    for (const ReportEntry& r : ledger.reports) EXPECT_NE(r.outcome, ReportOutcome::kGivenUp) << r.id;
    EXPECT_TRUE(ledger.violations.empty()) << link.model.Summary();
    int played = 0;
    for (int n : ledger.faultsPlayed) played += n;
    EXPECT_GT(played, 5) << "the run did play faults";
}

}  // namespace

namespace {

// Script bodies of codes the driver only logs, takes silently or refuses:
// the exchange expects the second ACK exactly where the driver sends one.
TEST(EndToEndScript, OtherCodesGetTheirAnswers) {
    SimSettings settings;
    settings.scriptBodies = {"31" + std::string(22, '1'), "50" + std::string(85, '5'), "99" + std::string(30, '9'),
                             "44" + std::string(22, '4')};
    // One resend means the refused 99 is sent twice and then given up, so its log line appears
    // twice. The 44 behind it must still get through.
    settings.maxResends = 1;
    DriverAgainstModel link(settings);
    link.RunUntil([&] { return link.model.QueuedReports() == 0 && link.ElapsedMs() > 10000; });

    const Ledger& ledger = link.model.ledger();
    ASSERT_EQ(ledger.reports.size(), 4u);
    EXPECT_EQ(ledger.reports[0].outcome, ReportOutcome::kAcknowledged);
    EXPECT_EQ(ledger.reports[1].outcome, ReportOutcome::kAcknowledged);
    EXPECT_EQ(ledger.reports[2].outcome, ReportOutcome::kGivenUp);
    EXPECT_EQ(ledger.reports[2].sends, 2);
    EXPECT_EQ(ledger.reports[3].outcome, ReportOutcome::kAcknowledged);
    EXPECT_EQ(ledger.secondAcks, 2) << "after 31 and 44, not after 50";
    // The literal is split after the escape because the "a" that follows is a hex digit and would
    // be read as part of it.
    EXPECT_EQ(CountLogs(link.host, "Primljena je nepodr\x9E" "ana komanda (31)"), 1);
    EXPECT_EQ(CountLogs(link.host, "Primljena je poruka s pogre\x9A" "nim kodom: 99"), 2);
    EXPECT_EQ(CountLogs(link.host, pbx::text::kLineAllowed), 1);
    EXPECT_TRUE(ledger.violations.empty()) << link.model.Summary();
}

}  // namespace
