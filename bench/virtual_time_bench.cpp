// The driver's CPU and heap per turn of its cycle in virtual time: the pauses
// cost nothing, so what is measured is the driver and a host that does nothing.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "bench_host.h"
#include "figures.h"
#include "heap_count.h"
#include "lean_virtual_platform.h"
#include "registration.h"

namespace pbxbench {
namespace {

// Runs the driver on a platform with virtual time and reports what a turn costs in CPU, heap and
// clock reads. Each benchmark describes its turn in a TurnSetup, and MeasureTurns does the rest: a
// short trial, the measured run, the same check on both, then the counters. A failed check skips
// the benchmark with its reason, so no figures appear for a driver that did something else. The
// constant is the length of the trial in turns.
constexpr int64_t kCheckTurns = 4;

// Empty when a run of turns did what the benchmark measures, else why not.
using TurnCheck = std::function<std::string(const BenchHost&, uint64_t turns)>;

// What the host has waiting to be sent, what the exchange answers, how to tell that the turns went
// as planned, and whether a turn yields a report worth a rate.
struct TurnSetup {
    PlacedCommand command;
    std::vector<uint8_t> answers;
    TurnCheck check;
    bool countsReports;
};

// Relies on one benchmark iteration being one turn: the check gets the iteration count as its
// number of turns, and the averages divide by it.
void MeasureTurns(benchmark::State& state, const TurnSetup& setup) {
    {
        // A few turns first: the driver must really do what is measured.
        LeanVirtualPlatform platform;
        // The trial has a platform and host of its own, gone before the measured ones are made, so
        // its counts do not enter the results.
        BenchHost trial;
        trial.command = setup.command;
        trial.answers = setup.answers;
        trial.RunTurns(kCheckTurns);
        const std::string why = setup.check(trial, kCheckTurns);
        if (!why.empty()) {
            state.SkipWithError(why.c_str());
            return;
        }
    }

    LeanVirtualPlatform platform;
    BenchHost host;
    host.command = setup.command;
    host.answers = setup.answers;
    host.platform = &platform;
    // Read right before and after the run, so copying the setup into the host is not counted.
    const HeapCounts before = CurrentHeapCounts();
    host.RunMeasured(state);
    const HeapCounts after = CurrentHeapCounts();

    // The trial covers just the first turns; this catches a driver that goes astray later in the
    // run.
    const std::string why = setup.check(host, static_cast<uint64_t>(state.iterations()));
    if (!why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    using benchmark::Counter;
    // kAvgIterations divides by the iterations: 3000 allocations in 1000 turns show as 3.
    state.counters[counter::kPlatformAllocations] =
        Counter(static_cast<double>(platform.allocations), Counter::kAvgIterations);
    state.counters[counter::kHeapBlocks] =
        Counter(static_cast<double>(after.blocks - before.blocks), Counter::kAvgIterations);
    state.counters[counter::kNewCalls] =
        Counter(static_cast<double>(after.newCalls - before.newCalls), Counter::kAvgIterations);
    state.counters[counter::kClockReads] =
        Counter(static_cast<double>(platform.clockReads), Counter::kAvgIterations);
    // A plain total, not an average: one block left over after a million turns shows as 1 instead
    // of vanishing near zero.
    state.counters[counter::kUnreleased] = static_cast<double>(platform.allocations - platform.releases);
    state.counters[counter::kPauseMs] = Counter(static_cast<double>(platform.sleptMs), Counter::kAvgIterations);
    if (setup.countsReports) {
        // The check has already shown one report per turn, so the iterations can stand for the
        // reports.
        state.counters[counter::kReportsPerSecond] =
            Counter(static_cast<double>(state.iterations()), Counter::kIsRate);
    }
}

// Turns a condition into what TurnCheck returns: an empty string for success, else the reason.
std::string Expect(bool ok, const char* why) { return ok ? std::string() : std::string(why); }

void IdlePoll(benchmark::State& state) {
    // A log entry fails the check too, so a run in which the driver complained is not taken for an
    // idle one.
    MeasureTurns(state, TurnSetup{PlacedCommand::kNone, {'T'},
                                  [](const BenchHost& host, uint64_t turns) {
                                      return Expect(host.polls == turns && host.logs == 0,
                                                    "the driver does not poll once per idle turn");
                                  },
                                  false});
}

void CallRecord(benchmark::State& state) {
    MeasureTurns(state, TurnSetup{PlacedCommand::kNone, ReportAnswer(CallRecordBody()),
                                  [](const BenchHost& host, uint64_t turns) {
                                      // Each call must also bring three pulses, so the trial's 4
                                      // turns need 4 calls and 12 pulses.
                                      return Expect(host.calls == turns && host.pulses == 3 * static_cast<int64_t>(turns),
                                                    "the driver does not report one call per turn yet");
                                  },
                                  true});
}

void WakeUpReport(benchmark::State& state) {
    MeasureTurns(state, TurnSetup{PlacedCommand::kNone, ReportAnswer(WakeUpReportBody()),
                                  [](const BenchHost& host, uint64_t turns) {
                                      return Expect(host.wakeUps == turns,
                                                    "the driver does not report one wake-up per turn yet");
                                  },
                                  true});
}

// The exchange says ACK to every ENQ and every frame.
void SendCommands(benchmark::State& state, PlacedCommand command) {
    // One answer byte serves the whole exchange. No poll may occur, because a turn that polled
    // would add work that is not part of sending.
    MeasureTurns(state, TurnSetup{command, {0x06},
                                  [](const BenchHost& host, uint64_t turns) {
                                      return Expect(host.commandsDone == turns && host.polls == 0 &&
                                                        host.commandErrors == 0,
                                                    "the driver does not send one acknowledged command per turn yet");
                                  },
                                  false});
}

// Both orders share the same answers and check; the command placed is the one difference.
void SentCommand(benchmark::State& state) { SendCommands(state, PlacedCommand::kClassOfService); }
void SentWakeUpOrder(benchmark::State& state) { SendCommands(state, PlacedCommand::kWakeUp); }

}  // namespace

void RegisterVirtualTimeBenchmarks() {
    const struct {
        const char* name;
        void (*function)(benchmark::State&);
    } benchmarks[] = {
        {bench::kIdlePoll, IdlePoll},
        {bench::kCallRecord, CallRecord},
        {bench::kWakeUpReport, WakeUpReport},
        {bench::kSentCommand, SentCommand},
        {bench::kSentWakeUpOrder, SentWakeUpOrder},
    };
    // The median of a few repetitions: the machine may be busy with other work.
    for (const auto& entry : benchmarks) {
        // The function runs afresh for every repetition, trial included, and just the aggregates
        // are printed.
        benchmark::RegisterBenchmark(entry.name, entry.function)->Repetitions(3)->ReportAggregatesOnly(true);
    }
}

}  // namespace pbxbench
