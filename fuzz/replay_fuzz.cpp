// pbxlink-sim --replay: any trace file loaded as a recording, then played
// against a driver whose bytes the input gives, with the clock going on:
// whatever the file and the driver do, the replay answers and accounts.
// Input: the length of the driver's part (one byte, times 4, taken from the
// end), the trace file, then the driver's part: each byte is sent to the
// exchange, except 0xFF, which reads what the exchange has to say.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "replay_model.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

// Removed when the fuzzer ends.
struct TraceDirectory {
    TraceDirectory() {
        char pattern[] = "/tmp/pbxlink-fuzz-replay-XXXXXX";
        if (mkdtemp(pattern) == nullptr) Fail("mkdtemp");
        path = pattern;
        file = path + "/PKT_20240315.TXT";
    }
    ~TraceDirectory() {
        unlink(file.c_str());
        rmdir(path.c_str());
    }
    std::string path, file;
};

const std::string& TraceFile() {
    static const TraceDirectory directory;
    return directory.file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t driverPart = static_cast<size_t>(data[0]) * 4;
    if (driverPart > size - 1) driverPart = size - 1;
    const uint8_t* file = data + 1;
    const size_t fileSize = size - 1 - driverPart;
    const uint8_t* driver = file + fileSize;

    std::FILE* out = std::fopen(TraceFile().c_str(), "wb");
    if (out == nullptr || std::fwrite(file, 1, fileSize, out) != fileSize || std::fclose(out) != 0) Fail("write");
    pbxsim::Recording recording;
    std::string error;
    std::vector<std::string> problems;
    if (!pbxsim::LoadRecording({TraceFile()}, recording, error, problems)) {
        if (error.empty()) Fail("refused without a reason");
        return 0;
    }
    for (const std::string& problem : problems)
        if (problem.empty()) Fail("a problem without words");

    pbxsim::ReplayModel model(std::move(recording));
    int64_t now = 1000;
    size_t heard = 0;
    for (size_t i = 0; i < driverPart; ++i) {
        if (driver[i] == 0xFF) {
            uint8_t byte;
            // A frame is at most a few hundred bytes; the model must run dry.
            for (int k = 0; k < 100000 && model.NextByteForDriver(byte, now); ++k) ++heard;
        } else {
            model.OnDriverByte(driver[i], now);
        }
        now += 50 + driver[i] * 10;
    }
    model.OnLineDown("the fuzz input ended", now);
    if (model.Summary().empty()) Fail("no account of the replay");
    return 0;
}
