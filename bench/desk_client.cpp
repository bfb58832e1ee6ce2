/*
 * Talks to a desk on loopback over plain sockets and measures the host behind it through /proc and
 * its SQLite file. StartDesk launches the host and finds the port and pid the other functions work
 * with; Ask wraps Exchange, which gets its socket from ConnectFrom. No state is kept between
 * calls: what a call opens it also closes, except ConnectFrom's descriptor, which passes to the
 * caller.
 */
#include "desk_client.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "child_process.h"

namespace pbxbench {
namespace {

using Clock = std::chrono::steady_clock;

// Matches `name` as a prefix, so it must include the colon. atol skips the blanks and stops at the
// unit: "VmRSS:   5120 kB" gives 5120. A process that is gone, or a field not found, gives 0.
long StatusField(pid_t pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const size_t length = std::char_traits<char>::length(name);
    while (std::getline(in, line))
        if (line.compare(0, length, name) == 0) return std::atol(line.c_str() + length);
    return 0;
}

}  // namespace

int ConnectFrom(int port, const std::string& from) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{}, to{};
    // The source port stays 0 from the zeroed struct, so the kernel picks a free one.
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

std::string Exchange(int port, const std::string& from, const std::string& request, int seconds) {
    const int fd = ConnectFrom(port, from);
    if (fd < 0) return "";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[65536];
    // One deadline covers the whole answer, so a desk that trickles bytes cannot stretch the wait;
    // what came before it is still returned.
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return answer;
}

// "Connection: close" matters: Exchange reads until the desk closes, so a connection kept alive
// would cost the full ten seconds. The status starts after the nine characters of "HTTP/1.1 ".
int Ask(int port, const std::string& from, const std::string& path) {
    const std::string answer =
        Exchange(port, from, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                 "\r\nConnection: close\r\n\r\n");
    if (answer.rfind("HTTP/1.1 ", 0) != 0) return 0;
    return std::atoi(answer.c_str() + 9);
}

long RssKb(pid_t pid) { return StatusField(pid, "VmRSS:"); }
long Threads(pid_t pid) { return StatusField(pid, "Threads:"); }

long Descriptors(pid_t pid) {
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (dir == nullptr) return 0;
    long n = 0;
    while (readdir(dir) != nullptr) ++n;
    closedir(dir);
    // Takes off the entries "." and "..".
    return n - 2;
}

double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may hold spaces or a ')' itself, so fields are
    // counted from the last one.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // The text now starts at field 3, the state; fields 14 and 15 are user and system time in
    // clock ticks. At 100 ticks a second, 120 and 30 make 1.5 s.
    for (int i = 3; fields >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::atof(field.c_str());
        if (i == 15) break;
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long long StoredCalls(const std::string& database) {
    sqlite3* db = nullptr;
    // Stays -1 when the count fails, which keeps that apart from an empty table.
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
    // Nearest rank: of 30 sorted values, p 0.99 gives 0.99 * 29 + 0.5 = 29.21, so index 29, the
    // worst.
    const size_t at = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[at];
}

int StartDesk(const std::string& host, const std::string& dir, pid_t& pid) {
    pid = Spawn({host, "--simulate", "--sim-call-every", "500", "--sim-calls", "0", "--database", dir + "/host.db",
                 "--commands", "/dev/null", "--http", "127.0.0.1:0"},
                dir + "/host.txt");
    // The system chose the port, so it is read from the host's own output, for about 15 s (300
    // tries, 50 ms apart).
    for (int i = 0; i < 300; ++i) {
        std::smatch m;
        const std::string out = ReadAll(dir + "/host.txt");
        if (std::regex_search(out, m, std::regex(R"(front desk at http://127\.0\.0\.1:(\d+)/)")))
            return std::stoi(m[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    return 0;
}

}  // namespace pbxbench
