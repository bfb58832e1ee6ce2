#include "bench_host.h"

#include <time.h>

#include <cstring>

#include "common/date_time.h"
#include "heap_count.h"
#include "lean_virtual_platform.h"

namespace pbxbench {
namespace {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;

BenchHost& Self(void* context) { return *static_cast<BenchHost*>(context); }

void Counting(BenchHost& self, bool on) {
    if (self.platform == nullptr) return;
    self.platform->counting = on;
    SetHeapCounting(on);
}

int32_t PBX_CALL GetExchangeType(void*, char* buffer, int32_t size) {
    static const char kName[] = "HOTELCIL";
    if (size >= static_cast<int32_t>(sizeof kName)) std::memcpy(buffer, kName, sizeof kName);
    return 0;
}

const char kClassCommand[] = "63";
const char kWakeUpCommand[] = "64";
const char kExtension[] = "101";
const char kClassCode[] = "31";
const PbxDateTime kWakeUpTime = pbx::MakeDateTime(2026, 12, 22, 6, 30, 0);

int32_t PBX_CALL GetNextCommand(void* context, CommandRecord* record) {
    BenchHost& self = Self(context);
    Counting(self, false);
    const bool more = self.state != nullptr ? self.state->KeepRunning() : self.turnsLeft-- > 0;
    if (!more) return 1;
    ++self.turns;
    Counting(self, true);
    switch (self.command) {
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

int32_t PBX_CALL CommandRetry(void* context, CommandRecord*) {
    ++Self(context).retries;
    return 0;
}

int32_t PBX_CALL CommandDone(void* context, CommandRecord*) {
    ++Self(context).commandsDone;
    return 0;
}

int32_t PBX_CALL CommandError(void* context, const char*, CommandRecord*) {
    ++Self(context).commandErrors;
    return 0;
}

int32_t PBX_CALL ReadByte(void* context, unsigned char* byte) {
    BenchHost& self = Self(context);
    ++self.reads;
    if (self.answers.empty()) return 1;
    *byte = self.answers[self.nextAnswer];
    if (++self.nextAnswer == self.answers.size()) self.nextAnswer = 0;
    return 0;
}

int32_t PBX_CALL WriteBytes(void* context, const unsigned char* bytes, int32_t count) {
    BenchHost& self = Self(context);
    ++self.writes;
    if (count == 1 && bytes[0] == 'T') {
        ++self.polls;
        if (self.pollTimes != nullptr) {
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            self.pollTimes->push_back(static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec);
        }
    }
    return 0;
}

int32_t PBX_CALL ShouldStop(void*) { return 0; }

int32_t PBX_CALL ReportCall(void* context, int32_t, const PbxDateTime*, const PbxDateTime*, const PbxSpan*,
                            const char*, int32_t pulses, int32_t, int32_t, const char*) {
    BenchHost& self = Self(context);
    ++self.calls;
    self.pulses += pulses;
    return 0;
}

int32_t PBX_CALL ReportWakeUp(void* context, const char*, const PbxDateTime*, const PbxDateTime*, const char*,
                              const PbxDateTime*, const char*) {
    ++Self(context).wakeUps;
    return 0;
}

int32_t PBX_CALL LogMessage(void* context, const PbxDateTime*, const char*) {
    ++Self(context).logs;
    return 0;
}

int32_t PBX_CALL SetLinkState(void* context, int32_t) {
    ++Self(context).linkStates;
    return 0;
}

}  // namespace

BenchHost::BenchHost() {
    host.context = this;
    host.GetExchangeType = GetExchangeType;
    host.GetNextCommand = GetNextCommand;
    host.CommandRetry = CommandRetry;
    host.CommandDone = CommandDone;
    host.CommandError = CommandError;
    host.ReadByte = ReadByte;
    host.WriteBytes = WriteBytes;
    host.ShouldStop = ShouldStop;
    host.ReportCall = ReportCall;
    host.ReportWakeUp = ReportWakeUp;
    host.LogMessage = LogMessage;
    host.SetLinkState = SetLinkState;
    host.retryInterval = 60;
    host.traceEnabled = 0;
}

void BenchHost::RunTurns(int64_t count) {
    state = nullptr;
    turnsLeft = count;
    Run(&host);
    Counting(*this, false);
}

void BenchHost::RunMeasured(benchmark::State& measured) {
    state = &measured;
    Run(&host);
    Counting(*this, false);
    state = nullptr;
}

namespace {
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
