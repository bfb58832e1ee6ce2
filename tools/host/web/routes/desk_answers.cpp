/*
 * Turns one request into one finished answer. The constructor puts the sign-in routes and those of
 * the pages, the API and the metrics into a single table. Answer then runs the gate, the table,
 * the fallback texts and the sealing, in that order.
 */
#include "web/routes/desk_answers.h"

#include "web/routes/desk_api_routes.h"
#include "web/routes/desk_metrics.h"
#include "web/routes/desk_page_routes.h"

namespace pbxhost {

// Members are built in the order the class declares them, so settings_ exists before context and
// gate are given it. The handlers hold this, which is why the object must stay where it is.
DeskAnswers::DeskAnswers(DeskSettings s, Store& store, LiveState& live, Console& console)
    : settings_(std::move(s)), context(settings_, store, live, console), gate(settings_, console) {
    routes.Get("/login", [this](const DeskRequest& req, DeskResponse& res) { gate.LoginForm(req, res); });
    routes.Post("/login", [this](const DeskRequest& req, DeskResponse& res) { gate.LoginPost(req, res); });
    routes.Post("/logout", [this](const DeskRequest& req, DeskResponse& res) { gate.Logout(req, res); });
    AddPageRoutes(routes, context, gate);
    AddApiRoutes(routes, context, gate);
    AddMetricsRoute(routes, context);
}

DeskLanguage DeskAnswers::Language(const DeskRequest* head) const {
    return head != nullptr ? RequestLanguage(*head, settings_.language) : settings_.language;
}

void DeskAnswers::Answer(DeskRequest& req, DeskResponse& res) {
    try {
        // A true from Check ends the matter without a route; a false from Dispatch becomes a 404,
        // which gets its text below.
        if (!gate.Check(req, res) && !routes.Dispatch(req, res)) res.status = 404;
    } catch (const std::exception&) {
        // Drops whatever a handler had set before it threw, so no header or stream of its answer
        // mixes with the 500.
        res = DeskResponse{};
        Plain(res, 500, MessageText(Language(&req), &DeskMessages::internalError));
    }
    // A refusal without words of its own says what it is.
    if (res.body.empty() && !res.stream) {
        const DeskLanguage lang = Language(&req);
        if (res.status == 404) Plain(res, 404, MessageText(lang, &DeskMessages::notFound));
        else if (res.status == 413) Plain(res, 413, MessageText(lang, &DeskMessages::tooLarge));
        else if (res.status == 400) Plain(res, 400, MessageText(lang, &DeskMessages::badRequest));
    }
    // A status still at -1 was set by nobody and counts as success. Seal comes last, so it also
    // covers refusals and the 500.
    if (res.status == -1) res.status = 200;
    gate.Seal(res);
}

}  // namespace pbxhost
