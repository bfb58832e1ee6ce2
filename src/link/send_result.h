// What sending to the exchange came to.
#pragma once

#include <cstdint>

namespace pbx {

enum SendResult : int32_t {
    kSendStop = -1,          // the host wants the driver to stop
    kSendWritten = 0,        // a lone ACK or NAK went out
    kSendNoAck = 2,          // no answer, or not ACK
    kSendWriteFailed = 3,    // a byte could not be written
    kSendAcknowledged = 4,   // the exchange took the frame
};

}  // namespace pbx
