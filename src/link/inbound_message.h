// One received report, owned by whoever PollExchange returned it to.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace pbx {

struct InboundMessage {
    char code[2];
    // The real number of payload bytes (a body holds at most 1023 bytes).
    int32_t payloadLength;
    uint8_t* payload;
};

// Releases the payload, then the message; nothing for a null message.
void FreeInboundMessage(Platform& platform, InboundMessage* message);

}  // namespace pbx
