// The host killed (SIGKILL) at every instant around a report's ACK, then
// started again: a report the exchange saw acknowledged is in the database
// by then, and nothing is stored twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "support/program_support.h"
#include "support/test_exchange.h"

namespace pbxhost::testing {
namespace {

struct Instant {
    const char* name;
    Moment moment;
    long afterFrameMs;  // with kFrameSent: this long after the frame
};

// The driver waits 100 ms after the frame before its ACK; the host then
// commits before the ACK goes out.
const Instant kInstants[] = {
    {"at the NAK that asks for the frame", Moment::kNakRead, 0},
    {"as the frame ends", Moment::kFrameSent, 0},
    {"40 ms after the frame", Moment::kFrameSent, 40},
    {"90 ms after the frame", Moment::kFrameSent, 90},
    {"when the exchange reads the ACK", Moment::kAckRead, 0},
};

// One instant: three reports, the host killed at that instant of each on
// its first sending, started again until all are acknowledged.
std::string KillAt(const Instant& instant) {
    ScratchDir dir;
    const std::string db = dir.Path("host.db");
    TestExchange exchange;
    exchange.AddReport(TestCallBody(1));
    exchange.AddReport(TestWakeUpBody("1205"));
    exchange.AddReport(TestCallBody(2));
    const char* stored[] = {"SELECT count(*) FROM call_records WHERE dialled_number = '00385215551'",
                            "SELECT count(*) FROM wake_up_reports WHERE extension = '1205'",
                            "SELECT count(*) FROM call_records WHERE dialled_number = '00385215552'"};

    std::atomic<pid_t> host{-1};
    std::mutex mutex;
    std::set<size_t> killed;
    std::string problems;
    auto killOnce = [&](size_t report) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!killed.insert(report).second) return;
        const pid_t pid = host.load();
        if (pid > 0) kill(pid, SIGKILL);
    };
    exchange.OnEachMoment([&](Moment moment, size_t report) {
        if (moment == Moment::kAckRead && Count(db, stored[report]) != 1) {
            std::lock_guard<std::mutex> lock(mutex);
            problems += "report " + std::to_string(report) + " acknowledged before it was stored; ";
        }
        if (moment == instant.moment && (moment != Moment::kFrameSent || instant.afterFrameMs == 0)) killOnce(report);
    });
    exchange.WhileAnswerAwaited([&](size_t report, long ms) {
        if (instant.moment == Moment::kFrameSent && instant.afterFrameMs > 0 && ms >= instant.afterFrameMs)
            killOnce(report);
    });

    const std::vector<std::string> args{"--tcp", "127.0.0.1:" + std::to_string(exchange.port()), "--database", db,
                                        "--read-timeout", "300", "--retry-first", "100"};
    int starts = 0;
    bool cleanEnd = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    // Until every report is acknowledged and a run has ended cleanly after
    // that: the run after the last kill must store nothing twice.
    while (!cleanEnd && std::chrono::steady_clock::now() < until) {
        const pid_t pid = StartProgram(args, "/dev/null", dir.Path("out.txt"), dir.Path("err.txt"));
        if (pid < 0) return "cannot start the host";
        host = pid;
        ++starts;
        const long pollsAtStart = exchange.polls();
        int status = 0;
        bool ended = false;
        while (!(ended = waitpid(pid, &status, WNOHANG) == pid) && std::chrono::steady_clock::now() < until) {
            // Done when all is acknowledged and this run has polled a few
            // times since.
            if (exchange.AllAcknowledged() && exchange.polls() >= pollsAtStart + 3) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
            kill(pid, SIGTERM);
            status = WaitProgram(pid, 20);
            cleanEnd = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (!cleanEnd) problems += "a run did not end cleanly: " + ReadFile(dir.Path("err.txt")) + "; ";
            break;
        }
        host = -1;
    }
    if (!exchange.AllAcknowledged()) problems += "not every report was acknowledged in time; ";
    // A timed kill may come after the run has ended its work on the report;
    // the kills at events always land.
    if (killed.empty() && instant.afterFrameMs == 0) problems += "the host was never killed; ";
    if (static_cast<size_t>(starts) != killed.size() + 1)
        problems += "started " + std::to_string(starts) + " time(s) for " + std::to_string(killed.size()) + " kill(s); ";
    for (size_t r = 0; r < 3; ++r) {
        const long long n = Count(db, stored[r]);
        if (n != 1) problems += "report " + std::to_string(r) + " stored " + std::to_string(n) + " time(s); ";
    }
    if (Count(db, "SELECT count(*) FROM call_records") != 2 || Count(db, "SELECT count(*) FROM wake_up_reports") != 1)
        problems += "other reports in the database; ";
    return problems;
}

TEST(KillAtTheAck, AtEveryInstantNothingIsLostOrStoredTwice) {
    // The instants run side by side: each has its own exchange and database.
    std::vector<std::string> results(std::size(kInstants));
    std::vector<std::thread> runs;
    for (size_t i = 0; i < std::size(kInstants); ++i)
        runs.emplace_back([&results, i] { results[i] = KillAt(kInstants[i]); });
    for (auto& run : runs) run.join();
    for (size_t i = 0; i < std::size(kInstants); ++i) EXPECT_EQ(results[i], "") << "killed " << kInstants[i].name;
}

}  // namespace
}  // namespace pbxhost::testing
