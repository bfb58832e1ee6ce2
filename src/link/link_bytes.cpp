#include "link/link_bytes.h"

#include "link/trace.h"

namespace pbx {

int32_t WriteTracedByte(const RunContext& run, uint8_t byte) {
    const int32_t result = run.host.WriteBytes(run.host.context, &byte, 1);
    if (result == 0) WriteTrace(run, &byte, 1, kTraceTx);
    return result;
}

int32_t ReadTracedByte(const RunContext& run, uint8_t& byte) {
    unsigned char read = 0;
    const int32_t result = run.host.ReadByte(run.host.context, &read);
    if (result == 0) {
        byte = read;
        WriteTrace(run, &byte, 1, kTraceRx);
    }
    return result;
}

}  // namespace pbx
