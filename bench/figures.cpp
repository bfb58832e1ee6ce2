/*
 * Prints the usual benchmark table and, after it, a summary that sets the figures against their
 * goals. ReportRuns is called as benchmarks finish and keeps one result per function name;
 * Finalize then has PrintSummary look those up by the names the benchmarks were registered under.
 * A benchmark that was filtered out or skipped leaves a gap in the summary, not an error. Times
 * are kept in seconds and turned into the printed unit only at the end.
 */
#include "figures.h"

#include <cstdio>
#include <ctime>

namespace pbxbench {
namespace {

const char* Verdict(bool met) { return met ? "met" : "SHORT"; }

void Heading(const char* text) { std::printf("\n%s\n", text); }

// The width matches the label column of the section it is printed in, 26 or 40, so that the
// reasons line up with the figures.
void Missing(const char* what, const char* why, int width = 26) { std::printf("  %-*s %s\n", width, what, why); }

}  // namespace

FiguresReporter::FiguresReporter() : ConsoleReporter(OO_Tabular) {}

void FiguresReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // Benchmarks that repeat are read at their median repetition.
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
        // The function name leaves out benchmark arguments, so runs that differ only in those
        // share an entry and the last one stays.
        Result& result = results_[run.run_name.function_name];
        // Starts afresh, so that a median replaces the single repetitions before it and no old
        // counter or error survives.
        result = Result();
        if (run.error_occurred) {
            result.failed = true;
            result.error = run.error_message;
            continue;
        }
        // The multiplier is the number of units in a second, and the adjusted times are per
        // iteration: 250 ns / 1e9 is 2.5e-7 s.
        const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
        result.cpuSeconds = run.GetAdjustedCPUTime() / unit;
        result.realSeconds = run.GetAdjustedRealTime() / unit;
        for (const auto& entry : run.counters) result.counters[entry.first] = entry.second.value;
    }
}

void FiguresReporter::Finalize() {
    // The base class goes first, so that the summary follows the finished table.
    ConsoleReporter::Finalize();
    PrintSummary();
    std::fflush(stdout);
}

// Null means that the benchmark did not run; one that ran and was skipped is found with failed
// set. Callers check both before they read a counter.
const FiguresReporter::Result* FiguresReporter::Find(const std::string& name) const {
    const auto found = results_.find(name);
    return found == results_.end() ? nullptr : &found->second;
}

void FiguresReporter::PrintSummary() const {
    char date[32] = "";
    const time_t now = time(nullptr);
    struct tm local;
    // If the local time cannot be had, the date stays empty and the summary is printed all the
    // same.
    if (localtime_r(&now, &local) != nullptr) strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local);
    std::printf("\n==== pbxlink figures against their goals (%s)\n", date);

    Heading("Virtual time (lean virtual platform, trivial host): CPU per turn, heap blocks per turn");
    std::printf("  %-26s %11s %9s %6s %7s %6s %5s   %s\n", "turn", "CPU", "pauses", "clock", "allocs", "heap",
                "new", "goal");
    struct Row {
        const char* name;
        const char* label;
        // Goal for the platform's count and the heap's count alike. The goal text below knows just
        // "no allocation" and "exactly 2", so another value here needs a new wording there.
        double wantedAllocations;
    };
    const Row rows[] = {
        {bench::kIdlePoll, "idle poll", 0},
        {bench::kCallRecord, "received call record", 2},
        {bench::kWakeUpReport, "received wake-up report", 2},
        {bench::kSentCommand, "sent command (class)", 0},
        {bench::kSentWakeUpOrder, "sent command (wake-up)", 0},
    };
    for (const Row& row : rows) {
        const Result* result = Find(row.name);
        if (result == nullptr) {
            Missing(row.label, "not run");
            continue;
        }
        if (result->failed) {
            // The joined string is a temporary that lives until the call ends, long enough for
            // Missing to print it.
            Missing(row.label, ("skipped: " + result->error).c_str());
            continue;
        }
        // at() throws when a counter is absent, so each benchmark listed above has to set all the
        // counters read here.
        const double allocations = result->counters.at(counter::kPlatformAllocations);
        const double heap = result->counters.at(counter::kHeapBlocks);
        // Equality, not an upper limit: 1 block where 2 are wanted is SHORT as well. A stray block
        // can miss the goal unseen, as 2.001 per turn prints as 2.00.
        const bool met = allocations == row.wantedAllocations && heap == row.wantedAllocations;
        std::printf("  %-26s %8.0f ns %6.0f ms %6.2f %7.2f %6.2f %5.2f   %s: %s\n", row.label,
                    result->cpuSeconds * 1e9, result->counters.at(counter::kPauseMs),
                    result->counters.at(counter::kClockReads), allocations, heap,
                    result->counters.at(counter::kNewCalls), row.wantedAllocations == 0 ? "no allocation" : "exactly 2",
                    Verdict(met));
        const double unreleased = result->counters.at(counter::kUnreleased);
        if (unreleased != 0) std::printf("  %-26s %.0f blocks taken through the platform were never released\n", "", unreleased);
    }
    // Silent when the benchmark is missing or failed, since the table above has already said so.
    if (const Result* calls = Find(bench::kCallRecord)) {
        if (!calls->failed) {
            const double rate = calls->counters.at(counter::kReportsPerSecond);
            std::printf("  %-26s %8.2f M/s CPU                            at least 1,000,000 per second: %s\n",
                        "received reports", rate / 1e6, Verdict(rate >= 1e6));
        }
    }

    Heading("Trace: wall time per traced byte, real files, against a bare open/append/close of one byte");
    const Result* bare = Find(bench::kBareAppend);
    // The bare append is the divisor of each ratio below, so without it the rest of this section
    // is left out.
    if (bare == nullptr || bare->failed) {
        Missing("bare open/append/close", bare == nullptr ? "not run" : ("skipped: " + bare->error).c_str(), 40);
    } else {
        std::printf("  %-40s %8.2f us\n", "bare open/append/close", bare->realSeconds * 1e6);
        struct TraceRow {
            const char* name;
            const char* label;
            bool goal;
        };
        const TraceRow traceRows[] = {
            {bench::kTraceTraffic, "WriteTrace, a call record's traffic", true},
            {bench::kTraceSameLine, "WriteTrace, byte on the same line", false},
            {bench::kTraceNewLine, "WriteTrace, new line every byte", false},
            {bench::kTraceBesideProgram, "real platform beside the program", false},
            {bench::kTracePathKnown, "same traffic, program path had once", false},
        };
        for (const TraceRow& row : traceRows) {
            const Result* result = Find(row.name);
            if (result == nullptr) {
                // Compared as strings, because equal literals need not share an address. This row
                // alone is mentioned when not run, with the option that turns it on; the others
                // are passed over.
                if (std::string(row.name) == bench::kTraceBesideProgram) {
                    Missing(row.label, "not run (--trace-beside-program)", 40);
                }
                continue;
            }
            if (result->failed) {
                Missing(row.label, ("skipped: " + result->error).c_str(), 40);
                continue;
            }
            // 12 us against a bare 10 us gives 1.20, which meets the goal of 1.5. Rows without a
            // goal show the ratio only.
            const double ratio = result->realSeconds / bare->realSeconds;
            std::printf("  %-40s %8.2f us  ratio %5.2f", row.label, result->realSeconds * 1e6, ratio);
            if (row.goal) std::printf("   at most 1.5: %s", Verdict(ratio <= 1.5));
            std::printf("\n");
        }
        const Result* path = Find(bench::kProgramPath);
        const Result* clock = Find(bench::kClock);
        // Printed as a pair, so both have to be there.
        if (path != nullptr && !path->failed && clock != nullptr && !clock->failed) {
            std::printf("  %-40s %8.2f us and %.2f us\n", "of each byte: program path, clock", path->realSeconds * 1e6,
                        clock->realSeconds * 1e6);
        }
    }

    Heading("Real time (the system's platform): overshoot of the driver's sleep");
    for (const int ms : {10, 100, 500}) {
        // The duration is part of the registered name, so a new entry in the list needs a
        // benchmark named with the same prefix and number.
        const std::string name = std::string(bench::kSleepPrefix) + std::to_string(ms);
        char label[32];
        std::snprintf(label, sizeof label, "sleep %d ms", ms);
        const Result* result = Find(name);
        if (result == nullptr || result->failed) {
            Missing(label, result == nullptr ? "not run" : ("skipped: " + result->error).c_str());
            continue;
        }
        // In microseconds, so the goal of 1 ms is 1000, and exactly 1000 falls short.
        const double p99 = result->counters.at(counter::kP99Us);
        std::printf("  %-12s %5.0f sleeps: median %6.1f us, p99 %7.1f us, max %7.1f us, mean %6.1f us   p99 under 1 ms: %s\n",
                    label, result->counters.at(counter::kSamples), result->counters.at(counter::kMedianUs), p99,
                    result->counters.at(counter::kMaxUs), result->counters.at(counter::kMeanUs), Verdict(p99 < 1000.0));
    }
    const Result* idle = Find(bench::kIdleRun);
    if (idle == nullptr || idle->failed) {
        Missing("idle run", idle == nullptr ? "not run" : ("skipped: " + idle->error).c_str());
    } else {
        // Time taken divided by the pauses required: 1.005 allows 2.5 ms on top of a pause of 500
        // ms.
        const double ratio = idle->counters.at(counter::kRatio);
        std::printf("  %-12s %5.0f polls: %.5f of the mandated pauses, %.1f us more per poll on average   at most 1.005: %s\n",
                    "idle run", idle->counters.at(counter::kPolls), ratio,
                    idle->counters.at(counter::kExcessUsPerPoll), Verdict(ratio <= 1.005));
        // This counter is optional, but where it is set the 99th percentile and the maximum must
        // be set too, as they are read with at().
        const auto median = idle->counters.find(counter::kMedianUs);
        if (median != idle->counters.end()) {
            std::printf("  %-12s       from poll to poll, beyond 500 ms: median %6.1f us, p99 %7.1f us, max %7.1f us\n", "",
                        median->second, idle->counters.at(counter::kP99Us), idle->counters.at(counter::kMaxUs));
        }
    }
    // Real-time figures suffer from whatever else the machine is doing.
    if (FILE* load = std::fopen("/proc/loadavg", "r")) {
        char text[64] = "";
        // The line read brings its own newline, so the format has none at its end. Where the file
        // cannot be opened, nothing is printed.
        if (std::fgets(text, sizeof text, load) != nullptr) std::printf("\nload average at the end: %s", text);
        std::fclose(load);
    }
}

}  // namespace pbxbench
