// A host that does as little as a host can: every callback counts and returns
// at once, ReadByte plays a ring of answers, and GetNextCommand marks the turns.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pbxlink/pbxlink.h"

namespace pbxbench {

class LeanVirtualPlatform;

enum class PlacedCommand { kNone, kClassOfService, kWakeUp };

struct BenchHost {
    BenchHost();
    BenchHost(const BenchHost&) = delete;
    BenchHost& operator=(const BenchHost&) = delete;

    DriverHost host{};

    // Script
    std::vector<uint8_t> answers{'T'};  // played round and round by ReadByte
    PlacedCommand command = PlacedCommand::kNone;
    // Turns are paced by the state when there is one, else by turnsLeft.
    benchmark::State* state = nullptr;
    int64_t turnsLeft = 0;
    // Counting of the platform's heap and the program's heap is on from the
    // start of a turn to the start of the next, when a platform is given.
    LeanVirtualPlatform* platform = nullptr;
    // When given, the monotonic clock (ns) at every 'T' written.
    std::vector<int64_t>* pollTimes = nullptr;

    // Record
    size_t nextAnswer = 0;
    uint64_t turns = 0;
    uint64_t reads = 0;
    uint64_t writes = 0;
    uint64_t polls = 0;  // 'T' written
    uint64_t logs = 0;
    uint64_t calls = 0;
    uint64_t wakeUps = 0;
    uint64_t commandsDone = 0;
    uint64_t commandErrors = 0;
    uint64_t retries = 0;
    uint64_t linkStates = 0;
    int64_t pulses = 0;

    // Runs the driver through Run: turns turns without a state, else until the
    // state's loop ends.
    void RunTurns(int64_t turns);
    void RunMeasured(benchmark::State& state);

    // The callbacks, wired to host.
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
    int32_t SetLinkState(int32_t state);
};

// What the exchange sends for one report: 't', then STX, body, ETX and the
// block check character.
std::vector<uint8_t> ReportAnswer(const std::string& body);

// Bodies of the reports measured: a call record with 3 pulses and a duration
// (call type a), and a wake-up status report "41".
std::string CallRecordBody();
std::string WakeUpReportBody();

}  // namespace pbxbench
