// pbxlink_desk_cost_bench: what the desk itself costs the station. The host
// runs as a process with its simulator charging calls and the desk on
// loopback; first it runs alone for the run's length, then for as long
// again a clerk asks for one page, one API answer (/api/calls) and one CSV
// download (/calls.csv) a second. The host's CPU time in the second part
// beyond the first, over the requests, is the desk's CPU per request; each
// kind's latency is printed too (median, p99).
//
// Usage: pbxlink_desk_cost_bench [--seconds N (default 30, at most 600)] [--host PATH]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "child_process.h"
#include "desk_client.h"

using namespace pbxbench;

int main(int argc, char** argv) {
    using Clock = std::chrono::steady_clock;
    int seconds = 30;
    std::string host = PBXLINK_HOST_PROGRAM;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::clamp(std::atoi(argv[i + 1]), 5, 600);
        else if (std::strcmp(argv[i], "--host") == 0) host = argv[i + 1];
    }
    signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/tmp/pbxlink-desk-cost-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::string dir = pattern;
    pid_t pid = -1;
    const int port = StartDesk(host, dir, pid);
    if (port == 0) {
        std::fprintf(stderr, "the host did not start its desk:\n%s\n", ReadAll(dir + "/host.txt").c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double idleStart = CpuSeconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double idle = CpuSeconds(pid) - idleStart;

    const char* paths[] = {"/", "/api/calls", "/calls.csv"};
    std::vector<double> latency[3];
    int failed = 0;
    const double busyStart = CpuSeconds(pid);
    const auto start = Clock::now();
    for (int s = 0; s < seconds; ++s) {
        std::this_thread::sleep_until(start + std::chrono::seconds(s));
        for (int k = 0; k < 3; ++k) {
            const auto asked = Clock::now();
            if (Ask(port, "127.0.0.1", paths[k]) != 200) ++failed;
            latency[k].push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
        }
    }
    std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
    const double busy = CpuSeconds(pid) - busyStart;
    const long threads = Threads(pid);
    const long long calls = StoredCalls(dir + "/host.db");
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);

    const int requests = 3 * seconds;
    std::printf("the desk's own cost over %d s: a page, /api/calls and /calls.csv once a second (%d requests, %d not "
                "answered 200; %lld calls stored)\n",
                seconds, requests, failed, calls);
    std::printf("host CPU: %.3f s alone, %.3f s with the requests; %.2f ms per request\n", idle, busy,
                (busy - idle) * 1000.0 / requests);
    for (int k = 0; k < 3; ++k)
        std::printf("%-11s latency median %.2f ms, p99 %.2f ms\n", paths[k], Percentile(latency[k], 0.5),
                    Percentile(latency[k], 0.99));
    std::printf("host threads at the end: %ld\n", threads);
    for (const char* f : {"/host.db", "/host.db-wal", "/host.db-shm", "/host.txt"}) unlink((dir + f).c_str());
    rmdir(dir.c_str());
    return failed == 0 ? 0 : 1;
}
