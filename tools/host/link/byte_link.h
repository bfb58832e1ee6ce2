// The wire to the exchange as the host's ReadByte and WriteBytes see it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace pbxhost {

// What a link tells the operator about itself (connected, lost, retrying).
using LinkNotice = std::function<void(const std::string&)>;
// A connection made (true) or lost (false), with the link's own words.
using ConnectionListener = std::function<void(bool up, const std::string& detail)>;

class ByteLink {
public:
    virtual ~ByteLink() = default;
    // True with a byte; false when none came within timeoutMs or the link is down.
    virtual bool ReadByte(uint8_t& byte, int timeoutMs) = 0;
    // True when every byte was handed to the line.
    virtual bool Write(const uint8_t* bytes, size_t count) = 0;
    virtual std::string Describe() const = 0;
    // Links that can lose their connection tell of it; the others ignore it.
    virtual void SetConnectionListener(ConnectionListener listener) { (void)listener; }
    // Links that make their connection again after a loss (TCP): waits up to
    // most for it, trying on the link's own schedule; true once connected.
    virtual bool CanReconnect() const { return false; }
    virtual bool AwaitConnection(std::chrono::milliseconds most) {
        (void)most;
        return true;
    }
};

}  // namespace pbxhost
