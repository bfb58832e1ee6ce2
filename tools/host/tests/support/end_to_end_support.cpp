/*
 * Runs the loaded driver and a host session over a link for a limited time, then compares the
 * database with the simulator's ledger. SetUp comes first, then FeedOrders if orders are wanted,
 * then RunFor, and the Expect methods last. The expected call rows are worked out here from the
 * raw record bodies, apart from the host's own parsing, so a mistake there shows up as a
 * difference.
 */
#include "support/end_to_end_support.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "session/driver_thread.h"
#include "station/order_feed.h"

namespace pbxhost::testing {
namespace {

// Reads a fixed-width number. Leading blanks are skipped and a field of blanks alone counts as 0,
// but a body that ends before the field starts makes substr throw.
int Field(const std::string& payload, size_t at, size_t width) {
    return std::atoi(payload.substr(at, width).c_str());
}

std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text;
}

// The row the host must have stored for a call record body, read from the
// body by its own layout (the HOTELCIL one); empty for a record that has
// neither pulses nor a duration, which is never charged.
std::string ExpectedRow(const std::string& body) {
    // The first 7 characters come before the record proper; the offsets below count from the
    // character after them.
    const std::string p = body.substr(7);
    // One digit of hours, then two each of minutes and seconds: 00230 gives 2 * 60 + 30 = 150
    // seconds.
    const int seconds = Field(p, 17, 1) * 3600 + Field(p, 18, 2) * 60 + Field(p, 20, 2);
    const int pulses = Field(p, 23, 4);
    if (pulses == 0 && seconds == 0) return "";
    struct tm end {};
    end.tm_year = 2000 + Field(p, 0, 2) - 1900;
    end.tm_mon = Field(p, 2, 2) - 1;
    end.tm_mday = Field(p, 4, 2);
    end.tm_hour = Field(p, 7, 2);
    end.tm_min = Field(p, 9, 2);
    // The record gives the end of the call to the minute, while the host stores its start. An end
    // at 14:05 less 150 seconds gives 14:02:30. Both conversions use UTC, so the machine's time
    // zone does not matter, and a call across midnight gets the earlier date.
    const time_t start = timegm(&end) - seconds;
    struct tm s {};
    gmtime_r(&start, &s);
    char when[64];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", s.tm_year + 1900, s.tm_mon + 1, s.tm_mday,
                  s.tm_hour, s.tm_min, s.tm_sec);
    // The number keeps its leading characters and loses trailing blanks and control characters.
    // Read as signed, bytes from 0x80 up are negative and so are dropped from the end too.
    std::string dialled = p.substr(33, 24);
    while (!dialled.empty() && static_cast<signed char>(dialled.back()) <= 0x20) dialled.pop_back();
    // The order of the columns must match the SELECT in ExpectCallsStoredOnce, since the rows are
    // compared as whole strings.
    return std::string(when) + "|" + Trimmed(p.substr(12, 4)) + "|" + dialled + "|" + std::to_string(seconds) + "|" +
           std::to_string(pulses);
}

}  // namespace

pbxsim::SimSettings BusyExchange(bool faults, uint64_t seed) {
    pbxsim::SimSettings s;
    s.exchangeType = "HOTELCIL";
    s.callsAtStart = 2;
    s.callEveryMs = 2500;
    // The same seed goes to the exchange and, below, to its faults.
    s.seed = seed;
    s.wakeUpReportsAtOnce = true;
    s.wakeUpCodes = {"40", "41", "42"};
    s.maxResends = 8;
    s.faults.seed = seed;
    if (faults) {
        using pbxsim::FaultKind;
        for (FaultKind kind : {FaultKind::kNoAnswer, FaultKind::kNoise, FaultKind::kCorruptByte, FaultKind::kWrongBcc,
                               FaultKind::kCutShort, FaultKind::kNakEnq, FaultKind::kNakCommand})
            s.faults[kind].rate = 0.12;
    }
    return s;
}

void EndToEnd::SetUp() {
    std::string error;
    ASSERT_TRUE(library_.Load(PBXLINK_LIBRARY_PATH, error)) << error;
    db_ = dir_.Path("host.db");
    store_ = Store::Open(db_, error);
    ASSERT_TRUE(store_) << error;
}

void EndToEnd::FeedOrders() {
    WriteFile(dir_.Path("orders.txt"), kOrders);
    FeedCounts counts;
    ASSERT_TRUE(FeedFile(dir_.Path("orders.txt"), *store_, console_.console(), counts));
    // One for each line of kOrders; a line added there changes this number.
    ASSERT_EQ(counts.queued, 3);
}

void EndToEnd::RunFor(ByteLink& link, int seconds) {
    SessionSettings settings;
    settings.exchangeType = "HOTELCIL";
    settings.retryInterval = 1;
    settings.readTimeoutMs = 300;
    // Kept in a member rather than a local, because ExpectCallsStoredOnce reads the session's
    // counts after the run.
    session_ = std::make_unique<HostSession>(*store_, link, console_.console(), stop_, settings);
    DriverThread driver(library_.run(), *session_, console_.console(), 300);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Ends early when the driver finishes or something else sets stop_, so a run may be shorter
    // than asked.
    while (!driver.finished() && !stop_ && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Set before Join, so that the session is told to stop before this thread waits for the
    // driver. It stays set, so a later RunFor on the same fixture would not wait out its time.
    stop_ = true;
    driver.Join();
    if (getenv("HOST_TEST_DUMP")) std::fprintf(stderr, "%s\n----\n%s\n", console_.Out().c_str(), console_.Err().c_str());
}

void EndToEnd::ExpectCallsStoredOnce(const pbxsim::Ledger& ledger) {
    std::vector<std::string> acknowledged, sent;
    for (const auto& r : ledger.reports) {
        if (r.code != "00") continue;
        // Checked before the empty rows are skipped, so it holds for uncharged calls as well.
        ASSERT_FALSE(r.damagedFrameAcknowledged) << "report #" << r.id;
        const std::string row = ExpectedRow(r.body);
        if (row.empty()) continue;
        if (r.outcome == pbxsim::ReportOutcome::kAcknowledged) acknowledged.push_back(row);
        if (r.sends > 0) sent.push_back(row);
    }
    // With hardly any acknowledged calls the loops below would pass without having tested
    // anything.
    ASSERT_GE(acknowledged.size(), 2u) << "too few calls went through to tell anything";
    auto stored = Rows(db_, "SELECT call_start, calling_extension, dialled_number, duration_seconds, pulses"
                            " FROM call_records");
    // Sorting brings equal rows together, and adjacent_find sees only neighbours.
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(std::adjacent_find(stored.begin(), stored.end()), stored.end()) << "a call stored twice";
    for (const auto& row : acknowledged)
        EXPECT_EQ(std::count(stored.begin(), stored.end(), row), 1) << "acknowledged call " << row;
    // A record the driver took while the exchange missed the ACK is kept
    // too: it was sent, and the exchange will offer it again.
    for (const auto& row : stored)
        EXPECT_NE(std::find(sent.begin(), sent.end(), row), sent.end()) << "stored but never sent: " << row;
    EXPECT_EQ(session_->counts().reportsNotStored, 0);
}

void EndToEnd::ExpectOrdersDone(const pbxsim::Ledger& ledger) {
    // Looks for one acknowledged command that fits. The time is put together without leading
    // zeros, so 06:30 has to be asked for as 6:30.
    auto taken = [&](pbxsim::CommandKind kind, const std::string& extension, const std::string& detail) {
        for (const auto& c : ledger.commands) {
            if (!c.acknowledged || c.kind != kind || c.extension != extension) continue;
            if (kind == pbxsim::CommandKind::kClass ? c.classCode == detail
                                                     : std::to_string(c.wakeHour) + ":" + std::to_string(c.wakeMinute) == detail)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(taken(pbxsim::CommandKind::kClass, "102", "31"));
    EXPECT_TRUE(taken(pbxsim::CommandKind::kWakeUpCancel, "101", "6:30"));
    EXPECT_TRUE(taken(pbxsim::CommandKind::kWakeUpSet, "1205", "7:45"));
    for (const auto& c : ledger.commands) EXPECT_TRUE(c.blockCheckGood) << c.text;
    // The rows come in the order of the lines in kOrders, as the ids grow with each queued order.
    EXPECT_EQ(Rows(db_, "SELECT kind, extension, state FROM commands ORDER BY id"),
              (std::vector<std::string>{"wake|1205|done", "class|102|done", "cancel|101|done"}));
}

bool EndToEnd::ExpectWakeUpReportsStored(const pbxsim::Ledger& ledger) {
    // SQLite counts characters from 1, so position 12 of 2024-12-31 06:30:00 starts the time and
    // five characters give 06:30.
    const auto stored = Rows(db_, "SELECT code, extension, substr(wake_up_at, 12, 5) FROM wake_up_reports");
    bool ordered = false;
    for (const auto* r : ledger.Acknowledged()) {
        if (r->origin != "wake-up") continue;
        // The body is laid out as the order: extension at 19, time at 87.
        const std::string row = r->code + "|" + r->body.substr(19, 4) + "|" + r->body.substr(87, 2) + ":" +
                                r->body.substr(89, 2);
        EXPECT_NE(std::find(stored.begin(), stored.end(), row), stored.end()) << "acknowledged " << row;
        // Noted and returned rather than asserted, so the caller decides whether a run must have
        // brought this report.
        ordered = ordered || row == r->code + "|1205|07:45";
    }
    return ordered;
}

}  // namespace pbxhost::testing
