/*
 * Answers the desk's page requests: the front page, its periodic refresh, a room's page, a bill, a
 * posted order and the static assets. AddPageRoutes binds the URL patterns to one shared DeskPages
 * object, whose handlers fill a page struct from the live snapshot and a database read and pass it
 * to a Render function. A posted order draws nothing itself: its outcome is stored in the session
 * as a notice, the browser is redirected, and the next whole page takes the notice and shows it.
 */
#include "web/desk_page_routes.h"

#include <memory>

#include "common/host_time.h"
#include "web/desk_assets.h"
#include "web/desk_orders.h"
#include "web/desk_page.h"
#include "web/desk_period.h"
#include "web/desk_room_page.h"
#include "web/desk_security.h"
#include "web/desk_texts.h"

namespace pbxhost {
namespace {

using Visitor = DeskGate::Visitor;

// A room is an extension.
bool IsRoom(const std::string& text) { return IsExtension(text); }

// Where a form may send the clerk back to: the page, or a room's.
std::string BackTo(const httplib::Request& req) {
    // The value comes from the form, so it is returned only when it is "/room/" followed by an
    // extension: "/room/205" leaves "205" after the six characters are dropped. Everything else
    // leads to "/", which keeps the redirect within this site.
    const std::string back = req.get_param_value("back");
    if (StartsWith(back, "/room/") && IsRoom(back.substr(6))) return back;
    return "/";
}

// One object serves all requests, so it keeps nothing about a request: pages and visitors are
// locals of the handlers. It holds only references, and both targets must outlive the server's
// handlers.
class DeskPages {
public:
    DeskPages(DeskContext& d, DeskGate& g) : desk(d), gate(g) {}

    DeskLanguage Language(const httplib::Request& req) {
        return RequestLanguage(req, desk.settings.language);
    }

    // A language asked for by ?lang= is kept for the next pages.
    void KeepLanguage(const httplib::Request& req, httplib::Response& res, DeskLanguage lang) {
        // The parsed value serves only as a test that the parameter names a known language; the
        // cookie stores the language the page was drawn in. Max-Age is 365 days in seconds.
        DeskLanguage asked;
        if (req.has_param("lang") && ParseDeskLanguage(req.get_param_value("lang"), asked))
            res.set_header("Set-Cookie", std::string(kLanguageCookie) + "=" + LanguageCode(lang) +
                                             "; Path=/; Max-Age=31536000; SameSite=Strict");
    }

    void Refuse(const httplib::Request& req, httplib::Response& res, int status, const DeskSay& say) {
        Plain(res, status, Say(Language(req), say));
    }

    // Runs before the database read, because later steps use its results: the period notice needs
    // page.lang, the wake-ups of tonight need page.now, and a room's page takes today's date from
    // page.now.
    void FillPageHead(DeskPage& page, const httplib::Request& req) {
        page.now = IsoNow();
        page.live = desk.live.Snapshot();
        page.tcp = desk.settings.tcp;
        page.lang = Language(req);
    }

    // Returns false only when the database read fails. A period that can't be understood is no
    // failure: the page is still drawn, with an error notice.
    bool Fill(DeskPage& page, const httplib::Request& req, std::string& error) {
        FillPageHead(page, req);
        DeskSay periodError;
        const QueryValue query = [&req](const std::string& name) { return Param(req, name); };
        if (!PeriodFromQuery(query, Today(), page.period, periodError)) {
            PeriodFromQuery([](const std::string&) { return std::nullopt; }, Today(), page.period, error);
            page.notice = Say(page.lang, periodError);
            page.noticeIsError = true;
        }
        OrderQuery orders;
        orders.limit = 40;
        // Cut to 100 bytes before it is used both in the log query and on the page.
        page.logFilter = req.get_param_value("log").substr(0, 100);
        return desk.Read(
                   [&](DeskReader& r, std::string& e) {
                       // Chained with &&, so the first read that fails stops the rest and its
                       // error text is the one reported.
                       return r.Calls(page.period.filter, desk.settings.callsShown, 0, page.calls, e) &&
                              r.WakeUps(30, page.wakeUps, e) && r.LastReport(page.lastReport, e) &&
                              ReadOrders(r.reader(), orders, page.orders, e) && r.Tonight(page.now, page.tonight, e) &&
                              r.Log(page.logFilter, 50, page.log, e);
                   },
                   error);
    }

    // Serves both the whole page and the refresh. The refresh skips Greet, so it neither opens a
    // session nor uses up a notice meant for the next whole page.
    void Page(const httplib::Request& req, httplib::Response& res, bool whole) {
        DeskPage page;
        Visitor v = gate.Identify(req);
        std::string error;
        if (!Fill(page, req, error)) {
            Refuse(req, res, 500, {&DeskMessages::databaseUnreadable, {error}});
            return;
        }
        // Greet comes before the token is copied, because it takes the visitor by reference and
        // opening a session may change it.
        if (whole) Greet(page, v, req, res);
        page.csrf = v.csrf;
        // With no token configured the log-out button is left out, whatever the visitor's state.
        page.loggedIn = !desk.settings.token.empty() && v.loggedIn;
        page.plainText = gate.PlainText();
        res.set_content(whole ? RenderPage(page) : RenderLive(page), "text/html; charset=utf-8");
    }

    // A whole page: the session, its notice, the language kept.
    void Greet(DeskPage& page, Visitor& v, const httplib::Request& req, httplib::Response& res) {
        // Must come first, so that v.session names the session whose notice is taken next. That
        // notice replaces one the page already has, such as a period error.
        gate.EnsureSession(req, v, res);
        bool isError = false;
        const std::string notice = gate.Sessions().TakeNotice(v.session, isError);
        if (!notice.empty()) {
            page.notice = notice;
            page.noticeIsError = isError;
        }
        KeepLanguage(req, res, page.lang);
    }

    void RoomSearch(const httplib::Request& req, httplib::Response& res) {
        const std::string extension = req.get_param_value("extension");
        // Checked before the text becomes part of the redirect's address.
        if (!IsRoom(extension)) return Refuse(req, res, 400, {&DeskMessages::roomDigits, {}});
        SeeOther(res, "/room/" + extension);
    }

    void Room(const httplib::Request& req, httplib::Response& res) {
        RoomPage room;
        room.extension = req.matches[1].str();
        DeskPage& page = room.desk;
        FillPageHead(page, req);
        const std::string today = page.now.substr(0, 10);
        const QueryValue query = [&req](const std::string& name) { return Param(req, name); };
        DeskSay periodError;
        const auto from = Param(req, "from"), to = Param(req, "to");
        // Empty date fields, as in "?from=&to=", count as no period asked.
        const bool asked = (from && !from->empty()) || (to && !to->empty());
        if (!asked || !PeriodFromQuery(query, today, page.period, periodError)) {
            page.period = DeskPeriod{};
            // The default runs from six days ago to today: on 2027-01-10 it starts at 2027-01-04.
            page.period.filter.from = AddDays(today, -6);
            page.period.filter.to = today;
            // When no period was asked, PeriodFromQuery was never called and the text is still
            // null, so only dates that were refused cause a notice.
            if (periodError.text != nullptr) {
                page.notice = Say(page.lang, periodError);
                page.noticeIsError = true;
            }
        }
        page.period.day.clear();
        page.period.month.clear();
        page.period.filter.extension.reset();  // the room is the page's, not the period's
        room.from = page.period.filter.from.value_or("");
        room.to = page.period.filter.to.value_or(today);
        // A copy, so that the extension narrows the calls read without entering the period shown
        // on the page.
        ExportFilter filter = page.period.filter;
        filter.extension = room.extension;
        OrderQuery orders;
        orders.extension = room.extension;
        orders.limit = 100;
        std::vector<OrderRow> all;
        std::string error;
        if (!desk.Read(
                [&](DeskReader& r, std::string& e) {
                    return r.Calls(filter, desk.settings.callsShown, 0, page.calls, e) &&
                           r.WakeUps(30, page.wakeUps, e, room.extension) && r.LastReport(page.lastReport, e) &&
                           ReadOrders(r.reader(), orders, all, e);
                },
                error))
            return Refuse(req, res, 500, {&DeskMessages::databaseUnreadable, {error}});
        // One read of at most 100 orders feeds both lists, so they share that limit. Each list
        // keeps the order of the rows read, which the search for the current class relies on.
        for (OrderRow& o : all) (o.kind == "class" ? room.classOrders : room.wakeUpOrders).push_back(std::move(o));
        Visitor v = gate.Identify(req);
        const std::string periodNotice = page.notice;
        Greet(page, v, req, res);
        if (page.notice.empty() && !periodNotice.empty()) page.notice = periodNotice, page.noticeIsError = true;
        page.csrf = v.csrf;
        page.loggedIn = !desk.settings.token.empty() && v.loggedIn;
        page.plainText = gate.PlainText();
        res.set_content(RenderRoom(room), "text/html; charset=utf-8");
    }

    void Bill(const httplib::Request& req, httplib::Response& res) {
        BillPage page;
        page.lang = Language(req);
        page.hotelName = desk.settings.hotelName;
        page.hotelAddress = desk.settings.hotelAddress;
        const std::string extension = req.matches[1].str();
        const auto from = DayFromClerk(req.get_param_value("from"));
        const auto to = DayFromClerk(req.get_param_value("to"));
        if (!from || !to) return Refuse(req, res, 400, {&DeskMessages::billPeriod, {}});
        // Equal dates pass, so a bill may cover a single day.
        if (*to < *from) return Refuse(req, res, 400, {&DeskMessages::endsBeforeStart, {}});
        std::string error;
        if (!desk.Read([&](DeskReader& r, std::string& e) { return ReadBill(r.reader(), extension, *from, *to, page.bill, e); },
                       error))
            return Refuse(req, res, 500, {&DeskMessages::databaseUnreadable, {error}});
        KeepLanguage(req, res, page.lang);
        res.set_content(RenderBill(page), "text/html; charset=utf-8");
    }

    // Ends in a redirect whether the order was queued or not, so reloading the page that follows
    // doesn't post the order again.
    void PostOrder(const httplib::Request& req, httplib::Response& res) {
        const Visitor v = gate.Identify(req);
        // FormAllowed is given the response to answer a refusal, so nothing more is written here.
        if (!gate.FormAllowed(req, v, res)) return;
        HostOrder command;
        DeskSay fault;
        std::string message;
        int64_t id = 0;
        const DeskLanguage lang = Language(req);
        const DeskTexts& t = TextsFor(lang);
        if (!OrderFromFields(req.get_param_value("kind"), req.get_param_value("extension"),
                             req.get_param_value("value"), command, fault)) {
            // The namespace is spelled out because the member function Fill would hide the text
            // function of the same name.
            gate.Sessions().SetNotice(v.session, pbxhost::Fill(t.notQueued, {Say(lang, fault)}), true);
        } else if (desk.Queue(req, command, id, message) != OrderResult::kQueued) {
            gate.Sessions().SetNotice(v.session, pbxhost::Fill(t.notQueued, {message}), true);
        } else {
            gate.Sessions().SetNotice(v.session, pbxhost::Fill(t.orderQueued, {std::to_string(id), Describe(command)}), false);
        }
        SeeOther(res, BackTo(req));
    }

private:
    DeskContext& desk;
    DeskGate& gate;
};

}  // namespace

void AddPageRoutes(httplib::Server& server, DeskContext& desk, DeskGate& gate) {
    using httplib::Request;
    using httplib::Response;
    // Each handler captures a copy of this pointer, which keeps the object alive after the
    // function returns.
    const auto pages = std::make_shared<DeskPages>(desk, gate);
    server.Get("/", [pages](const Request& req, Response& res) { pages->Page(req, res, true); });
    server.Get("/live", [pages](const Request& req, Response& res) { pages->Page(req, res, false); });
    server.Post("/orders", [pages](const Request& req, Response& res) { pages->PostOrder(req, res); });
    server.Get("/room", [pages](const Request& req, Response& res) { pages->RoomSearch(req, res); });
    // The pattern lets through digits only, up to the longest extension, so the handlers use the
    // captured text without checking it again. The whole path must match, so "/room/205/bill" does
    // not reach the room's page.
    const std::string room = "/room/([0-9]{1," + std::to_string(kMostExtensionDigits) + "})";
    server.Get(room, [pages](const Request& req, Response& res) { pages->Room(req, res); });
    server.Get(room + "/bill", [pages](const Request& req, Response& res) { pages->Bill(req, res); });
    // A name is lower-case letters, one dot and css or js, so it can't hold a slash. Browsers may
    // reuse the answer for five minutes.
    server.Get("/assets/([a-z]+\\.(css|js))", [pages](const Request& req, Response& res) {
        const DeskAsset* asset = FindDeskAsset(req.matches[1].str());
        if (asset == nullptr) return pages->Refuse(req, res, 404, {&DeskMessages::notFound, {}});
        res.set_header("Cache-Control", "max-age=300");
        res.set_content(std::string(asset->body), std::string(asset->type).c_str());
    });
}

}  // namespace pbxhost
