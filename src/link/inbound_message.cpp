#include "link/inbound_message.h"

namespace pbx {

void FreeInboundMessage(Platform& platform, InboundMessage* message) {
    if (message == nullptr) return;
    platform.Release(message->payload);
    platform.Release(message);
}

}  // namespace pbx
