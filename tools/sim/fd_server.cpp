#include "fd_server.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace pbxsim {
namespace {

int64_t MonotonicMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Writes all of bytes, waiting while the other side is slow.
bool WriteAll(int fd, const uint8_t* bytes, size_t count, const std::atomic<bool>& stop) {
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written > 0) {
            bytes += written;
            count -= static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        if (stop.load()) return true;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 50);
    }
    return true;
}

}  // namespace

int ServeFd(int fd, ExchangeSide& model, const std::atomic<bool>& stop, LineKind kind) {
    // A short wait keeps timed reports (wake-ups, generated calls) on time.
    constexpr int kWaitMs = 20;
    const bool pty = kind == LineKind::kPseudoTerminal;
    // A pseudo-terminal is down until a host has opened it.
    bool lineUp = !pty;
    std::vector<uint8_t> out;
    auto hangUp = [&] {
        if (lineUp) {
            // What the host did not read before it closed is stale for the next one.
            tcflush(fd, TCIOFLUSH);
            model.OnLineDown("pseudo-terminal closed", MonotonicMs());
        }
        lineUp = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs));
    };
    while (!stop.load()) {
        out.clear();
        uint8_t byte;
        while (model.NextByteForDriver(byte, MonotonicMs())) out.push_back(byte);
        if (!out.empty() && !WriteAll(fd, out.data(), out.size(), stop)) return -1;

        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kWaitMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (ready == 0) {
            lineUp = true;
            continue;
        }
        if (p.revents & POLLIN) {
            uint8_t buffer[256];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got == 0) {
                model.OnLineDown("connection closed", MonotonicMs());
                return 0;
            }
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
                // A pseudo-terminal master reads EIO once the last slave closed.
                if (errno != EIO) return -1;
                if (pty) {
                    hangUp();
                    continue;
                }
                model.OnLineDown("line hung up", MonotonicMs());
                return 0;
            }
            lineUp = true;
            const int64_t now = MonotonicMs();
            for (ssize_t i = 0; i < got; ++i) model.OnDriverByte(buffer[i], now);
        } else if (p.revents & POLLNVAL) {
            return -1;
        } else if (p.revents & (POLLHUP | POLLERR)) {
            if (pty) {
                hangUp();
                continue;
            }
            model.OnLineDown("connection closed", MonotonicMs());
            return 0;
        }
    }
    return 0;
}

}  // namespace pbxsim
