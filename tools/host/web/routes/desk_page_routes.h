// The front desk's pages: the main page and the parts of it that are fetched
// again (/, /live), the order form's POST (/orders), and the page's built-in
// assets. Drawing the HTML is desk_page's; who may see it is the gate's
// (desk_gate); the data in JSON and CSV is the API's (desk_api_routes).
#pragma once

#include "web/routes/desk_context.h"
#include "web/gate/desk_gate.h"
#include "web/server/desk_http.h"
#include "web/routes/desk_routes.h"

namespace pbxhost {

// desk and gate outlive server.
void AddPageRoutes(DeskRoutes& routes, DeskContext& desk, DeskGate& gate);

}  // namespace pbxhost
