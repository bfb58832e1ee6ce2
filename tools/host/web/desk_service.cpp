#include "web/desk_service.h"

#include "web/desk_api_routes.h"
#include "web/desk_metrics.h"
#include "web/desk_page_routes.h"

namespace pbxhost {

DeskService::DeskService(DeskSettings s, Store& store, LiveState& live, Console& console)
    : settings_(std::move(s)), context(settings_, store, live, console), gate(settings_, console) {}

void DeskService::Mount(httplib::Server& server, int port) {
    using httplib::Request;
    using httplib::Response;
    gate.Guard(server);
    gate.AllowHosts(port);
    server.set_error_handler([](const Request&, Response& res) {
        if (!res.body.empty()) return;
        if (res.status == 404) Plain(res, 404, "not found");
        else if (res.status == 413) Plain(res, 413, "the request is too large");
        else if (res.status == 400) Plain(res, 400, "bad request");
    });
    server.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
        Plain(res, 500, "internal error");
    });
    AddPageRoutes(server, context, gate);
    AddApiRoutes(server, context, gate);
    AddMetricsRoute(server, context);
}

}  // namespace pbxhost
