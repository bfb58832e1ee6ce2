// The documents of the JSON API.
#pragma once

#include <string>
#include <vector>

#include "station/order_queue.h"
#include "web/data/desk_data.h"
#include "web/data/desk_period.h"

namespace pbxhost {

std::string CallsJson(const DeskPeriod& period, const CallsView& view, int limit, int offset);
std::string OrdersJson(const std::vector<OrderRow>& orders);
std::string WakeUpsJson(const std::vector<DeskWakeUp>& reports);
std::string ErrorJson(const std::string& message);
// "error" in English, as scripts read it; "message" the same in the
// visitor's language.
std::string ErrorJson(const DeskSay& say, DeskLanguage language);
std::string QueuedJson(int64_t id, const std::string& order);

}  // namespace pbxhost
