/*
 * Passes single bytes through the host's link callbacks and traces a byte only after its callback
 * returned 0, so failed transfers leave no trace entry.
 */
#include "link/link_bytes.h"

#include "link/trace.h"

namespace pbx {

int32_t WriteTracedByte(const RunContext& run, uint8_t byte) {
    const int32_t result = run.host.WriteBytes(run.host.context, &byte, 1);
    if (result == 0) TraceByte(run, byte, kTraceTx);
    return result;
}

int32_t ReadTracedByte(const RunContext& run, uint8_t& byte) {
    unsigned char read = 0;
    const int32_t result = run.host.ReadByte(run.host.context, &read);
    if (result == 0) {
        byte = read;
        TraceByte(run, byte, kTraceRx);
    }
    return result;
}

}  // namespace pbx
