// The trace's cost per byte on real files, next to the least that a byte
// opened, appended and closed can cost on the same file system.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench_host.h"
#include "common/run_state.h"
#include "figures.h"
#include "link/trace.h"
#include "options.h"
#include "platform/platform.h"
#include "program_in_directory.h"
#include "registration.h"

namespace pbxbench {
namespace {

struct TracedByte {
    uint8_t byte;
    int32_t direction;
};

// The bytes of one poll that brings a call record, in the order the driver
// traces them: T, t, NAK, the frame, ACK (five lines).
std::vector<TracedByte> CallRecordTraffic() {
    std::vector<TracedByte> traffic;
    traffic.push_back({'T', pbx::kTraceTx});
    const std::vector<uint8_t> answer = ReportAnswer(CallRecordBody());
    traffic.push_back({answer[0], pbx::kTraceRx});
    traffic.push_back({0x15, pbx::kTraceTx});
    for (size_t i = 1; i < answer.size(); ++i) traffic.push_back({answer[i], pbx::kTraceRx});
    traffic.push_back({0x06, pbx::kTraceTx});
    return traffic;
}

void BareAppend(benchmark::State& state) {
    const std::string path = TheOptions().traceDirectory + "/bare.TXT";
    const char byte = 'a';
    bool ok = true;
    for (auto _ : state) {
        // As the system's platform appends: the same flags, one write, one close.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0 || write(fd, &byte, 1) != 1) ok = false;
        if (fd >= 0 && close(fd) != 0) ok = false;
    }
    if (!ok) state.SkipWithError(("cannot append to " + path).c_str());
}

void TraceBytes(benchmark::State& state, const std::vector<TracedByte>& bytes) {
    BenchHost host;
    host.host.traceEnabled = 1;
    pbx::RunState runState;
    const pbx::RunContext run{host.host, pbx::CurrentPlatform(), runState};
    pbx::ResetState(runState, run.platform.Now());
    size_t next = 0;
    for (auto _ : state) {
        const TracedByte& traced = bytes[next];
        pbx::WriteTrace(run, &traced.byte, 1, traced.direction);
        if (++next == bytes.size()) next = 0;
    }
    pbx::EndTrace(run);
    // A trace that fails says so once in the host's log.
    if (host.logs != 0) state.SkipWithError("the trace file could not be written");
}

void TraceInDirectory(benchmark::State& state, const std::vector<TracedByte>& bytes,
                      ProgramInDirectory::PathCost cost = ProgramInDirectory::PathCost::kAskSystem) {
    ProgramInDirectory platform(TheOptions().traceDirectory, cost);
    TraceBytes(state, bytes);
}

void TraceSameLine(benchmark::State& state) { TraceInDirectory(state, {{'a', pbx::kTraceTx}}); }

void TraceNewLineEachByte(benchmark::State& state) {
    TraceInDirectory(state, {{'a', pbx::kTraceTx}, {'b', pbx::kTraceRx}});
}

void TraceTraffic(benchmark::State& state) { TraceInDirectory(state, CallRecordTraffic()); }

// What the trace would cost if the program's path were had once, not per byte.
void TraceTrafficPathKnown(benchmark::State& state) {
    TraceInDirectory(state, CallRecordTraffic(), ProgramInDirectory::PathCost::kKnown);
}

void TraceBesideProgram(benchmark::State& state) {
    pbx::SetPlatform(nullptr);
    TraceBytes(state, CallRecordTraffic());
}

// Two things each traced byte asks of the system besides the file.
void ProgramPath(benchmark::State& state) {
    pbx::Platform& platform = pbx::SystemPlatform();
    char path[256];
    bool ok = true;
    for (auto _ : state) ok = platform.ExecutablePath(path, sizeof path) && ok;
    if (!ok) state.SkipWithError("the program's path cannot be had");
}

void Clock(benchmark::State& state) {
    pbx::Platform& platform = pbx::SystemPlatform();
    for (auto _ : state) benchmark::DoNotOptimize(platform.Now());
}

}  // namespace

void RegisterTraceBenchmarks() {
    const struct {
        const char* name;
        void (*function)(benchmark::State&);
    } benchmarks[] = {
        {bench::kBareAppend, BareAppend},
        {bench::kTraceTraffic, TraceTraffic},
        {bench::kTraceSameLine, TraceSameLine},
        {bench::kTraceNewLine, TraceNewLineEachByte},
        {bench::kTracePathKnown, TraceTrafficPathKnown},
        {bench::kProgramPath, ProgramPath},
        {bench::kClock, Clock},
        {bench::kTraceBesideProgram, TraceBesideProgram},
    };
    // File systems are noisy: the median of five repetitions, in wall time.
    for (const auto& entry : benchmarks) {
        if (entry.function == TraceBesideProgram && !TheOptions().traceBesideProgram) continue;
        benchmark::RegisterBenchmark(entry.name, entry.function)
            ->UseRealTime()
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    }
}

}  // namespace pbxbench
