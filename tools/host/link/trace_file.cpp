#include "link/trace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "protocol/control_bytes.h"

namespace pbxhost {
namespace {

// Two seconds or more on the clock since the last byte start a new line.
constexpr time_t kNewLineAfter = 2;

}  // namespace

TraceFile::TraceFile(std::string directory, std::function<void(const std::string&)> problem, Clock clock)
    : directory_(std::move(directory)),
      problem_(std::move(problem)),
      clock_(clock ? std::move(clock) : Clock([] { return time(nullptr); })),
      lastAt_(clock_()) {}

TraceFile::~TraceFile() {
    if (fd_ >= 0) close(fd_);
}

std::string TraceFile::DayFileName(time_t at) {
    struct tm local {};
    localtime_r(&at, &local);
    char name[32];
    std::strftime(name, sizeof name, "PKT_%Y%m%d.TXT", &local);
    return name;
}

bool TraceFile::Open(time_t at) {
    const std::string name = DayFileName(at);
    if (fd_ >= 0 && name == openName_) return true;
    if (fd_ >= 0) close(fd_);
    openName_ = name;
    // The trace holds the numbers the guests dialled.
    fd_ = open((directory_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    if (fd_ < 0 && !failing_) {
        problem_("host: the trace cannot be written: " + directory_ + "/" + name + ": " + std::strerror(errno));
        failing_ = true;
    }
    return fd_ >= 0;
}

void TraceFile::Put(const uint8_t* bytes, size_t count, bool received, time_t at) {
    std::string text;
    // A run's first byte starts a line of its own, whatever the file ends with.
    if (!begun_ || received != lastReceived_ || at - lastAt_ >= kNewLineAfter) {
        struct tm local {};
        localtime_r(&at, &local);
        char header[32];
        std::strftime(header, sizeof header, received ? "\r\n%H:%M:%S RX: " : "\r\n%H:%M:%S TX: ", &local);
        text = header;
    }
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] >= 0x20 && bytes[i] <= 0x7E) {
            text += static_cast<char>(bytes[i]);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%02X>", bytes[i]);
            text += hex;
        }
    }
    begun_ = true;
    lastReceived_ = received;
    lastAt_ = at;
    if (!Open(at)) return;
    if (write(fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
        failing_ = false;
    } else if (!failing_) {
        problem_("host: the trace cannot be written: " + directory_ + "/" + openName_ + ": " + std::strerror(errno));
        failing_ = true;
    }
}

void TraceFile::Sent(const uint8_t* bytes, size_t count) {
    const time_t now = clock_();
    // A poll that got no answer leaves nothing, as in the driver's trace.
    pollHeld_ = false;
    if (count == 1 && bytes[0] == pbxproto::kPoll) {
        pollHeld_ = true;
        pollAt_ = now;
        return;
    }
    Put(bytes, count, false, now);
}

void TraceFile::Received(uint8_t byte) {
    const time_t now = clock_();
    if (pollHeld_) {
        pollHeld_ = false;
        if (byte == pbxproto::kPoll) return;  // nothing to report
        Put(&pbxproto::kPoll, 1, false, pollAt_);
    }
    Put(&byte, 1, true, now);
}

}  // namespace pbxhost
