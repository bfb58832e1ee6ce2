// pbxlink_host_idle_bench: the CPU that the reference host takes while the
// exchange has nothing to report, as a share of one core. The host and the
// simulator run as processes over loopback TCP or a pseudo-terminal, the
// simulator answering every poll as a real exchange does; only the host's
// threads are counted (their scheduler run time, to the nanosecond).
// A benchmark, not a test: it prints the figure against its goal.
//
// Usage: pbxlink_host_idle_bench [--seconds N] [--warm-up N] [--host PATH] [--sim PATH] [--stdin null|pipe]
//                                [--link tcp|pty]
//   --stdin pipe: standard input stays open with nothing to read, as a
//   terminal does; null (the default) is the service's empty input.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

using pbxbench::ReadAll;
using pbxbench::Spawn;
using pbxbench::Stop;

namespace {

constexpr double kGoalPercent = 0.1;

// stdinFd: a descriptor for standard input, or -1 for /dev/null.
// Nanoseconds on a CPU of every thread of the process so far.
long long CpuNs(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return -1;
    long long sum = 0;
    for (struct dirent* e; (e = readdir(dir)) != nullptr;) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
        long long ns = 0;
        if (in >> ns) sum += ns;
    }
    closedir(dir);
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60, warmUp = 5;
    std::string host = PBXLINK_HOST_PROGRAM, sim = PBXLINK_SIM_PROGRAM, input = "null", link = "tcp";
    std::vector<std::string> hostArgs;  // more of the host's options (the chain's, say)
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--seconds") seconds = std::atoi(argv[i + 1]);
        else if (flag == "--warm-up") warmUp = std::atoi(argv[i + 1]);
        else if (flag == "--host") host = argv[i + 1];
        else if (flag == "--sim") sim = argv[i + 1];
        else if (flag == "--stdin") input = argv[i + 1];
        else if (flag == "--link") link = argv[i + 1];
        else if (flag == "--host-arg") hostArgs.push_back(argv[i + 1]);
        else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--warm-up N] [--host PATH] [--sim PATH] [--stdin null|pipe] "
                         "[--link tcp|pty] [--host-arg ARG ...]\n",
                         argv[0]);
            return 2;
        }
    }
    if ((argc - 1) % 2 != 0 || seconds < 1 || warmUp < 0 || (input != "null" && input != "pipe") ||
        (link != "tcp" && link != "pty")) {
        std::fprintf(stderr,
                     "usage: %s [--seconds N] [--warm-up N] [--host PATH] [--sim PATH] [--stdin null|pipe] "
                     "[--link tcp|pty]\n",
                     argv[0]);
        return 2;
    }
    char pattern[] = "/tmp/pbxlink-host-idle.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::string dir = pattern;

    const bool tcp = link == "tcp";
    const pid_t simPid =
        Spawn(tcp ? std::vector<std::string>{sim, "--tcp", "0"} : std::vector<std::string>{sim, "--pty"}, dir + "/sim.txt");
    // The simulator prints where it serves first: "tcp: 127.0.0.1:PORT" or "pty: /dev/pts/N".
    const std::string mark = tcp ? "tcp: 127.0.0.1:" : "pty: ";
    std::string where;
    for (int i = 0; i < 200 && where.empty(); ++i) {
        const std::string text = ReadAll(dir + "/sim.txt");
        const size_t at = text.find(mark);
        const size_t end = text.find('\n', at);
        if (at != std::string::npos && end != std::string::npos) where = text.substr(at + mark.size(), end - at - mark.size());
        else std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (simPid < 0 || where.empty()) {
        std::fprintf(stderr, "the simulator did not start: %s\n", ReadAll(dir + "/sim.txt").c_str());
        return 1;
    }
    int input_[2] = {-1, -1};
    if (input == "pipe" && pipe(input_) != 0) return 1;
    std::vector<std::string> hostLine{host, tcp ? "--tcp" : "--serial", tcp ? "127.0.0.1:" + where : where,
                                      "--database", dir + "/host.db"};
    hostLine.insert(hostLine.end(), hostArgs.begin(), hostArgs.end());
    const pid_t hostPid = Spawn(hostLine, dir + "/host.txt", input_[0]);
    if (hostPid < 0) return 1;

    std::this_thread::sleep_for(std::chrono::seconds(warmUp));
    const long long before = CpuNs(hostPid);
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long long after = CpuNs(hostPid);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    Stop(hostPid);
    Stop(simPid);
    for (int fd : input_)
        if (fd >= 0) close(fd);
    const std::string ledger = ReadAll(dir + "/sim.txt");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    if (before < 0 || after < 0) {
        std::fprintf(stderr, "the host ended early\n");
        return 1;
    }
    const double percent = 100.0 * static_cast<double>(after - before) / 1e9 / wall;
    const size_t polls = ledger.find("polls");
    std::printf("reference host, idle over %s, stdin %s: %.3f %% of one core over %.0f s (%.1f ms of CPU)   "
                "under %.1f %%: %s\n",
                tcp ? "loopback TCP" : "a pseudo-terminal", input == "pipe" ? "open, empty" : "/dev/null", percent, wall, static_cast<double>(after - before) / 1e6, kGoalPercent,
                percent < kGoalPercent ? "met" : "SHORT");
    if (polls != std::string::npos) {
        const size_t line = ledger.rfind('\n', polls);
        std::printf("  simulator: %s\n",
                    ledger.substr(line + 1, ledger.find('\n', polls) - line - 1).c_str());
    }
    return 0;
}
