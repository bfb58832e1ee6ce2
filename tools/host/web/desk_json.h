// The documents of the JSON API.
#pragma once

#include <string>
#include <vector>

#include "desk_data.h"
#include "desk_live.h"
#include "desk_period.h"

namespace pbxhost {

// Of today only the total, pulses and cost are used; its call rows and room totals do not appear
// in the document.
std::string StatusJson(const DeskLive& live, const CallsView& today, int64_t ordersWaiting, int64_t ordersFailed,
                       const std::string& now);
std::string CallsJson(const DeskPeriod& period, const CallsView& view, int limit, int offset,
                      const std::string& currency);
std::string OrdersJson(const std::vector<DeskOrder>& orders);
// The reports keep the order in which the caller gives them, as nothing is sorted here.
std::string WakeUpsJson(const std::vector<DeskWakeUp>& reports);
std::string ErrorJson(const std::string& message);
std::string QueuedJson(int64_t id, const std::string& order);

}  // namespace pbxhost
