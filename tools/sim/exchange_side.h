// The exchange's side of the link as the real-time pump sees it: bytes from
// the driver in, bytes for the driver out, the line going down, and the
// ledger at the end. The simulated exchange and the replay of a trace are two.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace pbxsim {

class ExchangeSide {
public:
    virtual ~ExchangeSide() = default;

    // A byte the driver wrote.
    virtual void OnDriverByte(uint8_t byte, int64_t nowMs) = 0;
    // A byte for the driver to read now; false: none (the driver's read times out).
    virtual bool NextByteForDriver(uint8_t& byte, int64_t nowMs) = 0;
    // The line went down (a TCP connection closed, a pseudo-terminal hung
    // up): whatever was in progress ends.
    virtual void OnLineDown(const std::string& why, int64_t nowMs) = 0;
    // The printed ledger.
    virtual std::string Summary() const = 0;

    // One readable line for every byte exchange of note.
    std::function<void(const std::string&)> onAccount;
};

}  // namespace pbxsim
