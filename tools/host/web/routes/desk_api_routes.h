// The front desk's API: the JSON routes under /api/ (the status, the calls,
// the orders and the wake-up reports, and an order queued) and the CSV
// downloads (/calls.csv, /bill.csv). A request gets here once the gate has let
// it in; the HTML is the pages' (desk_page_routes).
#pragma once

#include "web/desk_context.h"
#include "web/desk_gate.h"
#include "web/desk_http.h"
#include "web/desk_routes.h"

namespace pbxhost {

// desk and gate outlive server.
void AddApiRoutes(DeskRoutes& routes, DeskContext& desk, DeskGate& gate);

}  // namespace pbxhost
