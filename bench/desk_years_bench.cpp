// pbxlink_desk_years_bench: the front desk with years of records, 3,000,000
// calls (three years of a 500-room hotel). The database is built once, in
// the build tree, and kept for later runs; each figure is the median wall
// time of a request over a kept-alive loopback connection, as a browser or
// a script sees it. Bounded: a fixed number of requests each.
#include <httplib.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_calls.h"
#include "common/console.h"
#include "common/host_time.h"
#include "station/live_state.h"
#include "store/call_records.h"
#include "store/reader.h"
#include "store/store.h"
#include "web/front_desk.h"

namespace {

// Also the test of a finished database: LastDay rejects one with another count, and main builds it
// anew.
constexpr int kCalls = 3000000;
// LastDay does not check the days or the rooms, so a change to either shows once the kept database
// is deleted.
constexpr int kDays = 1095;
constexpr int kRooms = 500;

using Clock = std::chrono::steady_clock;

// Calls spread evenly over the days before the day the database was built.
bool Build(const std::string& path, std::string& error) {
    // A file that LastDay rejected may still be here, perhaps from a build cut short; the import
    // has to start from nothing for the count to come out right.
    std::filesystem::remove(path);
    auto store = pbxhost::Store::Open(path, error);
    if (!store) return false;
    const time_t today = time(nullptr);
    // Rounded up, so that the calls fit in the days: 3000000 / 1095 is 2739, plus 1 is 2740, and
    // the last call falls on day 2999999 / 2740 = 1094, still below kDays.
    const int perDay = kCalls / kDays + 1;
    int i = 0;
    int64_t added = 0;
    // The store pulls calls from the callback until it returns false. The planner figures are
    // updated after the import, once the number added proves right.
    return store->ImportCalls(
               [&](pbxhost::Store::ImportedCall& call) {
                   if (i == kCalls) return false;
                   const int day = i / perDay;  // 0: the oldest
                   // Calls of a day are 86400 / 2740 = 31 s apart, and 2739 * 31 = 84909 s stays
                   // within the day, so times rise with i. Day 1094 starts 24 hours before the
                   // build, and its 2440 calls end about three hours before it.
                   const time_t t =
                       today - static_cast<time_t>(kDays - day) * 86400 + (i % perDay) * (86400 / perDay);
                   bench::MakeCall(call, t, i, kRooms);
                   ++i;
                   return true;
               },
               added, error) &&
           added == kCalls && store->UpdatePlannerFigures(error);
}

// The day of the newest call, when the database holds all it was built with.
std::string LastDay(const std::string& path) {
    // An empty day tells main to build: the file is missing, does not open, or holds another
    // number of calls.
    std::string error, day;
    if (!std::filesystem::exists(path)) return day;
    auto reader = pbxhost::Reader::Open(path, error);
    int64_t count = 0;
    if (!reader || !pbxhost::CountCallRecords(*reader, count, error) || count != kCalls) return day;
    pbxhost::ReadCalls(*reader, {}, pbxhost::CallOrder::kNewestFirst, 1, 0,
                       [&day](const pbxhost::CallRow& call, std::string&) {
                           // "2024-03-31 18:05:09" is cut to "2024-03-31"; a call without a start
                           // leaves the day empty.
                           day = call.callStart.value_or("").substr(0, 10);
                           return true;
                       },
                       error);
    return day;
}

// The median time of a path's requests, and the body size of the last one.
struct Figure {
    double ms = 0;
    size_t bytes = 0;
};

// The body is counted, not kept, so that the process's peak memory is the desk's.
Figure Time(httplib::Client& client, const std::string& path, int times) {
    std::vector<double> ms;
    Figure f;
    for (int i = 0; i < times; ++i) {
        size_t bytes = 0;
        const auto started = Clock::now();
        // The receiver returns true, by way of the comma, to keep the download going; false would
        // cancel it.
        auto result = client.Get(path, [&bytes](const char*, size_t n) { return bytes += n, true; });
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        // One failure ends the whole run, since the time of a refused or broken request would
        // distort the median.
        if (!result || result->status != 200) {
            std::fprintf(stderr, "%s failed\n", path.c_str());
            std::exit(1);
        }
        f.bytes = bytes;
    }
    std::sort(ms.begin(), ms.end());
    // The middle one: index 7 of 15, 3 of 7, 0 of 1. `times` must be at least 1, or there is
    // nothing to index.
    f.ms = ms[ms.size() / 2];
    return f;
}

// A high-water mark, in kilobytes on Linux, that does not fall when memory is freed. The
// difference around a request is therefore its growth beyond all earlier peaks, and is 0 when an
// earlier one needed more.
long PeakKilobytes() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// User and system time of this whole process, with all its threads.
double CpuSeconds() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The station's write: calls stored one at a time as the exchange sends
// them, each its own commit, on the 3,000,000 calls; taken out again after,
// so that the database stays as it was built.
bool TimeStoring(pbxhost::Store& store, const std::string& path, const std::string& last) {
    constexpr int kStored = 400;
    sqlite3* db = nullptr;
    sqlite3_stmt* newest = nullptr;
    // The highest id before the test; rows above it are the ones to delete afterwards. While it is
    // -1 the delete must not run, as "id > -1" would match the built calls too.
    int64_t built = -1;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT max(id) FROM call_records", -1, &newest, nullptr) == SQLITE_OK &&
        sqlite3_step(newest) == SQLITE_ROW)
        built = sqlite3_column_int64(newest, 0);
    // Ends the read this statement holds before the store starts writing through its own
    // connection.
    sqlite3_finalize(newest);
    std::vector<double> ms;
    const double cpuBefore = CpuSeconds();
    std::string error;
    for (int i = 0; i < kStored; ++i) {
        pbxhost::CallRow call;
        char when[32], number[16];
        // Anything but kNew fails the run, so the calls have to be distinct: times run from
        // 23:00:00 to 23:06:39, and the ten-digit numbers cannot equal MakeCall's nine-digit ones.
        std::snprintf(when, sizeof when, "%s %02d:%02d:%02d", last.c_str(), 23, i / 60 % 60, i % 60);
        std::snprintf(number, sizeof number, "0998%06d", i);
        call.receivedAt = call.callStart = std::string(when);
        call.callingExtension = std::to_string(100 + i % kRooms);
        call.dialledNumber = number;
        call.durationSeconds = 60 + i;
        call.pulses = i % 7;
        call.costMicros = call.pulses * 250000;
        call.currency = "EUR";
        const auto started = Clock::now();
        if (store.AddCall(call, error) != pbxhost::Stored::kNew) {
            std::fprintf(stderr, "cannot store a call: %s\n", error.c_str());
            sqlite3_close(db);
            return false;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }
    // Microseconds per call, filling in the record included: 0.08 s over 400 calls is 200 us.
    const double cpu = (CpuSeconds() - cpuBefore) / kStored * 1e6;
    std::sort(ms.begin(), ms.end());
    std::printf("| a call stored (its own commit) | %.2f ms, %.0f us of processor | |\n", ms[ms.size() / 2], cpu);
    const std::string takeOut = "DELETE FROM call_records WHERE id > " + std::to_string(built);
    // The count of deleted rows must match exactly; a leftover or a missing call would make the
    // next run's LastDay reject the database.
    const bool ok = built > 0 && sqlite3_exec(db, takeOut.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
                    sqlite3_changes(db) == kStored;
    if (!ok) std::fprintf(stderr, "cannot take the stored calls out again: %s\n", sqlite3_errmsg(db));
    sqlite3_close(db);
    return ok;
}

}  // namespace

// Runs in a fixed order: find or build the database, time the requests, stop the desk, time the
// storing, then time the export. Desk and client share this process, so the memory figures include
// both.
int main() {
    const std::string db = PBXLINK_BENCH_DATA "/desk-3m.db";
    std::filesystem::create_directories(PBXLINK_BENCH_DATA);
    std::string last = LastDay(db);
    if (last.empty()) {
        std::printf("building %s: %d calls over %d days, %d rooms (once)\n", db.c_str(), kCalls, kDays, kRooms);
        const auto started = Clock::now();
        std::string error;
        if (!Build(db, error)) {
            std::fprintf(stderr, "cannot build the database: %s\n", error.c_str());
            return 1;
        }
        std::printf("built in %.0f s\n", std::chrono::duration<double>(Clock::now() - started).count());
        last = LastDay(db);
    }
    const std::string month = last.substr(0, 7);
    std::string error;
    auto store = pbxhost::Store::Open(db, error);
    if (!store) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // No driver or exchange runs here; the state is told that both are up before the desk starts.
    pbxhost::LiveState live;
    pbxhost::Console console{stdout, stderr};
    live.HostStarted(pbxhost::IsoNow());
    live.DriverStarted();
    live.ExchangeAnswered(pbxhost::IsoNow());
    pbxhost::DeskSettings settings;
    settings.where.address = "127.0.0.1";
    settings.where.port = 0;
    settings.database = db;
    // Lifts the desk's request limit out of reach, because a refusal would not be a 200 and Time
    // would exit.
    settings.burst = settings.perSecond = 1e9;
    pbxhost::FrontDesk desk(settings, *store, live, console);
    if (!desk.Start(error)) {
        std::fprintf(stderr, "cannot start the desk: %s\n", error.c_str());
        return 1;
    }
    httplib::Client client("127.0.0.1", desk.port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    client.set_read_timeout(120);

    struct Row {
        const char* name;
        std::string path;
        int times;
        bool stream;
    };
    const std::string monthFrom = month + "-01";
    // The downloads come last and grow in size, so each one's extra peak memory can still show;
    // the larger the answer, the fewer the repeats.
    const std::vector<Row> rows = {
        {"main page", "/", 15, false},
        {"a day's page", "/?day=" + last, 15, false},
        {"a month's page", "/?month=" + month, 7, false},
        {"/api/calls for a month, limit 500", "/api/calls?month=" + month + "&limit=500", 7, false},
        {"the same, its last page (offset 64500)", "/api/calls?month=" + month + "&limit=500&offset=64500", 7, false},
        {"the same for one extension", "/api/calls?month=" + month + "&limit=500&extension=101", 15, false},
        {"a room's page (its default week)", "/room/101", 15, false},
        {"a room's page (a month)", "/room/101?from=" + monthFrom + "&to=" + last, 15, false},
        {"a room's month bill", "/room/101/bill?from=" + monthFrom + "&to=" + last, 15, false},
        {"a day's /calls.csv", "/calls.csv?day=" + last, 7, true},
        {"a month's /calls.csv", "/calls.csv?month=" + month, 3, true},
        {"a year's /calls.csv", "/calls.csv?from=" + std::to_string(std::stoi(last.substr(0, 4)) - 1) + last.substr(4) +
                                    "&to=" + last, 1, true},
    };
    std::printf("%d calls, the last day %s; medians\n\n| request | time | size |\n|---|---|---|\n", kCalls,
                last.c_str());
    for (const Row& r : rows) {
        // Must be read before Time runs, as the peak cannot be set back.
        const long before = PeakKilobytes();
        const Figure f = Time(client, r.path, r.times);
        std::printf("| %s | %.1f ms | %zu kB", r.name, f.ms, f.bytes / 1000);
        if (r.stream)
            std::printf(", %.1f MB/s, peak memory %+ld kB", f.bytes / 1e6 / (f.ms / 1000), PeakKilobytes() - before);
        std::printf(" |\n");
    }
    // Stopped first, so that the desk's work does not count in the processor time TimeStoring
    // measures.
    desk.Stop();
    if (!TimeStoring(*store, db, last)) return 1;

    // The command line's export of the month, to /dev/null.
    std::vector<double> seconds;
    for (int i = 0; i < 3; ++i) {
        // Without this the child would inherit buffered output, and its freopen would write those
        // lines a second time.
        std::fflush(stdout);
        const auto started = Clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
            execl(PBXLINK_HOST_PROGRAM, PBXLINK_HOST_PROGRAM, "export", "--database", db.c_str(), "--month",
                  month.c_str(), static_cast<char*>(nullptr));
            // Reached when execl fails. _exit leaves the parent's copied buffers and exit handlers
            // alone, and the status fails the check below, as 126 does.
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "export failed\n");
            return 1;
        }
        seconds.push_back(std::chrono::duration<double>(Clock::now() - started).count());
    }
    std::sort(seconds.begin(), seconds.end());
    // The middle of the three sorted times.
    std::printf("| `export --month` on the command line | %.2f s | |\n", seconds[1]);
    return 0;
}
