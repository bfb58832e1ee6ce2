// Names that the benchmarks report under and the summary reads back, and the
// reporter that prints every figure against its goal after the usual table.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace pbxbench {

namespace bench {
constexpr char kIdlePoll[] = "virtual/idle_poll";
constexpr char kCallRecord[] = "virtual/call_record";
constexpr char kWakeUpReport[] = "virtual/wake_up_report";
constexpr char kSentCommand[] = "virtual/sent_command";
constexpr char kSentWakeUpOrder[] = "virtual/sent_wake_up_order";
constexpr char kBareAppend[] = "trace/bare_open_append_close";
constexpr char kTraceSameLine[] = "trace/write_trace_same_line";
constexpr char kTraceNewLine[] = "trace/write_trace_new_line_each_byte";
constexpr char kTraceTraffic[] = "trace/write_trace_report_traffic";
constexpr char kTracePathKnown[] = "trace/write_trace_report_traffic_path_known";
constexpr char kTraceBesideProgram[] = "trace/real_platform_report_traffic";
constexpr char kProgramPath[] = "trace/part_program_path";
constexpr char kClock[] = "trace/part_clock";
constexpr char kSleepPrefix[] = "real/sleep_overshoot_ms:";
constexpr char kIdleRun[] = "real/idle_run";
}  // namespace bench

namespace counter {
constexpr char kPlatformAllocations[] = "allocs";  // the platform's Allocate, per turn
constexpr char kHeapBlocks[] = "heap";             // every malloc-family block, per turn
constexpr char kNewCalls[] = "new";                // of which operator new, per turn
constexpr char kPauseMs[] = "pause_ms";            // mandated pauses per turn, virtual
constexpr char kClockReads[] = "clock";            // clock readings per turn
constexpr char kUnreleased[] = "unreleased";       // platform blocks never released, in all
constexpr char kReportsPerSecond[] = "reports/s";
constexpr char kSamples[] = "samples";
constexpr char kMeanUs[] = "mean_us";
constexpr char kMedianUs[] = "median_us";
constexpr char kP99Us[] = "p99_us";
constexpr char kMaxUs[] = "max_us";
constexpr char kRatio[] = "ratio";
constexpr char kExcessUsPerPoll[] = "excess_us/poll";
constexpr char kPolls[] = "polls";
}  // namespace counter

class FiguresReporter : public benchmark::ConsoleReporter {
public:
    FiguresReporter();
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    struct Result {
        bool failed = false;
        std::string error;
        double cpuSeconds = 0.0;   // per iteration
        double realSeconds = 0.0;  // per iteration
        std::map<std::string, double> counters;
    };
    const Result* Find(const std::string& name) const;
    void PrintSummary() const;

    std::map<std::string, Result> results_;
};

}  // namespace pbxbench
