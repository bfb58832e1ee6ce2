// A room's page (its calls over a period, its wake-ups, its class orders and
// the order forms filled in for it) and its bill laid out for printing.
#pragma once

#include <string>
#include <vector>

#include "station/billing.h"
#include "web/desk_page.h"

namespace pbxhost {

struct RoomPage {
    DeskPage desk;          // the link, the language, the token, the notice
    std::string extension;
    std::string from, to;   // YYYY-MM-DD, both included
    std::vector<OrderRow> wakeUpOrders;
    std::vector<OrderRow> classOrders;
};

std::string RenderRoom(const RoomPage& room);

// Lines on a printed sheet of the bill: the first holds the hotel's address too.
constexpr size_t kBillFirstPage = 22;
constexpr size_t kBillPage = 26;

struct BillPage {
    DeskLanguage lang = DeskLanguage::kEnglish;
    std::string hotelName, hotelAddress;
    Bill bill;
    std::string fromAsTyped, toAsTyped;  // a refused period, kept in its fields
    std::string error;                   // why it was refused; the bill is then of the room's week
};

std::string RenderBill(const BillPage& page);

}  // namespace pbxhost
