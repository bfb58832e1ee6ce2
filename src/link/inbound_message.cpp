#include "link/inbound_message.h"

#include "platform/platform.h"

namespace pbx {

void FreeInboundMessage(InboundMessage* message) {
    if (message == nullptr) return;
    Platform& platform = CurrentPlatform();
    platform.Release(message->payload);
    platform.Release(message);
}

}  // namespace pbx
