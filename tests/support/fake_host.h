// A scripted host: every callback is recorded in one event log, together with
// the platform's sleeps, so a test can assert the whole conversation in order.
//
// Events, one string each:
//   "type"                GetExchangeType
//   "next" "retry" "done" GetNextCommand, CommandRetry, CommandDone
//   "error 0001"          CommandError with its code
//   "write 54"            WriteBytes, bytes in upper-case hex separated by blanks
//   "read 74" "read fail" "read stop"   ReadByte and what it gave
//   "stop? 0"             ShouldStop and the answer given
//   "call", "wakeup"      ReportCall, ReportWakeUp (details in calls, wakeUps)
//   "log <text>"          LogMessage (text as given, Windows-1250 bytes)
//   "state 1"             SetLinkState
//   "sleep 500"           a pause of the platform
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "common/run_context.h"
#include "common/run_state.h"
#include "pbxlink/pbxlink.h"
#include "support/virtual_platform.h"

namespace pbxtest {

// Scripted ReadByte answers besides bytes 0 to 255.
constexpr int kNoByte = -1;   // ReadByte fails (time-out)
constexpr int kReadStop = -99;

struct LoggedLine {
    PbxDateTime time;
    std::string text;
};

struct ReportedCall {
    int32_t kind;
    PbxDateTime receiveTime;
    PbxDateTime callStart;
    PbxSpan callDuration;
    std::string callingExtension;
    int32_t pulses;
    int32_t zero1;
    int32_t zero2;
    std::string dialledNumber;
};

struct ReportedWakeUp {
    std::string code;
    PbxDateTime wakeUpDate;
    PbxDateTime receiveTime;
    std::string wakeUpExtension;
    PbxDateTime wakeUpDateTime;
    std::string wakeUpStatus;
};

class FakeHost {
public:
    // Uses the platform for sleeps in the event log (may be null).
    explicit FakeHost(VirtualPlatform* platform = nullptr);
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    DriverHost host{};

    // Runs the driver on this host through Run; returns its result.
    int32_t Run();
    // Runs the driver's cycle with this host's state, so that a test can see
    // what the run left in it.
    int32_t RunKeepingState();
    // What the driver's parts are handed during a run on this host: the host's
    // record, the platform and the state below.
    pbx::RunContext Context();
    pbx::RunState state;

    // The callbacks, each recording its event (wired to host).
    int32_t GetExchangeType(char* buffer, int32_t size);
    int32_t GetNextCommand(CommandRecord* record);
    int32_t CommandRetry(CommandRecord* record);
    int32_t CommandDone(CommandRecord* record);
    int32_t CommandError(const char* code, CommandRecord* record);
    int32_t ReadByte(unsigned char* byte);
    int32_t WriteBytes(const unsigned char* bytes, int32_t count);
    int32_t ShouldStop();
    int32_t ReportCall(int32_t kind, const PbxDateTime* receiveTime, const PbxDateTime* callStart,
                       const PbxSpan* callDuration, const char* callingExtension, int32_t pulses, int32_t zero1,
                       int32_t zero2, const char* dialledNumber);
    int32_t ReportWakeUp(const char* code, const PbxDateTime* wakeUpDate, const PbxDateTime* receiveTime,
                         const char* wakeUpExtension, const PbxDateTime* wakeUpDateTime, const char* wakeUpStatus);
    int32_t LogMessage(const PbxDateTime* time, const char* text);
    int32_t SetLinkState(int32_t linkState);

    // Script
    std::string exchangeType = "HOTELCIL";
    std::deque<int> reads;          // bytes, kNoByte or kReadStop; empty: kNoByte
    std::deque<int32_t> writeResults;  // results of successive writes; empty: 0
    // ShouldStop answers 0 this many times, then nonzero; negative: never stops
    // (a cap on events still ends a run that would not).
    int stopAfterChecks = -1;
    std::function<int32_t()> shouldStop;                      // overrides stopAfterChecks
    std::function<int32_t(CommandRecord&)> getNextCommand;    // default: -1
    std::function<int32_t(const ReportedCall&)> reportCallResult;    // default: 0
    std::function<int32_t(const ReportedWakeUp&)> reportWakeUpResult;  // default: 0
    std::function<void(int)> onRead;  // after each scripted read (index of the read)

    // Appends a poll answered with 't' and the frame of body.
    void QueueReport(const std::string& body);
    // Appends raw bytes to read.
    void QueueBytes(const std::vector<uint8_t>& bytes);

    // Record
    std::vector<std::string> events;
    std::vector<LoggedLine> logs;
    std::vector<ReportedCall> calls;
    std::vector<ReportedWakeUp> wakeUps;
    std::vector<uint8_t> written;   // every byte written successfully
    int shouldStopCalls = 0;
    int getNextCommandCalls = 0;
    int readCalls = 0;

    // Events starting with one of the prefixes, in order.
    std::vector<std::string> EventsWith(const std::vector<std::string>& prefixes) const;
    // Texts of the log lines.
    std::vector<std::string> LogTexts() const;

    static constexpr size_t kEventCap = 2000000;

private:
    VirtualPlatform* platform_;
};

// STX, body, ETX and the block check character of body.
std::vector<uint8_t> Frame(const std::string& body);
uint8_t BlockCheck(const std::string& body);

// Hex of bytes as the event log writes them ("02 61 03").
std::string Hex(const std::vector<uint8_t>& bytes);

}  // namespace pbxtest
