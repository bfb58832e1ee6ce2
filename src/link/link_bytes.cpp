#include "link/link_bytes.h"

#include "link/trace.h"

namespace pbx {

int32_t WriteTracedByte(const DriverHost& host, uint8_t byte) {
    const int32_t result = host.WriteBytes(host.context, &byte, 1);
    if (result == 0) WriteTrace(host, &byte, 1, kTraceTx);
    return result;
}

int32_t ReadTracedByte(const DriverHost& host, uint8_t& byte) {
    unsigned char read = 0;
    const int32_t result = host.ReadByte(host.context, &read);
    if (result == 0) {
        byte = read;
        WriteTrace(host, &byte, 1, kTraceRx);
    }
    return result;
}

}  // namespace pbx
