/*
 * Answers the desk's page requests: AddPageRoutes ties each address to a method of one shared
 * DeskPages. The main page, a room's page and its bill are read through desk.Read into a page
 * structure that a renderer draws; a failed read becomes a plain 500. A posted order is checked
 * and queued, its outcome is left as a notice in the session, and the browser is redirected to a
 * page, where Greet takes the notice up. An order with a bad field also travels back in the
 * redirect's query, from which EchoOrder refills the form.
 */
#include "web/routes/desk_page_routes.h"

#include <memory>

#include "common/host_time.h"
#include "web/renderers/desk_assets.h"
#include "web/routes/desk_orders.h"
#include "web/renderers/desk_page.h"
#include "web/data/desk_period.h"
#include "web/renderers/desk_room_page.h"
#include "web/gate/desk_security.h"
#include "web/texts/desk_texts.h"
#include "store/wake_up_rows.h"

namespace pbxhost {
namespace {

using Visitor = DeskGate::Visitor;

// A room is an extension.
bool IsRoom(const std::string& text) { return IsExtension(text); }

// Where a form may send the clerk back to: the page, or a room's.
std::string BackTo(const DeskRequest& req) {
    // The rest after the six characters of "/room/" must be an extension as a whole. An absent or
    // different value leads to "/", so the form cannot name any other address for the redirect.
    const std::string back = req.get_param_value("back");
    if (StartsWith(back, "/room/") && IsRoom(back.substr(6))) return back;
    return "/";
}

// One object serves every request, so it holds nothing but the two references; what belongs to a
// request lives in the local variables of its method.
class DeskPages {
public:
    DeskPages(DeskContext& d, DeskGate& g) : desk(d), gate(g) {}

    DeskLanguage Language(const DeskRequest& req) {
        return RequestLanguage(req, desk.settings.language);
    }

    // A language asked for by ?lang= is kept for the next pages.
    void KeepLanguage(const DeskRequest& req, DeskResponse& res, DeskLanguage lang) {
        // Parsed just to learn whether ?lang= names a known language; the cookie gets lang, which
        // the caller has already chosen. Max-Age is 365 days in seconds.
        DeskLanguage asked;
        if (req.has_param("lang") && ParseDeskLanguage(req.get_param_value("lang"), asked))
            res.set_header("Set-Cookie", std::string(kLanguageCookie) + "=" + LanguageCode(lang) +
                                             "; Path=/; Max-Age=31536000; SameSite=Strict");
    }

    // Answers with a line of text instead of a page, so it works without a session and without the
    // database.
    void Refuse(const DeskRequest& req, DeskResponse& res, int status, const DeskSay& say) {
        Plain(res, status, MessageText(Language(req), say));
    }

    // Fills what the main, room and error pages share. The language has to be set before EchoOrder
    // runs, because the fault's message is worded in it.
    void FillPageHead(DeskPage& page, const DeskRequest& req) {
        page.now = IsoNow();
        page.live = desk.live.Snapshot();
        page.tcp = desk.settings.tcp;
        page.lang = Language(req);
        for (const auto& [code, name] : desk.settings.classNames) page.classNames.push_back({code, name});
        page.knownRooms = desk.settings.rooms.Each();
        // What the page was asked for, so that the language switch keeps it.
        for (const char* name : {"day", "month", "from", "to", "extension", "log"}) {
            // Empty parameters are left out: "month=&extension=101&log=wake" becomes
            // "extension=101&log=wake".
            const auto value = Param(req, name);
            if (value && !value->empty())
                page.query += (page.query.empty() ? "" : "&") + std::string(name) + "=" + UrlEncode(*value);
        }
        EchoOrder(page, req);
    }

    // A refused order comes back to its form: what was typed, and the fault beside its field.
    static void EchoOrder(DeskPage& page, const DeskRequest& req) {
        // Reads the three parameters that PostOrder puts in its redirect. The fault itself is not
        // among them: the same check is run again, so the message comes out in the language of
        // this page. Fields that pass the check leave the echo empty.
        const std::string kind = req.get_param_value("order");
        if (kind != "wake" && kind != "cancel" && kind != "class") return;
        HostOrder ignored;
        DeskSay fault;
        const std::string extension = req.get_param_value("typed_extension").substr(0, 40);
        const std::string value = req.get_param_value("typed_value").substr(0, 40);
        if (OrderFromFields(kind, extension, value, ignored, fault)) return;
        page.echo.kind = kind;
        page.echo.extension = extension;
        page.echo.value = value;
        // The fault is recognised by which member of DeskMessages it points to. The kind is known
        // to be good here, so whatever is not about the extension is about the value.
        page.echo.field = fault.text == &DeskMessages::extensionDigits ? "extension" : "value";
        page.echo.message = MessageText(page.lang, fault);
    }

    // A page that says what went wrong, in the clerk's language, with the way back.
    void ErrorPage(const DeskRequest& req, DeskResponse& res, int status, const std::string& message,
                   const std::string& back, const std::string& backText, const std::string& form = "") {
        // The form is markup that the caller has finished: typed text in it must be escaped before
        // it gets here, as RoomSearch does.
        DeskPage page;
        FillPageHead(page, req);
        Visitor v = gate.Identify(req);
        page.csrf = v.csrf;
        // Without a token in the settings no visitor counts as logged in, whatever the gate says
        // of the session.
        page.loggedIn = !desk.settings.token.empty() && v.loggedIn;
        page.plainText = gate.PlainText();
        res.status = status;
        res.set_content(RenderError(page, status == 404 ? TextsFor(page.lang).notFoundTitle : TextsFor(page.lang).errorTitle,
                                    message, back, backText, form),
                        "text/html; charset=utf-8");
    }

    bool Fill(DeskPage& page, const DeskRequest& req, std::string& error) {
        FillPageHead(page, req);
        DeskSay periodError;
        const QueryValue query = [&req](const std::string& name) { return Param(req, name); };
        // A refused period does not refuse the page. The second call is given a query without any
        // parameters, so the page shows the default period, with the reason as an error notice.
        if (!PeriodFromQuery(query, Today(), page.period, periodError)) {
            PeriodFromQuery([](const std::string&) { return std::nullopt; }, Today(), page.period, error);
            page.notice = MessageText(page.lang, periodError);
            page.noticeIsError = true;
        }
        OrderQuery orders;
        orders.limit = 40;
        const auto seen = Param(req, "seen");
        // At most 18 digits pass, and 999999999999999999 still fits a 64-bit number, so stoll
        // cannot throw. Anything else is ignored without a message.
        if (seen && !seen->empty() && seen->size() < 19 && seen->find_first_not_of("0123456789") == std::string::npos)
            page.seenCall = std::stoll(*seen);
        page.logFilter = req.get_param_value("log").substr(0, 100);
        return desk.Read(
                   [&](DeskReader& r, std::string& e) {
                       // The reads are chained: the first that fails skips the rest and fails the
                       // whole page, so no page is drawn from half of its data.
                       return r.Calls(page.period.filter, desk.settings.callsShown, 0, page.calls, e) &&
                              r.WakeUps(30, page.wakeUps, e) && r.LastReport(page.lastReport, e) &&
                              ReadOrders(r.reader(), orders, page.orders, e) && r.Tonight(page.now, page.tonight, e) &&
                              r.Log(page.logFilter, 50, page.log, e);
                   },
                   error);
    }

    // Serves both "/" (whole) and "/live". The live part skips Greet, so fetching it again neither
    // starts a session nor takes a notice meant for the next whole page.
    void Page(const DeskRequest& req, DeskResponse& res, bool whole) {
        DeskPage page;
        Visitor v = gate.Identify(req);
        std::string error;
        if (!Fill(page, req, error)) {
            Refuse(req, res, 500, {&DeskMessages::databaseUnreadable, {error}});
            return;
        }
        // After the read, so that a failed one leaves the session's notice alone, and before the
        // lines below, because EnsureSession is handed v and they must see the visitor as it
        // leaves it.
        if (whole) Greet(page, v, req, res);
        page.csrf = v.csrf;
        page.loggedIn = !desk.settings.token.empty() && v.loggedIn;
        page.plainText = gate.PlainText();
        res.set_content(whole ? RenderPage(page) : RenderLive(page), "text/html; charset=utf-8");
    }

    // A whole page: the session, its notice, the language kept.
    void Greet(DeskPage& page, Visitor& v, const DeskRequest& req, DeskResponse& res) {
        // The session comes first, since the notice is looked up by it.
        gate.EnsureSession(req, v, res);
        bool isError = false;
        const std::string notice = gate.Sessions().TakeNotice(v.session, isError);
        // A notice from the session replaces one that the period left on the page; without one,
        // the period's stays. The warning is told by the text that PostOrder appends when the link
        // does not answer.
        if (!notice.empty()) {
            page.notice = notice;
            page.noticeIsError = isError;
            // Taken, but not yet on its way: worth a second look.
            page.noticeIsWarning = !isError && notice.find(TextsFor(page.lang).queuedLinkDown) != std::string::npos;
        }
        KeepLanguage(req, res, page.lang);
    }

    void RoomSearch(const DeskRequest& req, DeskResponse& res) {
        const std::string typed = req.get_param_value("extension");
        const std::string extension = RoomOf(typed);
        // The redirect uses the extension that RoomOf made of the typed text, while the form below
        // shows the text as it was typed.
        if (IsRoom(extension)) return SeeOther(res, "/room/" + extension);
        const DeskLanguage lang = Language(req);
        const DeskTexts& t = TextsFor(lang);
        const std::string message = MessageText(lang, {&DeskMessages::roomDigits, {}});
        // The typed text is cut to 40 characters before it is escaped; cutting afterwards could
        // split an entity such as &amp; in two.
        const std::string form =
            std::string("<form method=\"get\" action=\"/room\" class=\"periods\"><label>") + t.findRoom +
            " <input name=\"extension\" id=\"room-search\" inputmode=\"numeric\" size=\"5\" required autofocus "
            "aria-invalid=\"true\" aria-describedby=\"room-search-error\" value=\"" + HtmlEscape(typed.substr(0, 40)) +
            "\"><span class=\"field-error\" id=\"room-search-error\">" + HtmlEscape(message) + "</span></label><button>" +
            t.open + "</button></form>";
        ErrorPage(req, res, 400, message, "/", t.backToDesk, form);
    }

    void Room(const DeskRequest& req, DeskResponse& res) {
        RoomPage room;
        // The path's middle part, which the route's pattern lets be anything without a slash;
        // hence the check before it is used.
        room.extension = req.matches[1].str();
        if (!IsRoom(room.extension)) {
            const DeskLanguage lang = Language(req);
            return ErrorPage(req, res, 404, MessageText(lang, {&DeskMessages::roomDigits, {}}), "/",
                             TextsFor(lang).backToDesk);
        }
        DeskPage& page = room.desk;
        FillPageHead(page, req);
        // Taken from page.now rather than from a new reading of the clock, so the page cannot
        // straddle midnight with two different dates.
        const std::string today = page.now.substr(0, 10);
        const QueryValue query = [&req](const std::string& name) { return Param(req, name); };
        DeskSay periodError;
        const auto from = Param(req, "from"), to = Param(req, "to");
        // Only from and to count as asking. A query with just day or month gets the default
        // period, without an error.
        const bool asked = (from && !from->empty()) || (to && !to->empty());
        // When nothing was asked, the parser is not called and periodError.text stays null, which
        // keeps the notice below for periods that were really refused.
        if (!asked || !PeriodFromQuery(query, today, page.period, periodError)) {
            page.period = DeskPeriod{};
            // Six days back and today: on 2024-05-10 the period runs from 2024-05-04 to
            // 2024-05-10.
            page.period.filter.from = AddDays(today, -6);
            page.period.filter.to = today;
            if (periodError.text != nullptr) {
                page.notice = MessageText(page.lang, periodError);
                page.noticeIsError = true;
            }
        }
        // The parser sees the whole query, so a day, a month or an extension in it may have been
        // taken along; this page shows just from and to.
        page.period.day.clear();
        page.period.month.clear();
        page.period.filter.extension.reset();  // the room is the page's, not the period's
        room.from = page.period.filter.from.value_or("");
        room.to = page.period.filter.to.value_or(today);
        // A copy, so that the calls are narrowed to the room while page.period stays free of the
        // extension.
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
        // Whatever is not a class order, cancellations included, goes to the wake-up list. The
        // rows are moved out, so all must not be read afterwards.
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

    // A room's bill for a period of two typed days. It does not go through FillPageHead or Greet,
    // so it sets its language and keeps the cookie itself, on the refused path as well as on the
    // good one.
    void Bill(const DeskRequest& req, DeskResponse& res) {
        BillPage page;
        page.lang = Language(req);
        page.hotelName = desk.settings.hotelName;
        page.hotelAddress = desk.settings.hotelAddress;
        const std::string extension = req.matches[1].str();
        if (!IsRoom(extension))
            return ErrorPage(req, res, 404, MessageText(page.lang, {&DeskMessages::roomDigits, {}}), "/",
                             TextsFor(page.lang).backToDesk);
        const std::string typedFrom = req.get_param_value("from"), typedTo = req.get_param_value("to");
        const auto from = DayFromClerk(typedFrom);
        const auto to = DayFromClerk(typedTo);
        // A refused period stays in its fields, with the reason; no sheet is drawn for it.
        DeskSay fault;
        // The order of the checks matters: the days are compared last, when both are known to be
        // present and readable. A period that starts and ends on the same day is accepted.
        if (typedFrom.empty() || typedTo.empty()) fault = {&DeskMessages::billPeriod, {}};
        else if (!from) fault = {&DeskMessages::datesForm, {typedFrom}};
        else if (!to) fault = {&DeskMessages::datesForm, {typedTo}};
        else if (*to < *from) fault = {&DeskMessages::endsBeforeStart, {}};
        if (fault.text != nullptr) {
            page.bill.extension = extension;
            page.fromAsTyped = typedFrom.substr(0, 40);
            page.toAsTyped = typedTo.substr(0, 40);
            page.error = MessageText(page.lang, fault);
            res.status = 400;
            KeepLanguage(req, res, page.lang);
            return res.set_content(RenderBill(page), "text/html; charset=utf-8");
        }
        std::string error;
        // Both days can be dereferenced here, as an unreadable one has set a fault and returned
        // above.
        if (!desk.Read([&](DeskReader& r, std::string& e) { return ReadBill(r.reader(), extension, *from, *to, page.bill, e); },
                       error))
            return Refuse(req, res, 500, {&DeskMessages::databaseUnreadable, {error}});
        KeepLanguage(req, res, page.lang);
        res.set_content(RenderBill(page), "text/html; charset=utf-8");
    }

    void PostOrder(const DeskRequest& req, DeskResponse& res) {
        const Visitor v = gate.Identify(req);
        // The gate is given res to answer with, so a refused form ends here with nothing queued
        // and no notice.
        if (!gate.FormAllowed(req, v, res)) return;
        HostOrder command;
        DeskSay fault;
        std::string message;
        int64_t id = 0;
        const DeskLanguage lang = Language(req);
        const DeskTexts& t = TextsFor(lang);
        const std::string kind = req.get_param_value("kind"), extension = req.get_param_value("extension"),
                          value = req.get_param_value("value");
        if (!OrderFromFields(kind, extension, value, command, fault)) {
            // The namespace has to be named: inside the class, the member Fill hides the function
            // that puts values into a text.
            gate.Sessions().SetNotice(v.session, pbxhost::Fill(t.notQueued, {MessageText(lang, fault)}), true);
            // Back to the form with what was typed; the page finds the fault again from it.
            const std::string back = BackTo(req);
            // BackTo returns a path without a query, so "?" can follow directly. A class order
            // with no extension and value 2, sent from the main page, goes to
            // "/?order=class&typed_extension=&typed_value=2#form-class". An unknown kind lands at
            // the wake form, and EchoOrder ignores it.
            return SeeOther(res, back + "?order=" + UrlEncode(kind.substr(0, 8)) + "&typed_extension=" +
                                     UrlEncode(extension.substr(0, 40)) + "&typed_value=" + UrlEncode(value.substr(0, 40)) +
                                     "#form-" + (kind == "class" || kind == "cancel" ? kind : "wake"));
        }
        // The fields were good but the order was not taken. There is nothing to correct in the
        // form, so the clerk gets the notice without the typed fields.
        if (desk.Queue(req, command, id, message) != OrderResult::kQueued) {
            gate.Sessions().SetNotice(v.session, pbxhost::Fill(t.notQueued, {message}), true);
        } else {
            // This row is not stored; it exists so that OrderText can word the order for the
            // notice. A class order has no time and hence no day.
            OrderRow row;
            row.kind = KindName(command.kind);
            row.extension = command.extension;
            row.classCode = command.classCode;
            row.wakeUpTime = row.kind == "class" ? "" : ClockText(command.hour, command.minute);
            const std::string day = row.kind == "class" ? "" : WakeUpDay(IsoNow(), row.wakeUpTime);
            std::string notice = pbxhost::Fill(t.orderQueued, {std::to_string(id), OrderText(row, day, lang)});
            notice += ".";
            // A room missing from the configured list is remarked on, not refused: the order is
            // already queued by now. An empty list turns the remark off.
            if (!desk.settings.rooms.Empty() && !desk.settings.rooms.Holds(command.extension))
                notice += " " + pbxhost::Fill(t.unknownRoom, {command.extension, desk.settings.rooms.text});
            if (desk.live.link() != LinkCondition::kAnswering) notice += std::string(" ") + t.queuedLinkDown;
            gate.Sessions().SetNotice(v.session, notice, false);
        }
        // A redirect after the POST, so that reloading the page does not send the order again.
        SeeOther(res, BackTo(req));
    }

private:
    DeskContext& desk;
    DeskGate& gate;
};

}  // namespace

void AddPageRoutes(DeskRoutes& routes, DeskContext& desk, DeskGate& gate) {
    // Each handler holds a share of the object, which keeps it alive after this function returns,
    // for as long as the routes exist.
    const auto pages = std::make_shared<DeskPages>(desk, gate);
    routes.Get("/", [pages](const DeskRequest& req, DeskResponse& res) { pages->Page(req, res, true); });
    routes.Get("/live", [pages](const DeskRequest& req, DeskResponse& res) { pages->Page(req, res, false); });
    routes.Post("/orders", [pages](const DeskRequest& req, DeskResponse& res) { pages->PostOrder(req, res); });
    routes.Get("/room", [pages](const DeskRequest& req, DeskResponse& res) { pages->RoomSearch(req, res); });
    // Any room's address is answered: one that is no room gets a page that says so.
    routes.Get("/room/([^/]+)", [pages](const DeskRequest& req, DeskResponse& res) { pages->Room(req, res); });
    // Neither room pattern can take the other's paths, because [^/]+ stops at a slash and the
    // whole path must match.
    routes.Get("/room/([^/]+)/bill", [pages](const DeskRequest& req, DeskResponse& res) { pages->Bill(req, res); });
    // Group 1 is the full name, such as "desk.css". Only lowercase letters and one dot get
    // through, so a name never contains a directory.
    routes.Get("/assets/([a-z]+\\.(css|js))", [pages](const DeskRequest& req, DeskResponse& res) {
        const DeskAsset* asset = FindDeskAsset(req.matches[1].str());
        if (asset == nullptr) return pages->Refuse(req, res, 404, {&DeskMessages::notFound, {}});
        // Browsers may reuse an asset for five minutes, so a changed one can take that long to
        // show.
        res.set_header("Cache-Control", "max-age=300");
        res.set_content(std::string(asset->body), std::string(asset->type).c_str());
    });
}

}  // namespace pbxhost
