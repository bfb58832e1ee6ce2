// pbxlink_workbook_bench: the accountant's workbook of a month of 3,000,000
// calls (100,000 a day), against a day's and the month's CSV: the time and
// the peak memory of `export --xlsx` (the process's whole peak), and the
// desk's growth in memory while it makes and sends /calls.xlsx. The
// database is built once, in the build tree, and kept for later runs.
#include <sqlite3.h>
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
#include "store/store.h"

namespace {

constexpr int kCalls = 3000000;
constexpr int kDays = 30;
const char* const kMonth = "2026-11";

using Clock = std::chrono::steady_clock;

bool Build(const std::string& path) {
    std::filesystem::remove(path);
    {
        std::string error;
        if (!pbxhost::Store::Open(path, error)) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
            return false;
        }
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO call_records (received_at, call_start, duration_seconds, calling_extension,"
                       " dialled_number, pulses, stored_at, cost_micros, currency)"
                       " VALUES (?1, ?1, ?2, ?3, ?4, ?5, ?1, ?5 * 35000, 'EUR')",
                       -1, &insert, nullptr);
    const int perDay = kCalls / kDays;
    for (int i = 0; i < kCalls; ++i) {
        const int second = static_cast<int>(static_cast<long long>(i % perDay) * 86400 / perDay);
        char when[32], extension[8], number[16];
        std::snprintf(when, sizeof when, "%s-%02d %02d:%02d:%02d", kMonth, 1 + i / perDay, second / 3600,
                      second / 60 % 60, second % 60);
        std::snprintf(extension, sizeof extension, "%d", 100 + i % 500);
        std::snprintf(number, sizeof number, "09%07d", static_cast<int>(i * 7919LL % 10000000));
        sqlite3_bind_text(insert, 1, when, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, 10 + i % 1800);
        sqlite3_bind_text(insert, 3, extension, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, number, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 5, i % 40);
        if (sqlite3_step(insert) != SQLITE_DONE) {
            std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
            sqlite3_close(db);
            return false;
        }
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    const bool ok = sqlite3_exec(db, "COMMIT; ANALYZE", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

bool Built(const std::string& path) {
    sqlite3* db = nullptr;
    bool ok = false;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        ok = sqlite3_prepare_v2(db, "SELECT count(*) FROM call_records", -1, &s, nullptr) == SQLITE_OK &&
             sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int64(s, 0) == kCalls;
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return ok;
}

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
    const auto started = Clock::now();
    const pid_t pid = pbxbench::Spawn(args, log);
    if (pid < 0) return false;
    const pid_t target = watched > 0 ? watched : pid;
    int status = 0;
    for (;;) {
        memory.ownKb = std::max(memory.ownKb, StatusKb(target, "RssAnon:"));
        memory.peakKb = std::max(memory.peakKb, StatusKb(target, "VmHWM:"));
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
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
    for (const std::string& period : {"day=" + day, std::string("month=") + kMonth}) {
        double seconds = 0;
        Memory memory;
        const std::string url = "http://127.0.0.1:" + port + "/calls.xlsx?" + period + "&lang=hr";
        if (!RunCommand({"/usr/bin/curl", "-sf", "-o", "/dev/null", url}, data + "/workbook-bench-curl.out", host, seconds,
                        memory)) {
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
