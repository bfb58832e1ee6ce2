#include "link/traced_link.h"

namespace pbxhost {

bool TracedLink::ReadByte(uint8_t& byte, int timeoutMs) {
    if (!inner_.ReadByte(byte, timeoutMs)) return false;
    trace_.Received(byte);
    return true;
}

bool TracedLink::Write(const uint8_t* bytes, size_t count) {
    // A write that failed may have sent some of them: none is claimed.
    if (!inner_.Write(bytes, count)) return false;
    trace_.Sent(bytes, count);
    return true;
}

}  // namespace pbxhost
