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

// What the heap could not give when a message was to be made.
enum class MessageShortage { kNone, kMessage, kPayload };

// A message of the code and a copy of the payload, from the platform's heap;
// null when there was no memory for the message or for its payload (shortage
// says which), and nothing is then left allocated.
InboundMessage* MakeInboundMessage(Platform& platform, uint8_t first, uint8_t second, const uint8_t* payload,
                                   int32_t payloadLength, MessageShortage& shortage);

// Releases the payload, then the message; nothing for a null message.
void FreeInboundMessage(Platform& platform, InboundMessage* message);

}  // namespace pbx
