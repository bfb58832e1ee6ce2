// One byte to or from the exchange, traced when it went through.
#pragma once

#include <cstdint>

#include "common/run_context.h"
#include "link/trace.h"

namespace pbx {

// Control bytes of the link.
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kEnq = 0x05;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;

// What the host's link callbacks answer besides 0.
constexpr int32_t kHostStop = -99;

// Inline: a report's bytes are read in a loop, one call of the host each.

// WriteBytes of the one byte; traced (TX) when it returns 0. Returns the
// callback's result.
inline int32_t WriteTracedByte(const RunContext& run, uint8_t byte) {
    const int32_t result = run.host.WriteBytes(run.host.context, &byte, 1);
    if (result == 0) TraceByte(run, byte, kTraceTx);
    return result;
}

// ReadByte into byte; traced (RX) when it returns 0. Returns the callback's result.
inline int32_t ReadTracedByte(const RunContext& run, uint8_t& byte) {
    unsigned char read = 0;
    const int32_t result = run.host.ReadByte(run.host.context, &read);
    if (result == 0) {
        byte = read;
        TraceByte(run, byte, kTraceRx);
    }
    return result;
}

}  // namespace pbx
