#include "fd_server.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

int ServeFd(int fd, ExchangeModel& model, const std::atomic<bool>& stop) {
    // A short wait keeps timed reports (wake-ups, generated calls) on time.
    constexpr int kWaitMs = 20;
    std::vector<uint8_t> out;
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
        if (ready == 0) continue;
        if (p.revents & POLLIN) {
            uint8_t buffer[256];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got == 0) return 0;
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
                // A pseudo-terminal master reads EIO once the last slave closed.
                return errno == EIO ? 0 : -1;
            }
            const int64_t now = MonotonicMs();
            for (ssize_t i = 0; i < got; ++i) model.OnDriverByte(buffer[i], now);
        } else if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            return (p.revents & POLLNVAL) ? -1 : 0;
        }
    }
    return 0;
}

}  // namespace pbxsim
