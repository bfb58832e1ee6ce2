// The front desk's API: the JSON routes under /api/ (the status, the calls,
// the orders and the wake-up reports, and an order queued) and the
// downloads (/calls.csv, /bill.csv, and the workbooks /calls.xlsx,
// /bill.xlsx). A request gets here once the gate has let it in; the HTML is
// the pages' (desk_page_routes).
#pragma once

#include "web/routes/desk_context.h"
#include "web/gate/desk_gate.h"
#include "web/server/desk_http.h"
#include "web/routes/desk_routes.h"

namespace pbxhost {

// desk and gate outlive server.
void AddApiRoutes(DeskRoutes& routes, DeskContext& desk, DeskGate& gate);

}  // namespace pbxhost
