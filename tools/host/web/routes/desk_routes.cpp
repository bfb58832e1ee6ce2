/*
 * Keeps the routes in the order they were added and compiles each pattern once, when it is added.
 */
#include "web/routes/desk_routes.h"

namespace pbxhost {

void DeskRoutes::Add(const char* method, const std::string& pattern, Handler handler) {
    routes_.push_back({method, std::regex(pattern), std::move(handler)});
}

bool DeskRoutes::Dispatch(DeskRequest& req, DeskResponse& res) const {
    const std::string method = req.method == "HEAD" ? "GET" : req.method;
    for (const Route& route : routes_) {
        // The matches point into req.path, which must therefore stay unchanged while the handler
        // runs.
        if (route.method != method || !std::regex_match(req.path, req.matches, route.pattern)) continue;
        route.handler(req, res);
        return true;
    }
    return false;
}

}  // namespace pbxhost
