/*
 * Keeps a client connection to a TCP server and makes it again after a loss. Reads, writes and
 * AwaitConnection go through ConnectIfDue, which tries only once nextTry_ has come; Connect itself
 * does not look at that time. A failed try or a lost connection ends in Failed, which sets the
 * next time and lengthens the delay, and a success sets the delay back. fd_ is -1 while the link
 * is down. Nothing here takes a lock, so calls must not overlap.
 */
#include "link/tcp_link.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "common/host_port.h"
#include "link/fd_io.h"

namespace pbxhost {
namespace {

constexpr int kWriteTimeoutMs = 2000;

int MsUntil(std::chrono::steady_clock::time_point when) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(when - std::chrono::steady_clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

void SleepUntil(std::chrono::steady_clock::time_point when) { std::this_thread::sleep_until(when); }

// Connects one socket, waiting at most timeoutMs; -1 with errno set on failure.
int ConnectOne(const struct addrinfo& address, int timeoutMs) {
    // Non-blocking from the start, so that the wait for the connection is poll()'s and can be
    // limited. The flag stays on, as ReadOneByte and WriteAll rely on it.
    const int fd = socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
    if (fd < 0) return -1;
    if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            // close() may change errno, which the caller turns into its message.
            const int saved = errno;
            close(fd);
            errno = saved;
            return -1;
        }
        struct pollfd p{fd, POLLOUT, 0};
        int ready;
        do {
            ready = poll(&p, 1, timeoutMs);
        } while (ready < 0 && errno == EINTR);
        // A ready socket may also be a refused one; SO_ERROR tells which, with ECONNREFUSED for
        // instance.
        int failure = 0;
        socklen_t size = sizeof failure;
        if (ready == 0) failure = ETIMEDOUT;
        else if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0) failure = errno;
        if (failure != 0) {
            close(fd);
            errno = failure;
            return -1;
        }
    }
    const int on = 1;
    // One byte per write: do not hold bytes back to fill segments.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Lets the system find a peer that vanished without closing, which silence on the line would
    // not show.
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    return fd;
}

}  // namespace

bool ParseTcpAddress(const std::string& text, TcpSettings& settings, std::string& error) {
    std::string host, port;
    if (!SplitHostPort(text, host, port)) {
        const bool bracketed = !text.empty() && text[0] == '[';
        error = std::string(bracketed ? "expected [ADDRESS]:PORT" : "expected HOST:PORT") + ", not '" + text + "'";
        return false;
    }
    if (host.empty() || PortNumber(port) < 1) {
        error = "expected HOST:PORT with a port from 1 to 65535, not '" + text + "'";
        return false;
    }
    // Written only when both parts are good, so a bad address leaves the settings as they were.
    settings.host = host;
    settings.port = port;
    return true;
}

TcpLink::TcpLink(TcpSettings settings, LinkNotice notice)
    : settings_(std::move(settings)),
      notice_(std::move(notice)),
      nextDelayMs_(settings_.firstRetryMs),
      nextTry_(Clock::now()) {}

TcpLink::~TcpLink() {
    if (fd_ >= 0) close(fd_);
}

std::string TcpLink::Describe() const { return "tcp " + settings_.host + ":" + settings_.port; }

// Tries the addresses in the order found until one connects. The time-out is for each address: two
// silent ones at 3000 ms take six seconds, besides the lookup. On failure why tells of the last
// address tried.
bool TcpLink::TryConnect(int timeoutMs, std::string& why) {
    struct addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* found = nullptr;
    const int lookup = getaddrinfo(settings_.host.c_str(), settings_.port.c_str(), &hints, &found);
    if (lookup != 0) {
        why = gai_strerror(lookup);
        return false;
    }
    why = "no address";
    for (struct addrinfo* a = found; a != nullptr; a = a->ai_next) {
        const int fd = ConnectOne(*a, timeoutMs);
        if (fd >= 0) {
            fd_ = fd;
            break;
        }
        why = std::strerror(errno);
    }
    freeaddrinfo(found);
    return fd_ >= 0;
}

bool TcpLink::Connect() {
    std::string why;
    if (TryConnect(settings_.connectTimeoutMs, why)) {
        // The first connection does not count as a reconnect.
        if (everConnected_) ++reconnects_;
        everConnected_ = true;
        nextDelayMs_ = settings_.firstRetryMs;
        toldDelayMs_ = -1;
        if (notice_) notice_(Describe() + ": connected");
        if (listener_) listener_(true, Describe() + ": connected");
        return true;
    }
    Failed("cannot connect: " + why);
    return false;
}

// With the default delays the first failure announces 500 ms and the second 1000 ms. The delay
// then stays at 1000, so further notices wait until a minute has passed since the last one.
void TcpLink::Failed(const std::string& why) {
    const auto now = Clock::now();
    if (notice_ && (nextDelayMs_ != toldDelayMs_ || now - toldAt_ >= std::chrono::minutes(1))) {
        notice_(Describe() + ": " + why + "; next try in " + std::to_string(nextDelayMs_) + " ms");
        toldDelayMs_ = nextDelayMs_;
        toldAt_ = now;
    }
    // The listener is not held back like the notice: it hears of each failed try.
    if (listener_) listener_(false, Describe() + ": " + why);
    nextTry_ = now + std::chrono::milliseconds(nextDelayMs_);
    nextDelayMs_ = std::min(settings_.longestRetryMs, nextDelayMs_ * 2);
}

// Needs an open connection. Clearing toldDelayMs_ makes sure the loss is told, even within a
// minute of an earlier notice.
void TcpLink::Drop(const std::string& why) {
    close(fd_);
    fd_ = -1;
    nextDelayMs_ = settings_.firstRetryMs;
    toldDelayMs_ = -1;
    Failed(why);
}

bool TcpLink::AwaitConnection(std::chrono::milliseconds most) {
    if (fd_ >= 0) return true;
    // Sleeps to the nearer of the two times: with most at 200 ms and the next try 500 ms away, it
    // returns false after 200 ms without trying.
    SleepUntil(std::min(Clock::now() + most, nextTry_));
    return ConnectIfDue();
}

bool TcpLink::ConnectIfDue() {
    if (fd_ >= 0) return true;
    if (Clock::now() < nextTry_) return false;
    return Connect();
}

bool TcpLink::ReadByte(uint8_t& byte, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    if (!ConnectIfDue()) {
        // Down: the read still takes its time-out, and the next try may fall
        // inside it.
        const auto wake = std::min(deadline, nextTry_);
        SleepUntil(wake);
        // For a read of 1000 ms with the next try due in 400, it sleeps 400 and tries; if that
        // fails, it sleeps until the 1000 are up.
        if (wake == deadline || !ConnectIfDue()) {
            SleepUntil(deadline);
            return false;
        }
    }
    // Only the time left goes to the read, as waiting and connecting have used up some of it.
    switch (ReadOneByte(fd_, byte, MsUntil(deadline))) {
        case IoResult::kDone: return true;
        case IoResult::kTimedOut: return false;
        case IoResult::kClosed:
            Drop("connection lost");
            // Waits out the rest, so that a lost connection does not make the driver spin.
            SleepUntil(deadline);
            return false;
    }
    return false;
}

bool TcpLink::Write(const uint8_t* bytes, size_t count) {
    // The driver writes before it reads (its poll), so a write may be the
    // first to find the back-off over.
    if (!ConnectIfDue()) return false;
    switch (WriteAll(fd_, bytes, count, kWriteTimeoutMs)) {
        case IoResult::kDone: return true;
        // A server that has not taken all bytes in time counts as lost, and the connection is made
        // anew.
        case IoResult::kTimedOut: Drop("the server takes no bytes"); return false;
        case IoResult::kClosed: Drop("connection lost"); return false;
    }
    return false;
}

}  // namespace pbxhost
