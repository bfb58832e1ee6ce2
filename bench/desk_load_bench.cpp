// pbxlink_desk_load_bench: the front desk under load, as a station meets it.
// The host runs as a process with its simulator charging calls and the desk
// on loopback; for the run's length a clerk asks for the page once a second
// while 200 slow connections send a header line every few seconds, 50
// clients ask as fast as they can and 50 send requests a strict reader
// refuses (a bare LF in a header or the request line, a lower-case method,
// a header line or address of 12 kB), each from an address of its own
// (127.x.y.z). It prints the clerk's latency (median, p99, worst), the host's
// resident memory (most and at the end), its threads, what the others got,
// and the calls stored during the run: proof that charging went on.
// Loopback only; the count of connections is fixed and the run is at most
// ten minutes.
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
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "desk_client.h"

using namespace pbxbench;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSlow = 200;
constexpr int kFast = 50;
constexpr int kBad = 50;

// What the bad clients send, in turn.
std::vector<std::string> BadRequests() {
    const std::string host = "Host: 127.0.0.1\r\n";
    return {
        "GET / HTTP/1.1\r\n" + host + "Foo: x\nX-Pbxlink-Peer: 10.9.9.9\r\n\r\n",
        "get / HTTP/1.1\r\n" + host + "\r\n",
        "GET / HTTP/1.1\r\n" + host + "X-Long: " + std::string(12 * 1024, 'a') + "\r\n\r\n",
        "GET /?" + std::string(12 * 1024, 'a') + " HTTP/1.1\r\n" + host + "\r\n",
        "GET /\n HTTP/1.1\r\n" + host + "\r\n",
    };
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
    pid_t hostPid = -1;
    const int port = StartDesk(host, dir, hostPid);
    if (port == 0) {
        std::fprintf(stderr, "the host did not start its desk:\n%s\n", ReadAll(dir + "/host.txt").c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long long callsBefore = StoredCalls(dir + "/host.db");
    const long rssBefore = RssKb(hostPid);
    const long threadsBefore = Threads(hostPid);

    std::atomic<bool> done{false};
    std::atomic<long> slowDropped{0}, fastAnswered{0}, fastRefused{0}, fastNone{0};
    std::atomic<long> bad400{0}, badOther{0}, badClosed{0}, badSlow{0};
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

    // The bad ones: one address each from 127.0.6.1 on, a request each time
    // the last was answered or closed.
    const std::vector<std::string> bad = BadRequests();
    for (int c = 0; c < kBad; ++c) {
        load.emplace_back([&, c] {
            const std::string from = "127.0.6." + std::to_string(1 + c);
            for (int i = c; !done; ++i) {
                const auto asked = Clock::now();
                const std::string answer = Exchange(port, from, bad[i % bad.size()], 10);
                if (Clock::now() - asked > std::chrono::seconds(1)) ++badSlow;
                if (answer.rfind("HTTP/1.1 400", 0) == 0) ++bad400;
                else if (answer.empty()) ++badClosed;
                else ++badOther;
            }
        });
    }

    // The clerk, once a second from 127.0.0.1.
    std::vector<double> latencies;
    int clerkFailed = 0;
    std::map<int, int> clerkGot;  // what came instead of a 200 (0: nothing in 10 s)
    long rssMost = 0, threadsMost = 0;
    const auto start = Clock::now();
    for (int s = 0; s < seconds; ++s) {
        const auto at = start + std::chrono::seconds(s + 1);
        std::this_thread::sleep_until(at);
        const auto asked = Clock::now();
        const int status = Ask(port, "127.0.0.1", "/");
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
        if (status != 200) {
            ++clerkFailed;
            ++clerkGot[status];
        }
        rssMost = std::max(rssMost, RssKb(hostPid));
        threadsMost = std::max(threadsMost, Threads(hostPid));
    }
    done = true;
    for (auto& t : load) t.join();
    const long rssEnd = RssKb(hostPid);
    const long threadsEnd = Threads(hostPid);
    const long long callsAfter = StoredCalls(dir + "/host.db");
    kill(hostPid, SIGTERM);
    waitpid(hostPid, nullptr, 0);

    std::printf("front desk under load for %d s: %d slow connections, %d full-speed clients, %d bad clients, a clerk "
                "once a second\n",
                seconds, kSlow, kFast, kBad);
    std::printf("clerk: %zu requests, %d not answered 200; latency median %.1f ms, p99 %.1f ms, worst %.1f ms\n",
                latencies.size(), clerkFailed, Percentile(latencies, 0.5), Percentile(latencies, 0.99),
                Percentile(latencies, 1.0));
    for (const auto& [status, times] : clerkGot) std::printf("  the clerk got %d %d times\n", status, times);
    std::printf("full-speed clients: %ld answered, %ld refused (429, 503), %ld without an answer\n",
                fastAnswered.load(), fastRefused.load(), fastNone.load());
    std::printf("bad clients: %ld answered 400, %ld answered otherwise, %ld closed without an answer; %ld took over 1 s\n",
                bad400.load(), badOther.load(), badClosed.load(), badSlow.load());
    std::printf("host threads: %ld before, %ld at most, %ld at the end\n", threadsBefore, threadsMost, threadsEnd);
    std::printf("slow connections dropped by the desk and made again: %ld\n", slowDropped.load());
    std::printf("host resident memory: %ld kB before, %ld kB at most, %ld kB at the end\n", rssBefore, rssMost, rssEnd);
    std::printf("calls stored during the run: %lld (%lld before, %lld after)\n", callsAfter - callsBefore, callsBefore,
                callsAfter);
    for (const char* f : {"/host.db", "/host.db-wal", "/host.db-shm", "/host.txt"}) unlink((dir + f).c_str());
    rmdir(dir.c_str());
    return clerkFailed == 0 && callsAfter > callsBefore ? 0 : 1;
}
