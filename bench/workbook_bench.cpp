// pbxlink_workbook_bench: the accountant's workbook of a month of 3,000,000
// calls (100,000 a day), against a day's and the month's CSV: the time and
// the peak memory of `export --xlsx` (the process's whole peak), and the
// desk's growth in memory while it makes and sends /calls.xlsx. The
// database is built once, in the build tree, and kept for later runs.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "store/call_records.h"
#include "store/reader.h"
#include "store/store.h"

namespace {

// Built() compares the stored rows with this count, so a database made with another count is built
// again. It should stay a multiple of kDays: Build() derives the day from i / perDay, and kDays
// must fit the month in kMonth.
constexpr int kCalls = 3000000;
constexpr int kDays = 30;
const char* const kMonth = "2026-11";

using Clock = std::chrono::steady_clock;

// Starts from an empty file, so a partly filled database from an interrupted run is not added to.
// The steps are chained with &&: the first that fails skips the rest, and the planner figures are
// updated only once the full count is in.
bool Build(const std::string& path) {
    std::filesystem::remove(path);
    std::string error;
    auto store = pbxhost::Store::Open(path, error);
    const int perDay = kCalls / kDays;
    int i = 0;
    int64_t added = 0;
    const bool ok = store &&
                    store->ImportCalls(
                        [&](pbxhost::Store::ImportedCall& call) {
                            // Returning false ends the import; until then each call fills one row
                            // and returns true.
                            if (i == kCalls) return false;
                            // Spreads the day's calls evenly from midnight: i = 150000 is call
                            // 50000 of day 2, second 43200, so 12:00:00. The last call of a day
                            // falls at 23:59:59. The product reaches about 8.6 billion, hence long
                            // long.
                            const int second = static_cast<int>(static_cast<long long>(i % perDay) * 86400 / perDay);
                            char when[32], number[16];
                            std::snprintf(when, sizeof when, "%s-%02d %02d:%02d:%02d", kMonth, 1 + i / perDay,
                                          second / 3600, second / 60 % 60, second % 60);
                            // 7919 shares no factor with 10000000, so the numbers do not repeat
                            // within the 3,000,000 calls: i = 2 gives 090015838. The LL keeps the
                            // product from overflowing an int.
                            std::snprintf(number, sizeof number, "09%07d", static_cast<int>(i * 7919LL % 10000000));
                            call.row.receivedAt = call.row.callStart = call.storedAt = when;
                            call.row.durationSeconds = 10 + i % 1800;
                            call.row.callingExtension = std::to_string(100 + i % 500);
                            call.row.dialledNumber = number;
                            call.row.pulses = i % 40;
                            call.row.costMicros = call.row.pulses * 35000;
                            call.row.currency = "EUR";
                            ++i;
                            return true;
                        },
                        added, error) &&
                    added == kCalls && store->UpdatePlannerFigures(error);
    if (!ok) std::fprintf(stderr, "cannot build %s: %s\n", path.c_str(), error.c_str());
    return ok;
}

// True only for a database that opens and holds exactly kCalls records. A missing file, a failed
// open or count, or a partial import gives false, and main() then builds anew.
bool Built(const std::string& path) {
    std::string error;
    if (!std::filesystem::exists(path)) return false;
    auto reader = pbxhost::Reader::Open(path, error);
    int64_t count = 0;
    return reader && pbxhost::CountCallRecords(*reader, count, error) && count == kCalls;
}

// The field is given with its colon, as in "RssAnon:", and must start the line. atol() skips the
// blanks after it and stops before the unit. The result is -1 when the process has gone or its
// status lacks the field.
long StatusKb(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// The most memory of its own (RssAnon: the heap and the stacks) that pid held
// while waited ran, sampled every 20 ms. Its whole resident peak counts the
// database's pages too, which the reader maps (up to 256 MB) and the kernel
// may drop at any time.
struct Memory {
    long ownKb = 0;
    long peakKb = 0;  // VmHWM
};

// Runs args to its end, watching watched (0: the command itself).
bool RunCommand(const std::vector<std::string>& args, const std::string& log, pid_t watched, double& seconds,
                Memory& memory) {
    // The clock starts before the spawn, so the time includes the program's start-up.
    const auto started = Clock::now();
    const pid_t pid = pbxbench::Spawn(args, log);
    if (pid < 0) return false;
    const pid_t target = watched > 0 ? watched : pid;
    int status = 0;
    for (;;) {
        // Sampled before the wait, so even a very short command is looked at once. A -1 from a
        // process that has just ended cannot lower the maximum, which starts at 0.
        memory.ownKb = std::max(memory.ownKb, StatusKb(target, "RssAnon:"));
        memory.peakKb = std::max(memory.peakKb, StatusKb(target, "VmHWM:"));
        // With WNOHANG, 0 means still running. The end is noticed only between sleeps, so the time
        // can be about 20 ms too long.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // args[1] names the command in the message, so args needs at least two entries.
        std::fprintf(stderr, "%s failed: %s\n", args[1].c_str(), pbxbench::ReadAll(log).c_str());
        return false;
    }
    return true;
}

}  // namespace

int main() {
    const std::string data = PBXLINK_BENCH_DATA;
    const std::string db = data + "/workbook-month-3m.db";
    std::filesystem::create_directories(data);
    if (!Built(db)) {
        std::printf("building %s: %d calls in %s (once)\n", db.c_str(), kCalls, kMonth);
        // The build takes a while, and output to a pipe or a file would otherwise sit in the
        // buffer until later.
        std::fflush(stdout);
        const auto started = Clock::now();
        if (!Build(db)) return 1;
        std::printf("built in %.0f s\n", std::chrono::duration<double>(Clock::now() - started).count());
    }
    const std::string out = data + "/workbook-bench.out", file = data + "/workbook-bench.xlsx";
    struct Row {
        const char* name;
        std::vector<std::string> period;
        bool xlsx;
    };
    // A single day is asked for by giving the same date as both --from and --to.
    const std::string day = std::string(kMonth) + "-15";
    const std::vector<Row> rows = {
        {"CSV, a day (100,000 calls)", {"--from", day, "--to", day}, false},
        {"CSV, the month (3,000,000 calls)", {"--month", kMonth}, false},
        {"workbook, a day (100,000 calls)", {"--from", day, "--to", day}, true},
        {"workbook, the month (3,000,000 calls)", {"--month", kMonth}, true},
    };
    std::printf("\n| `export` | time | its own memory at most (RssAnon) | resident at most (VmHWM) | file |\n"
                "|---|---|---|---|---|\n");
    for (const Row& r : rows) {
        std::vector<std::string> args{PBXLINK_HOST_PROGRAM, "export", "--database", db, "--output", file};
        args.insert(args.end(), r.period.begin(), r.period.end());
        if (r.xlsx) args.insert(args.end(), {"--xlsx", "--language", "hr"});
        double seconds = 0;
        Memory memory;
        if (!RunCommand(args, out, 0, seconds, memory)) return 1;
        // Memory is in units of 1024 KB, while the file size is in millions of bytes.
        std::printf("| %s | %.1f s | %.1f MB | %.1f MB | %.0f MB |\n", r.name, seconds, memory.ownKb / 1024.0,
                    memory.peakKb / 1024.0, std::filesystem::file_size(file) / 1e6);
        std::fflush(stdout);
    }
    std::filesystem::remove(file);

    // The desk: its peak memory before and after it made and sent the month's workbook.
    const pid_t host = pbxbench::Spawn({PBXLINK_HOST_PROGRAM, "--database", db, "--commands", "/dev/null",
                                        "--sim-calls", "0", "--sim-call-every", "0", "--http", "127.0.0.1:0"},
                                       out);
    std::string port;
    // Waits up to about 30 seconds, 300 tries 100 ms apart, and leaves as soon as the address
    // appears.
    for (int i = 0; i < 300 && port.empty(); ++i) {
        std::smatch m;
        const std::string text = pbxbench::ReadAll(out);
        if (std::regex_search(text, m, std::regex(R"(front desk at http://127\.0\.0\.1:(\d+)/)"))) port = m[1];
        else std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (port.empty()) {
        std::fprintf(stderr, "the desk did not start: %s\n", pbxbench::ReadAll(out).c_str());
        pbxbench::Stop(host);
        return 1;
    }
    std::printf("\n| the desk | time | its own memory at most (RssAnon) | resident at most (VmHWM) |\n"
                "|---|---|---|---|\n| started | | %.1f MB | %.1f MB |\n",
                StatusKb(host, "RssAnon:") / 1024.0, StatusKb(host, "VmHWM:") / 1024.0);
    // The day comes before the month on purpose: VmHWM does not fall while the desk runs, so the
    // month's peak would otherwise show in the day's row too.
    for (const std::string& period : {"day=" + day, std::string("month=") + kMonth}) {
        double seconds = 0;
        Memory memory;
        const std::string url = "http://127.0.0.1:" + port + "/calls.xlsx?" + period + "&lang=hr";
        // With -f, curl exits nonzero on an HTTP error, so a refused request fails the run instead
        // of being timed. The memory watched is the desk's, not curl's.
        if (!RunCommand({"/usr/bin/curl", "-sf", "-o", "/dev/null", url}, data + "/workbook-bench-curl.out", host, seconds,
                        memory)) {
            // The desk is a child that runs until stopped, so it is stopped on this way out as
            // well.
            pbxbench::Stop(host);
            return 1;
        }
        std::printf("| /calls.xlsx?%s | %.1f s | %.1f MB | %.1f MB |\n", period.c_str(), seconds,
                    memory.ownKb / 1024.0, memory.peakKb / 1024.0);
        std::fflush(stdout);
    }
    pbxbench::Stop(host);
    return 0;
}
