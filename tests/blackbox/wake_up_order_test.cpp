// A wake-up order through the built library on the real clock and real pauses:
// the host places it, a scripted exchange acknowledges ENQ and frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "loaded_library.h"
#include "shared/civil_date.h"
#include "support/host_wiring.h"

namespace {

// Plays the host and the exchange at once. All callbacks append to calls, which gives one ordered
// list to compare; placed and done carry the state from one callback to the next: GetNextCommand
// hands out the order once, CommandDone sets done, and ShouldStop then ends the run.
struct Host {
    std::vector<std::string> calls;
    std::vector<uint8_t> written;
    std::vector<std::string> logs;
    std::vector<PbxDateTime> logTimes;
    int reads = 0;
    bool placed = false;
    bool done = false;
    const char* code = "64";
    const char* extension = "101";

    int32_t GetExchangeType(char* buffer, int32_t size);
    int32_t GetNextCommand(CommandRecord* record);
    int32_t CommandDone(CommandRecord* record);
    int32_t ShouldStop();
    int32_t ReadByte(unsigned char* byte);
    int32_t WriteBytes(const unsigned char* bytes, int32_t count);
    int32_t LogMessage(const PbxDateTime* time, const char* text);

    // Callbacks that a smoothly acknowledged order must not cause end here; the extra entry makes
    // the comparison of calls fail.
    int32_t Unexpected() {
        calls.push_back("unexpected");
        return 0;
    }
    int32_t CommandRetry(CommandRecord*) { return Unexpected(); }
    int32_t CommandError(const char*, CommandRecord*) { return Unexpected(); }
    int32_t ReportCall(int32_t, const PbxDateTime*, const PbxDateTime*, const PbxSpan*, const char*, int32_t, int32_t,
                       int32_t, const char*) {
        return Unexpected();
    }
    int32_t ReportWakeUp(const char*, const PbxDateTime*, const PbxDateTime*, const char*, const PbxDateTime*,
                         const char*) {
        return Unexpected();
    }
    int32_t SetLinkState(int32_t) { return Unexpected(); }
};

struct LocalClock {
    std::tm fields;
    double days;
};

// Takes both forms of the time from one reading, so they cannot disagree. The fraction of the day
// is local seconds over 86400: 06:30:00 is 23400 / 86400 = 0.270833. The struct that localtime
// points to is copied, as a later call may overwrite it.
LocalClock ReadLocalClock() {
    const std::time_t now = std::time(nullptr);
    LocalClock clock{*std::localtime(&now), 0.0};
    const std::tm& t = clock.fields;
    clock.days = static_cast<double>(pbxcivil::DaysFromCivil(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday) -
                                     pbxcivil::kDateTimeEpoch) +
                 (t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec) / 86400.0;
    return clock;
}

// The text expected between the 0x02 and 0x03 bytes when the order is sent at t: 23 characters of
// head, 64 spaces and the 5 of "0630 ", 92 in all. For 14 March 2024 at 09:05 the head is "65 001
// 240314 0905 101 ".
std::string WireTextAt(const std::tm& t) {
    char head[80];
    std::snprintf(head, sizeof head, "65 001 %02d%02d%02d %02d%02d 101 ", t.tm_year + 1900 - 2000,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min);
    return head + std::string(64, ' ') + "0630 ";
}

int32_t Host::GetExchangeType(char* buffer, int32_t size) {
    calls.push_back("type");
    std::snprintf(buffer, static_cast<size_t>(size), "%s", "HOTELCIL");
    return 0;
}

int32_t Host::GetNextCommand(CommandRecord* record) {
    Host& host = *this;
    host.calls.push_back("next");
    // The order is handed out once; after that -1 says there is nothing to do.
    if (host.placed) return -1;
    host.placed = true;
    // The record gets bare pointers to string literals, which stay valid for the whole run.
    record->commandCode = host.code;
    record->extension = host.extension;
    record->classCode = "";
    record->wakeUpTime = PbxDateTime{45365.0 + (6 * 60 + 30) / 1440.0, 0};  // 14 March 2024 06:30
    record->attemptCount = 0;
    record->pending = 1;
    return 0;
}

int32_t Host::CommandDone(CommandRecord* record) {
    Host& host = *this;
    // Notes whether the record still has the pending mark set in GetNextCommand; a cleared one
    // gives a different entry and fails the comparison.
    host.calls.push_back(record->pending != 0 ? "done" : "done, not pending");
    host.done = true;
    return 0;
}

int32_t Host::ShouldStop() {
    Host& host = *this;
    // A driver that never finishes is stopped as well, after a while.
    const int32_t stop = host.done || host.calls.size() > 1000 ? 1 : 0;
    host.calls.push_back(stop ? "stop? 1" : "stop? 0");
    return stop;
}

// ACK to ENQ and to the frame; nothing after that.
int32_t Host::ReadByte(unsigned char* byte) {
    Host& host = *this;
    host.calls.push_back("read");
    // Counts each call, the failing ones too: calls 1 and 2 deliver a byte, from the third on the
    // answer is 1 and byte is left alone.
    if (host.reads++ >= 2) return 1;
    *byte = 0x06;
    return 0;
}

int32_t Host::WriteBytes(const unsigned char* bytes, int32_t count) {
    Host& host = *this;
    // The entry holds the count alone, so that the list shows how the bytes were split into
    // writes; their values go to written.
    host.calls.push_back("write " + std::to_string(count));
    host.written.insert(host.written.end(), bytes, bytes + count);
    return 0;
}

int32_t Host::LogMessage(const PbxDateTime* time, const char* text) {
    Host& host = *this;
    host.calls.push_back("log");
    host.logs.push_back(text);
    host.logTimes.push_back(*time);
    return 0;
}

TEST(LoadedDriver, WakeUpOrderAcknowledgedByTheExchangeGoesOutByteForByte) {
    blackbox::LoadedLibrary library;
    ASSERT_NE(library.run(), nullptr) << library.error();

    Host calls;
    DriverHost host{};
    pbxtest::WireHost(host, calls);
    host.retryInterval = 30;
    host.traceEnabled = 0;

    // The clock is read on both sides of the run, so the unknown moment of sending lies between
    // the two. The duration comes from steady_clock, which a change of the system time does not
    // disturb.
    const LocalClock before = ReadLocalClock();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(library.run()(&host), 0);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const LocalClock after = ReadLocalClock();

    // ENQ, the 95 bytes of the frame, each written alone.
    std::vector<std::string> expected{"type", "stop? 0", "next", "stop? 0", "log", "write 1", "read"};
    // 95 is 0x02, the 92 characters of text, 0x03 and the check byte.
    for (int i = 0; i < 95; ++i) expected.push_back("write 1");
    for (const char* tail : {"read", "done", "stop? 1"}) expected.push_back(tail);
    EXPECT_EQ(calls.calls, expected);

    // The moment of sending stands in the text: the clock read before or after the run.
    ASSERT_EQ(calls.written.size(), 96u);
    ASSERT_EQ(calls.written[0], 0x05);
    ASSERT_EQ(calls.written[1], 0x02);
    // Leaves out ENQ and 0x02 at the front, 0x03 and the check byte at the end: indexes 2 to 93 of
    // 96.
    const std::string text(calls.written.begin() + 2, calls.written.end() - 2);
    // The text holds minutes but no seconds, so a run that passes from one minute to the next may
    // match either reading.
    EXPECT_TRUE(text == WireTextAt(before.fields) || text == WireTextAt(after.fields)) << "'" << text << "'";
    EXPECT_EQ(calls.written[94], 0x03);
    // Starting from 0x03 counts the closing byte in; the opening 0x02 is not part of the check.
    uint8_t bcc = 0x03;
    for (unsigned char c : text) bcc ^= c;
    EXPECT_EQ(calls.written[95], bcc);

    ASSERT_EQ(calls.logs.size(), 1u);
    // The literal is split because a hex escape takes in all hex digits that follow, and the e of
    // "enje" is one.
    EXPECT_EQ(calls.logs[0], "Poslano je: Bu\xF0" "enje za 101 u 06:30");
    EXPECT_EQ(calls.logTimes[0].status, 0);
    // Half a second of room on either side for rounding, as the times are fractions of a day held
    // in doubles.
    const double halfSecond = 0.5 / 86400.0;
    EXPECT_GE(calls.logTimes[0].days, before.days - halfSecond);
    EXPECT_LE(calls.logTimes[0].days, after.days + halfSecond);

    // 1.25 s of pauses: 100 ms after ENQ and its ACK, 10 ms per frame byte, 100 ms before the answer.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 1000);
}

}  // namespace
