#include "link/poll.h"

namespace pbx {

// Placeholder until the link lands: the exchange always answers, with nothing.
InboundMessage* PollExchange(const DriverHost&, int32_t& result) {
    result = kPollAnswered;
    return nullptr;
}

}  // namespace pbx
