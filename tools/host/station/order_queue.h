// Orders into the queue from other processes and the web part: an order is
// checked exactly as a command line is. Reading them back is the store's
// (store/order_rows.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/order_rows.h"
#include "store/store.h"

namespace pbxhost {

enum class OrderResult { kQueued, kBad, kFailed };

// line: "class EXT CODE", "wake EXT HH:MM" or "cancel EXT HH:MM". kBad with
// a message naming what is wrong (nothing is stored); kFailed when the
// database refused it.
OrderResult QueueOrder(Store& store, const std::string& line, int64_t& id, std::string& message);
// An order parsed already (from a form's fields): kQueued or kFailed.
OrderResult QueueOrder(Store& store, const HostOrder& order, int64_t& id, std::string& message);

}  // namespace pbxhost
