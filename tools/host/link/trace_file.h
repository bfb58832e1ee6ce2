// The link's trace written by the host, in the driver's day-file format
// (PKT_YYYYMMDD.TXT, read by pbxlink-trace), from the bytes as they really
// pass: a held-back ACK shows when it went on the wire. As in the driver's
// own trace, a poll answered "nothing to report", or not at all, leaves
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace pbxhost {

class TraceFile {
public:
    using Clock = std::function<time_t()>;
    // problem hears once of a file that cannot be written, and again after
    // one could be written since.
    TraceFile(std::string directory, std::function<void(const std::string&)> problem, Clock clock = nullptr);
    ~TraceFile();
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    void Sent(const uint8_t* bytes, size_t count);
    void Received(uint8_t byte);

    // "PKT_YYYYMMDD.TXT" of the local day of at.
    static std::string DayFileName(time_t at);

private:
    void Put(const uint8_t* bytes, size_t count, bool received, time_t at);
    bool Open(time_t at);

    std::string directory_;
    std::function<void(const std::string&)> problem_;
    Clock clock_;
    int fd_ = -1;
    std::string openName_;
    bool begun_ = false;
    bool lastReceived_ = false;
    time_t lastAt_;
    bool pollHeld_ = false;  // a lone poll byte waits for its answer
    time_t pollAt_ = 0;
    bool failing_ = false;
};

}  // namespace pbxhost
