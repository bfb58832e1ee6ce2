/*
 * Turns text lines into queued commands by two routes that meet in FeedLine, which parses a line,
 * stores the order and reports the outcome. FeedFile reads a file to its end in the caller's
 * thread, while LineFeeder collects bytes from a descriptor on a thread of its own. A bad line is
 * counted and reported, and the lines after it are still taken. LineFeeder holds the Store and
 * Console by reference, so both must outlive it.
 */
#include "station/order_feed.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "common/order_text.h"

namespace pbxhost {
namespace {
// A line longer than this is no command: it is refused, not kept growing.
constexpr size_t kLongestLine = 512;
}

void FeedLine(const std::string& line, const std::string& where, Store& store, Console& console, FeedCounts& counts) {
    HostOrder command;
    std::string message;
    switch (ParseOrderLine(line, command, message)) {
        case ParseResult::kSkip: return;
        case ParseResult::kBad:
            ++counts.bad;
            console.Problem("commands: " + where + ": " + message + "; line ignored");
            return;
        case ParseResult::kOrder: break;
    }
    int64_t id = 0;
    std::string error;
    if (!store.QueueCommand(command, id, error)) {
        ++counts.bad;
        console.Problem("commands: " + where + ": cannot queue '" + Describe(command) + "': " + error);
        return;
    }
    ++counts.queued;
    console.Line("host: command " + std::to_string(id) + " (" + Describe(command) + ") queued");
}

bool FeedFile(const std::string& path, Store& store, Console& console, FeedCounts& counts) {
    std::ifstream in(path);
    if (!in) {
        console.Problem("commands: cannot read " + path + ": " + std::strerror(errno));
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.size() > kLongestLine) {
            ++counts.bad;
            console.Problem("commands: " + path + ":" + std::to_string(number) + ": line too long; line ignored");
            continue;
        }
        FeedLine(line, path + ":" + std::to_string(number), store, console, counts);
    }
    return true;
}

LineFeeder::LineFeeder(int fd, std::string name, Store& store, Console& console)
    : fd_(fd), name_(std::move(name)), store_(store), console_(console) {
    // Should the pipe fail, both ends are -1 and Loop falls back to a timed poll, so a stop is
    // then noticed within about 200 ms of waiting.
    if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    // Started last, because Loop reads wake_ as soon as it runs.
    thread_ = std::thread([this] { Loop(); });
}

LineFeeder::~LineFeeder() {
    // The join comes before the closing: the thread may still be polling wake_[0]. fd_ stays open,
    // it is the caller's.
    Stop();
    for (int fd : wake_)
        if (fd >= 0) close(fd);
}

void LineFeeder::Stop() {
    stop_ = true;
    if (wake_[1] >= 0) {
        const char byte = 1;
        (void)!write(wake_[1], &byte, 1);
    }
    // A second Stop, such as the destructor's after an explicit one, finds nothing left to join.
    if (thread_.joinable()) thread_.join();
}

void LineFeeder::Loop() {
    std::string pending;
    bool tooLong = false;
    int number = 0;
    char buffer[256];
    while (!stop_) {
        struct pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // Without the stop pipe, look at the stop now and then.
        const int ready = poll(p, wake_[0] >= 0 ? 2 : 1, wake_[0] >= 0 ? -1 : 200);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return;
        // Loop never reads the stop byte, so the pipe stays readable and the wake-up cannot be
        // lost. With one descriptor polled, p[1].revents keeps its initial 0.
        if (ready == 0 || p[1].revents != 0) continue;
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        const bool ended = n <= 0;
        if (!ended) pending.append(buffer, static_cast<size_t>(n));
        if (ended && !pending.empty()) pending += '\n';  // a last line without its newline
        size_t newline;
        while ((newline = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            ++number;
            const std::string where = name_ + ":" + std::to_string(number);
            if (tooLong || line.size() > kLongestLine) {
                tooLong = false;
                console_.Problem("commands: " + where + ": line too long; line ignored");
                continue;
            }
            FeedLine(line, where, store_, console_, counts_);
        }
        // What is left here is a line still without its newline. If 800 bytes arrive as 256, 256
        // and 256, the 768 held are dropped and tooLong is set; the last 32 are then refused at
        // the newline, though they would fit by themselves.
        if (pending.size() > kLongestLine) {
            pending.clear();
            tooLong = true;
        }
        if (ended) return;
    }
}

}  // namespace pbxhost
