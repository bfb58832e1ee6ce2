/*
 * Plays the host side of the driver for a benchmark: it hands out one scripted command, feeds
 * scripted answer bytes and counts what the driver reports back. Run calls into the same object,
 * and GetNextCommand is the hinge, since it ends the run and switches the counting at the border
 * between turns. The script fields are read while Run is at work, so they are set before RunTurns
 * or RunMeasured. The counters add up over several runs, because nothing here resets them.
 */
#include "bench_host.h"

#include <time.h>

#include <cstring>

#include "common/date_time.h"
#include "heap_count.h"
#include "lean_virtual_platform.h"
#include "support/host_wiring.h"

namespace pbxbench {
namespace {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;

void Counting(BenchHost& self, bool on) {
    if (self.platform == nullptr) return;
    self.platform->counting = on;
    SetHeapCounting(on);
}

// Static storage keeps these valid after GetNextCommand has returned, and the time is made once,
// outside the measured turns.
const char kClassCommand[] = "63";
const char kWakeUpCommand[] = "64";
const char kExtension[] = "101";
const char kClassCode[] = "31";
const PbxDateTime kWakeUpTime = pbx::MakeDateTime(2026, 12, 22, 6, 30, 0);

}  // namespace

int32_t BenchHost::GetExchangeType(char* buffer, int32_t size) {
    static const char kName[] = "HOTELCIL";
    // The size counts the closing zero, so 9 bytes are needed; a smaller buffer is left untouched
    // and the result is still 0.
    if (size >= static_cast<int32_t>(sizeof kName)) std::memcpy(buffer, kName, sizeof kName);
    return 0;
}

int32_t BenchHost::GetNextCommand(CommandRecord* record) {
    // Off while the benchmark library decides about the next turn, so that its own work is not
    // charged to the driver.
    Counting(*this, false);
    // With turnsLeft at 3, three calls start a turn and the fourth returns 1, which ends the run
    // with counting still off.
    const bool more = state != nullptr ? state->KeepRunning() : turnsLeft-- > 0;
    if (!more) return 1;
    ++turns;
    Counting(*this, true);
    switch (command) {
        case PlacedCommand::kNone:
            return -1;
        case PlacedCommand::kClassOfService:
            record->commandCode = kClassCommand;
            record->classCode = kClassCode;
            break;
        case PlacedCommand::kWakeUp:
            record->commandCode = kWakeUpCommand;
            record->wakeUpTime = kWakeUpTime;
            break;
    }
    record->extension = kExtension;
    record->attemptCount = 0;
    record->pending = 1;
    return 0;
}

int32_t BenchHost::CommandRetry(CommandRecord*) {
    ++retries;
    return 0;
}

int32_t BenchHost::CommandDone(CommandRecord*) {
    ++commandsDone;
    return 0;
}

int32_t BenchHost::CommandError(const char*, CommandRecord*) {
    ++commandErrors;
    return 0;
}

int32_t BenchHost::ReadByte(unsigned char* byte) {
    ++reads;
    // An empty script yields no byte. Otherwise nextAnswer must be below answers.size(), so set it
    // back to 0 when a shorter script is put in.
    if (answers.empty()) return 1;
    *byte = answers[nextAnswer];
    if (++nextAnswer == answers.size()) nextAnswer = 0;
    return 0;
}

int32_t BenchHost::WriteBytes(const unsigned char* bytes, int32_t count) {
    ++writes;
    // Only a lone 'T' is a poll; a longer write that begins with 'T' counts as a write alone.
    if (count == 1 && bytes[0] == 'T') {
        ++polls;
        if (pollTimes != nullptr) {
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            pollTimes->push_back(static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec);
        }
    }
    return 0;
}

int32_t BenchHost::ShouldStop() { return 0; }

int32_t BenchHost::ReportCall(int32_t, const PbxDateTime*, const PbxDateTime*, const PbxSpan*, const char*,
                              int32_t callPulses, int32_t, int32_t, const char*) {
    ++calls;
    pulses += callPulses;
    return 0;
}

int32_t BenchHost::ReportWakeUp(const char*, const PbxDateTime*, const PbxDateTime*, const char*, const PbxDateTime*,
                                const char*) {
    ++wakeUps;
    return 0;
}

int32_t BenchHost::LogMessage(const PbxDateTime*, const char*) {
    ++logs;
    return 0;
}

int32_t BenchHost::SetLinkState(int32_t) {
    ++linkStates;
    return 0;
}

BenchHost::BenchHost() {
    pbxtest::WireHost(host, *this);
    host.retryInterval = 60;
    host.traceEnabled = 0;
}

void BenchHost::RunTurns(int64_t count) {
    // A null state makes GetNextCommand pace the run by turnsLeft.
    state = nullptr;
    turnsLeft = count;
    Run(&host);
    Counting(*this, false);
}

void BenchHost::RunMeasured(benchmark::State& measured) {
    state = &measured;
    Run(&host);
    Counting(*this, false);
    // The state belongs to the caller, so no pointer to it is kept past the run.
    state = nullptr;
}

namespace {
// Overwrites in place: the field has to end within the payload, or the string grows and the report
// gets longer.
void Place(std::string& payload, size_t offset, const char* field) {
    payload.replace(offset, std::strlen(field), field);
}
}  // namespace

std::vector<uint8_t> ReportAnswer(const std::string& body) {
    std::vector<uint8_t> bytes{'t', kStx};
    uint8_t check = 0;
    for (const char c : body) {
        bytes.push_back(static_cast<uint8_t>(c));
        check ^= static_cast<uint8_t>(c);
    }
    bytes.push_back(kEtx);
    // The check covers the body and ETX but not STX: for the body "A" it is 0x41 ^ 0x03 = 0x42.
    check ^= kEtx;
    bytes.push_back(check);
    return bytes;
}

std::string CallRecordBody() {
    std::string payload(59, ' ');
    Place(payload, 0, "261222");    // date
    Place(payload, 7, "1405");      // time
    Place(payload, 12, "101 ");     // calling extension
    Place(payload, 17, "00230");    // duration 0:02:30
    Place(payload, 23, "0003");     // pulses
    Place(payload, 33, "021");      // dialled number, blank-filled to 24
    Place(payload, 58, "a");        // call type
    // The two literals join before the +, giving 7 characters ahead of the 59, so 66 in all.
    return "00" "12345" + payload;
}

std::string WakeUpReportBody() {
    std::string payload(87, ' ');   // the least that a "41" report carries
    Place(payload, 0, "261222");    // date
    Place(payload, 12, "1205");     // extension
    Place(payload, 80, "0630");     // wake-up hour and minute
    Place(payload, 85, "N");        // status
    return "41" "12345" + payload;
}

}  // namespace pbxbench
