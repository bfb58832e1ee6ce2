// The desk's route table: a method and a pattern of the whole path for each
// answer. A route is one line where the routes are added (pages, API,
// downloads); HEAD takes the GET routes.
#pragma once

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "web/server/desk_http.h"

namespace pbxhost {

class DeskRoutes {
public:
    using Handler = std::function<void(const DeskRequest&, DeskResponse&)>;
    void Get(const std::string& pattern, Handler handler) { Add("GET", pattern, std::move(handler)); }
    void Post(const std::string& pattern, Handler handler) { Add("POST", pattern, std::move(handler)); }
    // Runs the first route of the request's method whose pattern matches its
    // whole path, its groups in req.matches; false when there is none.
    bool Dispatch(DeskRequest& req, DeskResponse& res) const;

private:
    void Add(const char* method, const std::string& pattern, Handler handler);
    struct Route {
        std::string method;
        std::regex pattern;
        Handler handler;
    };
    std::vector<Route> routes_;
};

}  // namespace pbxhost
