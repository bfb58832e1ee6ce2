/*
 * Carries the driver's bytes over one descriptor and remembers its loss for good. Once a read
 * meets end of file or an error, lost_ stays set: later reads only sleep out their time-out and
 * writes fail at once.
 */
#include "link/fd_link.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "link/fd_io.h"

namespace pbxhost {
namespace {
constexpr int kWriteTimeoutMs = 2000;
}

FdLink::FdLink(int fd, std::string description, LinkNotice notice)
    : fd_(fd), description_(std::move(description)), notice_(std::move(notice)) {
    SetNonBlocking(fd_);
}

FdLink::~FdLink() {
    if (fd_ >= 0) close(fd_);
}

// A line that has gone away still waits out the read time-out, so the
// driver keeps its pace instead of spinning.
void FdLink::Lost(int timeoutMs) {
    // The notice and the listener hear of the loss once; later calls come here only for the sleep.
    if (!lost_) {
        const std::string what = description_ + ": the line has gone (end of file or error)";
        if (notice_) notice_(what);
        if (listener_) listener_(false, what);
    }
    lost_ = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs));
}

bool FdLink::ReadByte(uint8_t& byte, int timeoutMs) {
    if (lost_) {
        Lost(timeoutMs);
        return false;
    }
    switch (ReadOneByte(fd_, byte, timeoutMs)) {
        case IoResult::kDone: return true;
        case IoResult::kTimedOut: return false;
        case IoResult::kClosed: Lost(timeoutMs); return false;
    }
    return false;
}

// kWriteTimeoutMs covers the whole call, not each byte.
bool FdLink::Write(const uint8_t* bytes, size_t count) {
    if (lost_) return false;
    return WriteAll(fd_, bytes, count, kWriteTimeoutMs) == IoResult::kDone;
}

}  // namespace pbxhost
