/*
 * Puts an order into the store's queue, either from a text line, which is parsed first, or from an
 * order already parsed. The text form ends in the other, so both store an order the same way.
 */
#include "station/order_queue.h"

#include "common/order_text.h"

namespace pbxhost {

OrderResult QueueOrder(Store& store, const std::string& line, int64_t& id, std::string& message) {
    HostOrder command;
    switch (ParseOrderLine(line, command, message)) {
        case ParseResult::kOrder: break;
        // A line the parser skips holds nothing to queue.
        case ParseResult::kSkip: message = "no order given"; return OrderResult::kBad;
        case ParseResult::kBad: return OrderResult::kBad;
    }
    return QueueOrder(store, command, id, message);
}

OrderResult QueueOrder(Store& store, const HostOrder& order, int64_t& id, std::string& message) {
    return store.QueueCommand(order, id, message) ? OrderResult::kQueued : OrderResult::kFailed;
}

}  // namespace pbxhost
