// pbxlink_desk_load_bench: the front desk under load, as a station meets it.
// The host runs as a process with its simulator charging calls and the desk
// on loopback; for the run's length a clerk asks for the page once a second
// while 200 slow connections send a header line every few seconds and 50
// clients ask as fast as they can, each from an address of its own
// (127.x.y.z). It prints the clerk's latency (median, p99, worst), the host's
// resident memory (most and at the end), what the others got, and the calls
// stored during the run: proof that charging went on. Loopback only; the
// count of connections is fixed and the run is at most ten minutes.
//
// Usage: pbxlink_desk_load_bench [--seconds N (default 60, at most 600)] [--host PATH]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

using pbxbench::ReadAll;
using pbxbench::Spawn;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSlow = 200;
constexpr int kFast = 50;

long RssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

int ConnectFrom(int port, const std::string& from) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{}, to{};
    source.sin_family = to.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

// One GET on a connection of its own; the status, or 0 when none came in time.
int Ask(int port, const std::string& from, const std::string& path) {
    const int fd = ConnectFrom(port, from);
    if (fd < 0) return 0;
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[65536];
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    if (answer.rfind("HTTP/1.1 ", 0) != 0) return 0;
    return std::atoi(answer.c_str() + 9);
}

long long Calls(const std::string& database) {
    sqlite3* db = nullptr;
    long long n = -1;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM call_records", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            n = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return n;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t at = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[at];
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    std::string host = PBXLINK_HOST_PROGRAM;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::clamp(std::atoi(argv[i + 1]), 5, 600);
        else if (std::strcmp(argv[i], "--host") == 0)
            host = argv[i + 1];
    }
    signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/tmp/pbxlink-desk-load-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::string dir = pattern;
    const pid_t hostPid = Spawn({host, "--simulate", "--sim-call-every", "500", "--sim-calls", "0", "--database",
                                 dir + "/host.db", "--commands", "/dev/null", "--http", "127.0.0.1:0"},
                                dir + "/host.txt");
    int port = 0;
    for (int i = 0; i < 300 && port == 0; ++i) {
        std::smatch m;
        const std::string out = ReadAll(dir + "/host.txt");
        if (std::regex_search(out, m, std::regex(R"(front desk at http://127\.0\.0\.1:(\d+)/)")))
            port = std::stoi(m[1]);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (port == 0) {
        std::fprintf(stderr, "the host did not start its desk:\n%s\n", ReadAll(dir + "/host.txt").c_str());
        kill(hostPid, SIGKILL);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long long callsBefore = Calls(dir + "/host.db");
    const long rssBefore = RssKb(hostPid);

    std::atomic<bool> done{false};
    std::atomic<long> slowDropped{0}, fastAnswered{0}, fastRefused{0}, fastNone{0};
    std::vector<std::thread> load;
    // The slow ones: a connection each from 127.0.2.1 on, a header line every
    // 3 s, connected again when the desk drops it.
    for (int t = 0; t < 4; ++t) {
        load.emplace_back([&, t] {
            const int each = kSlow / 4;
            std::vector<int> fds(each, -1);
            auto from = [t, each](int i) {
                const int n = t * each + i;
                return "127.0." + std::to_string(2 + n / 250) + "." + std::to_string(1 + n % 250);
            };
            while (!done) {
                for (int i = 0; i < each && !done; ++i) {
                    if (fds[i] < 0) {
                        fds[i] = ConnectFrom(port, from(i));
                        const char start[] = "GET / HTTP/1.1\r\n";
                        if (fds[i] >= 0) send(fds[i], start, sizeof start - 1, MSG_NOSIGNAL);
                    } else if (send(fds[i], "X-Slow: 1\r\n", 11, MSG_NOSIGNAL) <= 0) {
                        close(fds[i]);
                        fds[i] = -1;
                        ++slowDropped;
                    } else {
                        pollfd p{fds[i], POLLIN, 0};
                        if (poll(&p, 1, 0) > 0) {  // answered (408): it is over
                            close(fds[i]);
                            fds[i] = -1;
                            ++slowDropped;
                        }
                    }
                }
                for (int w = 0; w < 30 && !done; ++w) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            for (int fd : fds)
                if (fd >= 0) close(fd);
        });
    }
    // The fast ones: one address each from 127.0.4.1 on.
    for (int c = 0; c < kFast; ++c) {
        load.emplace_back([&, c] {
            const std::string from = "127.0.4." + std::to_string(1 + c);
            const char* paths[] = {"/api/calls", "/", "/calls.csv", "/api/orders"};
            for (int i = 0; !done; ++i) {
                const int status = Ask(port, from, paths[i % 4]);
                if (status == 200)
                    ++fastAnswered;
                else if (status == 0)
                    ++fastNone;
                else
                    ++fastRefused;
            }
        });
    }

    // The clerk, once a second from 127.0.0.1.
    std::vector<double> latencies;
    int clerkFailed = 0;
    long rssMost = 0;
    const auto start = Clock::now();
    for (int s = 0; s < seconds; ++s) {
        const auto at = start + std::chrono::seconds(s + 1);
        std::this_thread::sleep_until(at);
        const auto asked = Clock::now();
        const int status = Ask(port, "127.0.0.1", "/");
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
        if (status != 200) ++clerkFailed;
        rssMost = std::max(rssMost, RssKb(hostPid));
    }
    done = true;
    for (auto& t : load) t.join();
    const long rssEnd = RssKb(hostPid);
    const long long callsAfter = Calls(dir + "/host.db");
    kill(hostPid, SIGTERM);
    waitpid(hostPid, nullptr, 0);

    std::printf("front desk under load for %d s: %d slow connections, %d full-speed clients, a clerk once a second\n",
                seconds, kSlow, kFast);
    std::printf("clerk: %zu requests, %d not answered 200; latency median %.1f ms, p99 %.1f ms, worst %.1f ms\n",
                latencies.size(), clerkFailed, Percentile(latencies, 0.5), Percentile(latencies, 0.99),
                Percentile(latencies, 1.0));
    std::printf("full-speed clients: %ld answered, %ld refused (429, 503), %ld without an answer\n",
                fastAnswered.load(), fastRefused.load(), fastNone.load());
    std::printf("slow connections dropped by the desk and made again: %ld\n", slowDropped.load());
    std::printf("host resident memory: %ld kB before, %ld kB at most, %ld kB at the end\n", rssBefore, rssMost, rssEnd);
    std::printf("calls stored during the run: %lld (%lld before, %lld after)\n", callsAfter - callsBefore, callsBefore,
                callsAfter);
    for (const char* f : {"/host.db", "/host.db-wal", "/host.db-shm", "/host.txt"}) unlink((dir + f).c_str());
    rmdir(dir.c_str());
    return clerkFailed == 0 && callsAfter > callsBefore ? 0 : 1;
}
