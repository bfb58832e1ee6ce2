#include "web/desk_page_routes.h"

#include <memory>

#include "common/host_time.h"
#include "web/desk_assets.h"
#include "web/desk_orders.h"
#include "web/desk_page.h"
#include "web/desk_period.h"

namespace pbxhost {
namespace {

using Visitor = DeskGate::Visitor;

class DeskPages {
public:
    DeskPages(DeskContext& d, DeskGate& g) : desk(d), gate(g) {}

    bool Fill(DeskPage& page, const httplib::Request& req, std::string& error) {
        page.now = IsoNow();
        page.live = desk.live.Snapshot();
        page.tcp = desk.settings.tcp;
        std::string periodError;
        const QueryValue query = [&req](const std::string& name) { return Param(req, name); };
        if (!PeriodFromQuery(query, Today(), page.period, periodError)) {
            PeriodFromQuery([](const std::string&) { return std::nullopt; }, Today(), page.period, error);
            page.notice = periodError;
            page.noticeIsError = true;
        }
        OrderQuery orders;
        orders.limit = 40;
        return desk.Read(
                   [&](DeskReader& r, std::string& e) {
                       return r.Calls(page.period.filter, desk.settings.callsShown, 0, page.calls, e) &&
                              r.WakeUps(30, page.wakeUps, e) && r.LastReport(page.lastReport, e) &&
                              ReadOrders(r.reader(), orders, page.orders, e);
                   },
                   error);
    }

    void Page(const httplib::Request& req, httplib::Response& res, bool whole) {
        DeskPage page;
        Visitor v = gate.Identify(req);
        std::string error;
        if (!Fill(page, req, error)) {
            Plain(res, 500, "the database cannot be read: " + error);
            return;
        }
        if (whole) {
            gate.EnsureSession(req, v, res);
            bool isError = false;
            const std::string notice = gate.Sessions().TakeNotice(v.session, isError);
            if (!notice.empty()) {
                page.notice = notice;
                page.noticeIsError = isError;
            }
        }
        page.csrf = v.csrf;
        page.loggedIn = !desk.settings.token.empty() && v.loggedIn;
        page.plainText = gate.PlainText();
        res.set_content(whole ? RenderPage(page) : RenderLive(page), "text/html; charset=utf-8");
    }

    void PostOrder(const httplib::Request& req, httplib::Response& res) {
        const Visitor v = gate.Identify(req);
        if (!gate.FormAllowed(req, v, res)) return;
        HostOrder command;
        std::string message;
        int64_t id = 0;
        if (!OrderFromFields(req.get_param_value("kind"), req.get_param_value("extension"),
                             req.get_param_value("value"), command, message) ||
            desk.Queue(req, command, id, message) != OrderResult::kQueued) {
            gate.Sessions().SetNotice(v.session, "Not queued: " + message, true);
        } else {
            gate.Sessions().SetNotice(v.session, "Order " + std::to_string(id) + " queued: " + Describe(command), false);
        }
        SeeOther(res, "/");
    }

private:
    DeskContext& desk;
    DeskGate& gate;
};

}  // namespace

void AddPageRoutes(httplib::Server& server, DeskContext& desk, DeskGate& gate) {
    using httplib::Request;
    using httplib::Response;
    const auto pages = std::make_shared<DeskPages>(desk, gate);
    server.Get("/", [pages](const Request& req, Response& res) { pages->Page(req, res, true); });
    server.Get("/live", [pages](const Request& req, Response& res) { pages->Page(req, res, false); });
    server.Post("/orders", [pages](const Request& req, Response& res) { pages->PostOrder(req, res); });
    server.Get("/assets/([a-z]+\\.(css|js))", [](const Request& req, Response& res) {
        const DeskAsset* asset = FindDeskAsset(req.matches[1].str());
        if (asset == nullptr) return Plain(res, 404, "not found");
        res.set_header("Cache-Control", "max-age=300");
        res.set_content(std::string(asset->body), std::string(asset->type).c_str());
    });
}

}  // namespace pbxhost
