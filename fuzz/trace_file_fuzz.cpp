// pbxlink-trace's reading of the driver's day files, whatever they hold: one
// file, or two days of them (the second continuing a line of the first), into
// the conversation, the summary or the CSV of the calls. A file is read whole
// with a status of 0, 1 or 3, and every problem names a line of the file.
// Input: a byte of choices (bits 0-1 the output, bit 2 CIL2, bit 3 two
// files, cut where the byte 0xFF first stands), then the file's bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "trace_files.h"
#include "protocol/trace_reader.h"
#include "trace_report.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

// Removed with its files when the fuzzer ends.
struct Directory {
    Directory() {
        char pattern[] = "/tmp/pbxlink-fuzz-trace-XXXXXX";
        if (mkdtemp(pattern) == nullptr) Fail("mkdtemp");
        path = pattern;
    }
    ~Directory() {
        for (const char* name : {"/PKT_20240315.TXT", "/PKT_20240316.TXT"}) unlink((path + name).c_str());
        rmdir(path.c_str());
    }
    std::string path;
};

const std::string& DirectoryPath() {
    static const Directory directory;
    return directory.path;
}

void Put(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) Fail("write");
}

class CountingSink final : public pbxproto::TraceSink {
public:
    void OnByte(const pbxproto::TracedByte& traced) override {
        ++bytes;
        if (traced.line < 1) Fail("a byte before the first line");
        lastLine = traced.line;
    }
    void OnProblem(int line, const std::string& what) override {
        if (what.empty()) Fail("a problem without words");
        if (line < 0) Fail("a problem at a negative line");
        maxProblemLine = line > maxProblemLine ? line : maxProblemLine;
    }
    int64_t bytes = 0;
    int lastLine = 0;
    int maxProblemLine = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t choices = data[0];
    const uint8_t* text = data + 1;
    const size_t length = size - 1;

    // The reader itself: what it counts is what it hands on.
    CountingSink sink;
    const pbxproto::TraceReadResult read =
        pbxproto::ReadTrace(reinterpret_cast<const char*>(text), length, 19797, pbxproto::TraceContinuation{}, sink);
    if (read.bytes != sink.bytes) Fail("bytes counted are not the bytes handed on");
    if (!read.isTrace && read.bytes != 0) Fail("bytes of a file that is not a trace");
    if (read.isTrace && (read.lines < 1 || sink.lastLine > read.lines || sink.maxProblemLine > read.lines))
        Fail("a line beyond the file's lines");
    if (read.badLines > read.lines) Fail("more bad lines than lines");

    // The program's reading of one or two day files.
    size_t cut = length;
    if (choices & 8)
        for (size_t i = 0; i < length; ++i)
            if (text[i] == 0xFF) {
                cut = i;
                break;
            }
    std::vector<std::string> files{DirectoryPath() + "/PKT_20240315.TXT"};
    Put(files[0], text, cut);
    if (cut < length) {
        files.push_back(DirectoryPath() + "/PKT_20240316.TXT");
        Put(files[1], text + cut + 1, length - cut - 1);
    }
    static const pbxtrace::TraceReport::Mode kModes[] = {pbxtrace::TraceReport::Mode::kConversation,
                                                         pbxtrace::TraceReport::Mode::kSummaryOnly,
                                                         pbxtrace::TraceReport::Mode::kCsv,
                                                         pbxtrace::TraceReport::Mode::kConversation};
    pbxtrace::TraceReport report(kModes[choices & 3], (choices & 4) != 0, nullptr);
    static std::FILE* errors = std::fopen("/dev/null", "w");
    const pbxtrace::ReadOutcome outcome = pbxtrace::ReadTraceFiles(files, 5, report, errors);
    if (outcome.status != 0 && outcome.status != 1 && outcome.status != 3) Fail("a status outside 0, 1, 3");
    if ((choices & 3) != 2 && report.Text().find("=== summary ===") == std::string::npos) Fail("no summary");
    return 0;
}
