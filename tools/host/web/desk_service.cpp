/*
 * Joins the gate, the pages, the API and the metrics on one server and gives errors a text in the
 * reader's language. Mount sets up the gate and the error handlers first, then adds the routes,
 * which share context.
 */
#include "web/desk_service.h"

#include "web/desk_api_routes.h"
#include "web/desk_context.h"
#include "web/desk_metrics.h"
#include "web/desk_page_routes.h"

namespace pbxhost {

// s is moved from at once, so context and gate are given settings_; it must stay declared before
// them, as members are initialised in that order.
DeskService::DeskService(DeskSettings s, Store& store, LiveState& live, Console& console)
    : settings_(std::move(s)), context(settings_, store, live, console), gate(settings_, console) {}

void DeskService::Mount(httplib::Server& server, int port) {
    using httplib::Request;
    using httplib::Response;
    gate.Guard(server);
    gate.AllowHosts(port);
    const DeskLanguage fallback = settings_.language;
    // An answer that already has a body keeps it. The language is captured by value.
    server.set_error_handler([fallback](const Request& req, Response& res) {
        if (!res.body.empty()) return;
        const DeskLanguage lang = RequestLanguage(req, fallback);
        if (res.status == 404) Plain(res, 404, Say(lang, &DeskMessages::notFound));
        else if (res.status == 413) Plain(res, 413, Say(lang, &DeskMessages::tooLarge));
        else if (res.status == 400) Plain(res, 400, Say(lang, &DeskMessages::badRequest));
    });
    server.set_exception_handler([fallback](const Request& req, Response& res, std::exception_ptr) {
        Plain(res, 500, Say(RequestLanguage(req, fallback), &DeskMessages::internalError));
    });
    AddPageRoutes(server, context, gate);
    AddApiRoutes(server, context, gate);
    AddMetricsRoute(server, context);
}

}  // namespace pbxhost
