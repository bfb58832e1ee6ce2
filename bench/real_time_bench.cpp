// Real time on the system's platform: how far the driver's sleeps overshoot,
// and how long an idle run takes against the pauses it must make.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bench_host.h"
#include "figures.h"
#include "options.h"
#include "platform/platform.h"
#include "registration.h"

namespace pbxbench {
namespace {

// Measures two things against the monotonic clock, single sleeps and a run of idle polls, and
// turns the samples into counters. Both functions repeat the work themselves inside one benchmark
// iteration and hand the library the elapsed seconds. The samples are sorted after the timed loop,
// because the percentiles and the maximum are read by position. The constant is the pause in
// milliseconds that every idle poll is charged with.
constexpr int kPollPauseMs = 500;

// Differences between two readings are what count here; setting the wall clock does not disturb
// them. The seconds are widened before the multiplication so the product is formed in 64 bits.
int64_t MonotonicNs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Nearest rank: the smallest sample with at least share of them at or below it.
double Percentile(const std::vector<double>& sorted, double share) {
    // With 3 samples a share of 0.5 gives ceil(1.5) = 2, so index 1, the middle one; 0.99 gives
    // ceil(2.97) = 3, the largest. The input must be in ascending order and not empty.
    const size_t rank = static_cast<size_t>(std::ceil(share * static_cast<double>(sorted.size())));
    return sorted[rank == 0 ? 0 : rank - 1];
}

int SleepCount(int milliseconds) {
    // About 10, 30 and 50 seconds of sleeping at the default scale.
    switch (milliseconds) {
        case 10: return ScaledCount(1000);
        case 100: return ScaledCount(300);
        default: return ScaledCount(100);
    }
}

void SleepOvershoot(benchmark::State& state, int milliseconds) {
    const int count = SleepCount(milliseconds);
    pbx::Platform& platform = pbx::SystemPlatform();
    std::vector<double> overshootUs;
    overshootUs.reserve(count);
    for (auto _ : state) {
        const int64_t started = MonotonicNs();
        for (int i = 0; i < count; ++i) {
            const int64_t before = MonotonicNs();
            platform.SleepMs(milliseconds);
            const int64_t after = MonotonicNs();
            // In microseconds: a 10 ms sleep that lasts 10,080,000 ns adds a sample of 80. The
            // int64_t factor keeps the product out of int range trouble.
            overshootUs.push_back(static_cast<double>(after - before - milliseconds * int64_t{1000000}) / 1000.0);
        }
        state.SetIterationTime(static_cast<double>(MonotonicNs() - started) / 1e9);
    }
    // ScaledCount gives at least 3, so the mean, the percentiles and back() have samples to work
    // on.
    std::sort(overshootUs.begin(), overshootUs.end());
    double sum = 0.0;
    for (const double us : overshootUs) sum += us;
    state.counters[counter::kMeanUs] = sum / static_cast<double>(overshootUs.size());
    state.counters[counter::kSamples] = static_cast<double>(overshootUs.size());
    state.counters[counter::kMedianUs] = Percentile(overshootUs, 0.5);
    state.counters[counter::kP99Us] = Percentile(overshootUs, 0.99);
    state.counters[counter::kMaxUs] = overshootUs.back();
}

void IdleRun(benchmark::State& state) {
    const int polls = ScaledCount(100);
    // Puts the system's platform back in place, so the driver's pauses take real time.
    pbx::SetPlatform(nullptr);
    BenchHost host;  // answers 'T' at once
    std::vector<int64_t> pollTimes;
    pollTimes.reserve(polls);
    host.pollTimes = &pollTimes;
    double seconds = 0.0;
    for (auto _ : state) {
        const int64_t started = MonotonicNs();
        host.RunTurns(polls);
        seconds = static_cast<double>(MonotonicNs() - started) / 1e9;
        state.SetIterationTime(seconds);
    }
    // The figures below charge one pause to each poll, so another number of polls would make them
    // meaningless.
    if (host.polls != static_cast<uint64_t>(polls)) {
        state.SkipWithError("the driver did not poll once per idle turn");
        return;
    }
    // 100 polls must take 50 s. A run of 50.02 s then gives a ratio of 1.0004 and an excess of 200
    // us per poll.
    const double mandated = polls * kPollPauseMs / 1000.0;
    state.counters[counter::kPolls] = polls;
    state.counters[counter::kRatio] = seconds / mandated;
    state.counters[counter::kExcessUsPerPoll] = (seconds - mandated) * 1e6 / polls;
    // From one poll byte to the next: one pause and one turn of the driver.
    std::vector<double> gapExcessUs;
    for (size_t i = 1; i < pollTimes.size(); ++i) {
        gapExcessUs.push_back(static_cast<double>(pollTimes[i] - pollTimes[i - 1] - kPollPauseMs * int64_t{1000000}) /
                              1000.0);
    }
    std::sort(gapExcessUs.begin(), gapExcessUs.end());
    // Fewer than two poll times leave no gap, and Percentile and back() need at least one.
    if (!gapExcessUs.empty()) {
        state.counters[counter::kMedianUs] = Percentile(gapExcessUs, 0.5);
        state.counters[counter::kP99Us] = Percentile(gapExcessUs, 0.99);
        state.counters[counter::kMaxUs] = gapExcessUs.back();
    }
}

}  // namespace

void RegisterRealTimeBenchmarks() {
    // One iteration is fixed because the function already sleeps many times; letting the library
    // choose would repeat the whole series.
    for (const int milliseconds : {10, 100, 500}) {
        benchmark::RegisterBenchmark((std::string(bench::kSleepPrefix) + std::to_string(milliseconds)).c_str(),
                                     SleepOvershoot, milliseconds)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    benchmark::RegisterBenchmark(bench::kIdleRun, IdleRun)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}

}  // namespace pbxbench
