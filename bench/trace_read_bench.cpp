// pbxlink_trace_bench: how fast pbxlink-trace reads a day's trace file. The
// file is made up of the traffic of a busy, noisy day: call records with now
// and then a damaged frame or noise before it, wake-up and class orders with
// their reports, polls answered with a stray byte, quiet stretches.
// Goal: at least 50 MB/s for a file of tens of MB.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "protocol/conversation.h"
#include "protocol/control_bytes.h"
#include "trace_files.h"
#include "protocol/trace_reader.h"
#include "trace_report.h"

namespace {

// DayTrace() stops at the first length at or above this, so the text ends slightly over 32 MiB.
constexpr size_t kDayBytes = 32u << 20;

std::string Clock(int second) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", second / 3600 % 24, second / 60 % 60, second % 60);
    return buffer;
}

// The line break comes first, so the text opens with one and its last line has none. Callers pass
// raw bytes, which ReadableBytes() spells out.
std::string Line(int second, bool rx, const std::string& bytes) {
    return "\r\n" + Clock(second) + (rx ? " RX: " : " TX: ") + pbxproto::ReadableBytes(bytes);
}

// The block check covers the body and the ETX, but not the STX.
std::string Framed(const std::string& body) {
    return "\x02" + body + "\x03" + static_cast<char>(pbxproto::BlockCheck(body + "\x03"));
}

std::string Poll(int second, const std::string& frame, const std::string& answer) {
    return Line(second, false, "T") + Line(second, true, "t") + Line(second, false, "\x15") +
           Line(second, true, frame) + Line(second, false, answer);
}

// Built once, on the first call, and shared by reference. The benchmarks call it before their
// timed loops, so the building is not measured.
const std::string& DayTrace() {
    static const std::string day = [] {
        std::string text;
        // The last pass starts below kDayBytes and may end above it; the extra 4096 bytes are room
        // for that without a reallocation.
        text.reserve(kDayBytes + 4096);
        const std::string command = "65 001 240315 0905 101 " + std::string(64, ' ') + "0630 ";
        for (int i = 0; text.size() < kDayBytes; ++i) {
            // Four passes share a second: i = 14400 gives 3600, stamped 01:00:00.
            const int second = (i / 4) % 86400;
            char call[80];
            std::snprintf(call, sizeof call, "00 %03d 240315 %02d%02d %-4d 0%02d%02d %04d      %-24d a", i % 1000,
                          second / 3600 % 24, second / 60 % 60, 101 + i % 40, i % 60, i % 59, i % 97, 215550000 + i);
            std::string frame = Framed(call);
            // The check is the last byte, so back() reaches it, and XOR with a nonzero value is
            // certain to change it. The answer below repeats the i % 17 test, so just these frames
            // get a NAK; noise alone still gets an ACK.
            if (i % 17 == 0) frame.back() ^= 0x11;       // a wrong block check
            if (i % 23 == 0) frame = "\x8F~" + frame;    // noise before STX
            text += Poll(second, frame, i % 17 == 0 ? "\x15" : "\x06");
            if (i % 50 == 0)
                text += Line(second, false, "\x05") + Line(second, true, "\x06") +
                        Line(second, false, Framed(command)) + Line(second + 1, true, "\x06");
            // The report follows one pass after the order: i = 50 sends the order, i = 51 brings
            // the report in a poll of its own.
            if (i % 50 == 1) text += Poll(second + 1, Framed("40 002 240315 0630 101 " + std::string(71, ' ')), "\x06");
            // An ACK comes where the other polls get "t", and no frame follows.
            if (i % 97 == 0) text += Line(second + 1, false, "T") + Line(second + 1, true, "\x06");
        }
        return text;
    }();
    return day;
}

void Read(benchmark::State& state, pbxtrace::TraceReport::Mode mode) {
    const std::string& day = DayTrace();
    std::FILE* sink = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        // Both objects are new in each iteration, so no counts carry over. The callback refers to
        // report, which must therefore be declared first, to outlive conversation.
        pbxtrace::TraceReport report(mode, false, sink);
        pbxproto::Conversation conversation([&](const pbxproto::ConversationEvent& e) { report.OnEvent(e); });
        const pbxproto::TraceReadResult result =
            pbxproto::ReadTrace(day.data(), day.size(), 19797, pbxproto::TraceContinuation(), conversation);
        conversation.Finish();
        report.Finish(conversation, 1, result.lines, result.badLines, result.bytes);
    }
    std::fclose(sink);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(day.size()));
    state.counters["MB"] = static_cast<double>(day.size()) / 1e6;
}

void Conversation(benchmark::State& state) { Read(state, pbxtrace::TraceReport::Mode::kConversation); }
void SummaryOnly(benchmark::State& state) { Read(state, pbxtrace::TraceReport::Mode::kSummaryOnly); }
void Csv(benchmark::State& state) { Read(state, pbxtrace::TraceReport::Mode::kCsv); }

// As the command does it: the file read from disk, the conversation written out.
void FromFile(benchmark::State& state) {
    // mkstemp() overwrites the six X's in place, so this must be a writable array with the X's at
    // its end.
    char name[] = "/tmp/PKT_20240315.TXT.XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    const std::string path = std::string(name);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the timed loop reads it.
    std::ofstream(path, std::ios::binary) << DayTrace();
    std::FILE* sink = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        pbxtrace::TraceReport report(pbxtrace::TraceReport::Mode::kConversation, false, sink);
        pbxtrace::ReadTraceFiles({path}, 10, report, sink);
    }
    std::fclose(sink);
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(DayTrace().size()));
}

}  // namespace

BENCHMARK(Conversation)->Name("trace_read/conversation")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(SummaryOnly)->Name("trace_read/summary")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Csv)->Name("trace_read/csv")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(FromFile)->Name("trace_read/file_to_conversation")->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
