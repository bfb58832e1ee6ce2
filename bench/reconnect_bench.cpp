// pbxlink_reconnect_bench: how soon the reference host works the link again
// after the exchange's TCP serial server has been away. The host (with its
// default retry settings) and the simulator run as processes on loopback;
// the simulator is stopped, kept away for each outage in turn, and started
// again on the same port, each time after the link has worked for a while
// (a connection that fails again within seconds is a flapping server, for
// which the host waits longer on purpose). From the moment it listens again the program times
// the host's new connection and its first answered poll (the link's state
// "answering", read as an operator reads it, with `pbxlink-host status`).
// A benchmark, not a test: it prints the figures against the goal.
//
// Usage: pbxlink_reconnect_bench [--outages S,S,...] [--host PATH] [--sim PATH]
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <chrono>
#include <cstdio>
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

using Clock = std::chrono::steady_clock;
constexpr double kGoalSeconds = 2.0;

// Waits until the file holds text; false after seconds.
bool WaitFor(const std::string& path, const std::string& text, double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (ReadAll(path).find(text) == std::string::npos) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool Answering(const std::string& host, const std::string& dir) {
    const pid_t pid = Spawn({host, "status", "--json", "--database", dir + "/host.db"}, dir + "/status.txt");
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
    return ReadAll(dir + "/status.txt").find("\"link\":\"answering\"") != std::string::npos;
}

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
    // Not whole seconds, so that the server comes back at another moment of
    // the host's cadence of tries each time.
    std::vector<double> outages{2.3, 10.6, 30.9};
    std::string host = PBXLINK_HOST_PROGRAM, sim = PBXLINK_SIM_PROGRAM;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--host") host = argv[i + 1];
        else if (flag == "--sim") sim = argv[i + 1];
        else if (flag == "--outages") {
            outages.clear();
            std::stringstream list(argv[i + 1]);
            for (std::string item; std::getline(list, item, ',');) outages.push_back(std::atof(item.c_str()));
        } else {
            std::fprintf(stderr, "usage: %s [--outages S,S,...] [--host PATH] [--sim PATH]\n", argv[0]);
            return 2;
        }
    }
    if ((argc - 1) % 2 != 0 || outages.empty()) {
        std::fprintf(stderr, "usage: %s [--outages S,S,...] [--host PATH] [--sim PATH]\n", argv[0]);
        return 2;
    }
    char pattern[] = "/tmp/pbxlink-reconnect.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::string dir = pattern;

    pid_t simPid = Spawn({sim, "--tcp", "0"}, dir + "/sim.txt");
    const std::string mark = "tcp: 127.0.0.1:";
    if (simPid < 0 || !WaitFor(dir + "/sim.txt", mark, 5)) {
        std::fprintf(stderr, "the simulator did not start: %s\n", ReadAll(dir + "/sim.txt").c_str());
        return 1;
    }
    const std::string text = ReadAll(dir + "/sim.txt");
    const size_t at = text.find(mark) + mark.size();
    const std::string port = text.substr(at, text.find('\n', at) - at);
    const pid_t hostPid = Spawn({host, "--tcp", "127.0.0.1:" + port, "--database", dir + "/host.db"}, dir + "/host.txt");
    if (hostPid < 0) return 1;
    const auto start = Clock::now();
    while (!Answering(host, dir) && Since(start) < 20) std::this_thread::sleep_for(std::chrono::milliseconds(50));

    std::printf("==== reference host over loopback TCP: the serial server away, then back on port %s\n", port.c_str());
    std::printf("  outage    connected   answering   goal: answering within %.0f s\n", kGoalSeconds);
    int short_ = 0;
    for (const double outage : outages) {
        std::this_thread::sleep_for(std::chrono::seconds(12));
        Stop(simPid);
        std::this_thread::sleep_for(std::chrono::duration<double>(outage));
        simPid = Spawn({sim, "--tcp", port}, dir + "/sim.txt");
        if (simPid < 0 || !WaitFor(dir + "/sim.txt", mark, 5)) {
            std::fprintf(stderr, "the simulator did not start again: %s\n", ReadAll(dir + "/sim.txt").c_str());
            break;
        }
        const auto back = Clock::now();
        const bool connected = WaitFor(dir + "/sim.txt", "connection from", 120);
        const double connectedAfter = Since(back);
        while (connected && !Answering(host, dir) && Since(back) < 120)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const double answeredAfter = Since(back);
        const bool met = connected && answeredAfter <= kGoalSeconds;
        if (!met) ++short_;
        std::printf("  %5.1f s  %7.2f s   %7.2f s   %s\n", outage, connectedAfter, answeredAfter, met ? "met" : "SHORT");
    }
    Stop(hostPid);
    Stop(simPid);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return short_ == 0 ? 0 : 1;
}
