/*
 * Makes and frees the heap copy of a received report as two blocks from the platform, the struct
 * first and then its payload. The copy lets a report outlive the stack buffer it was received
 * into.
 */
#include "link/inbound_message.h"

#include <cstring>

namespace pbx {

InboundMessage* MakeInboundMessage(Platform& platform, uint8_t first, uint8_t second, const uint8_t* payload,
                                   int32_t payloadLength, MessageShortage& shortage) {
    auto* message = static_cast<InboundMessage*>(platform.Allocate(sizeof(InboundMessage)));
    if (message == nullptr) {
        shortage = MessageShortage::kMessage;
        return nullptr;
    }
    message->code[0] = static_cast<char>(first);
    message->code[1] = static_cast<char>(second);
    message->payloadLength = payloadLength;
    // The length must not be negative, as the cast would turn it into a huge size; CheckAndKeep
    // passes at least 17.
    message->payload = static_cast<uint8_t*>(platform.Allocate(static_cast<size_t>(payloadLength)));
    if (message->payload == nullptr) {
        platform.Release(message);
        shortage = MessageShortage::kPayload;
        return nullptr;
    }
    std::memcpy(message->payload, payload, static_cast<size_t>(payloadLength));
    shortage = MessageShortage::kNone;
    return message;
}

void FreeInboundMessage(Platform& platform, InboundMessage* message) {
    if (message == nullptr) return;
    platform.Release(message->payload);
    platform.Release(message);
}

}  // namespace pbx
