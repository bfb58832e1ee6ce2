// A room's page (its calls over a period, its wake-ups, its class orders and
// the order forms filled in for it) and its bill laid out for printing.
#pragma once

#include <string>
#include <vector>

#include "station/billing.h"
#include "web/renderers/desk_page.h"

namespace pbxhost {

struct RoomPage {
    DeskPage desk;          // the link, the language, the token, the notice
    std::string extension;
    std::string from, to;   // YYYY-MM-DD, both included
    std::vector<OrderRow> wakeUpOrders;
    std::vector<OrderRow> classOrders;
};

std::string RenderRoom(const RoomPage& room);

struct BillPage {
    DeskLanguage lang = DeskLanguage::kEnglish;
    std::string hotelName, hotelAddress;
    Bill bill;
};

std::string RenderBill(const BillPage& page);

}  // namespace pbxhost
