/*
 * Moves bytes through a non-blocking descriptor under one time limit per call. ReadOneByte and
 * WriteAll try the system call first and wait in poll() when it makes no progress, so data that is
 * ready costs no wait. The deadline is a steady-clock point fixed on entry, so retries and signals
 * do not lengthen it.
 */
#include "link/fd_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace pbxhost {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll() takes a negative time-out as "wait for ever".
int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// poll() until the descriptor is ready or the deadline passes; EINTR resumes.
int WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        struct pollfd p{fd, events, 0};
        const int n = poll(&p, 1, RemainingMs(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n;
        return p.revents;
    }
}

ssize_t WriteSome(int fd, const uint8_t* bytes, size_t count) {
    struct stat info {};
    // Sockets must not raise SIGPIPE when the peer has gone.
    if (fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode)) return send(fd, bytes, count, MSG_NOSIGNAL);
    return write(fd, bytes, count);
}

}  // namespace

bool SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// A time-out of 0 or less still tries one read, so it works as a plain check for a waiting byte.
IoResult ReadOneByte(int fd, uint8_t& byte, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    // A terminal in raw mode reads nothing, not end of file, while idle.
    const bool terminal = isatty(fd) == 1;
    for (;;) {
        const ssize_t n = read(fd, &byte, 1);
        if (n == 1) return IoResult::kDone;
        if (n == 0 && !terminal) return IoResult::kClosed;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return IoResult::kClosed;
        // A terminal that polls ready yet keeps reading nothing would loop past the deadline
        // without this check.
        if (n == 0 && Clock::now() >= deadline) return IoResult::kTimedOut;
        const int ready = WaitFor(fd, POLLIN, deadline);
        if (ready < 0) return IoResult::kClosed;
        if (ready == 0) return IoResult::kTimedOut;
        // POLLHUP and POLLERR go back to read(), which hands out bytes still buffered before it
        // reports the end.
        if ((ready & (POLLIN | POLLHUP | POLLERR)) == 0) return IoResult::kClosed;
        // For a terminal a read of nothing counts as idle, so a hang-up with no input left has to
        // be caught here.
        if (terminal && (ready & POLLIN) == 0) return IoResult::kClosed;  // hung up
    }
}

IoResult WriteAll(int fd, const uint8_t* bytes, size_t count, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (count > 0) {
        const ssize_t n = WriteSome(fd, bytes, count);
        if (n > 0) {
            // A short write moves on and goes round again: of 10 bytes with 4 taken, 6 remain. A
            // time-out can therefore come after part of the bytes has gone.
            bytes += n;
            count -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return IoResult::kClosed;
        const int ready = WaitFor(fd, POLLOUT, deadline);
        if (ready < 0 || (ready & (POLLERR | POLLNVAL))) return IoResult::kClosed;
        if (ready == 0) return IoResult::kTimedOut;
    }
    return IoResult::kDone;
}

}  // namespace pbxhost
