/*
 * Builds the HTML of a room's page and of its printable bill as one string each, from data already
 * read. The room's page puts calls, wake-ups and classes of service in the main column, drawn
 * mostly with the pieces shared with the front page, and the order forms at the side. The bill
 * divides its calls into numbered sheets for printing. Text from the database, the settings or the
 * clerk is escaped where it joins the markup, so a new value has to be escaped there too.
 */
#include "web/desk_room_page.h"

#include "web/desk_plural.h"
#include "web/desk_texts.h"

namespace pbxhost {
namespace {

std::string E(const std::string& text) { return HtmlEscape(text); }

// The bill is a second button of the period's form, so it always takes the
// dates on the screen, whether or not they were shown first.
std::string RoomPeriodForm(const RoomPage& r, const DeskTexts& t) {
    // The second button's formaction replaces the form's action for that button alone, so both
    // send the same from and to fields.
    return "<form method=\"get\" action=\"/room/" + E(UrlEncode(r.extension)) + "\" class=\"periods\"><label>" +
           t.from + " <input name=\"from\" size=\"11\" placeholder=\"" + t.dayHint + "\" value=\"" +
           E(LocalDate(r.desk.lang, r.from)) + "\"></label><label>" + t.to + " <input name=\"to\" size=\"11\" "
           "placeholder=\"" + t.dayHint + "\" value=\"" + E(LocalDate(r.desk.lang, r.to)) + "\"></label><button>" +
           t.show + "</button><button class=\"secondary\" id=\"bill\" formaction=\"/room/" + E(UrlEncode(r.extension)) +
           "/bill\">" + t.printableBill + "</button></form>";
}

// The class the exchange last confirmed for the room, with its name when the site gave one.
std::string CurrentClass(const RoomPage& r, const DeskTexts& t) {
    // Takes the first order that is done, so it depends on the list being newest first. A newer
    // order in another state is passed over, and the older confirmed class stays on show until
    // that one is done.
    for (const OrderRow& o : r.classOrders) {  // newest first
        if (o.state != "done") continue;
        std::string shown = o.classCode;
        for (const ClassName& c : r.desk.classNames)
            if (c.code == o.classCode) shown += " – " + c.name;
        return "<p class=\"current-class\" id=\"current-class\">" + E(Fill(t.currentClass, {shown})) + "</p>";
    }
    return std::string("<p class=\"current-class muted\" id=\"current-class\">") + t.noClassYet + "</p>";
}

}  // namespace

std::string RenderRoom(const RoomPage& r) {
    const DeskPage& page = r.desk;
    const DeskTexts& t = TextsFor(page.lang);
    const std::string title = Fill(t.room, {r.extension});
    std::string s = PageHead(page.lang, title) + "<script src=\"/assets/desk.js\" defer></script></head><body>" +
                    TopBar(page) + "<main>" + StaleBanner(page.lang) + Notice(page);
    s += "<h2 class=\"room-title\">" + E(title) + "</h2><div class=\"layout\"><div class=\"main-column\">" +
         RoomPeriodForm(r, t);
    const CallsView& v = page.calls;
    // Totals leaves its paragraph open, which is why the closing tag follows it here.
    s += std::string("<section id=\"calls\" class=\"card\"><h2>") + t.calls + " <small>" +
         E(PeriodTitle(page.period, page.lang)) + "</small></h2>" + Totals(v.total, v.pulses, v.cost, page.lang) + "</p>";
    // The extension column is left out, as every row belongs to this room.
    s += v.calls.empty() ? std::string("<p class=\"empty\">") + t.noCallsInPeriod + "</p>"
                         : "<div class=\"scroll\">" + CallsTable(v.calls, page.lang, false) + "</div>";
    // The total covers the whole period while the list is cut at a limit. With 350 calls and 200
    // rows, the line tells the clerk that 200 of 350 are shown.
    if (v.total > static_cast<int64_t>(v.calls.size()))
        s += "<p class=\"muted\">" + Fill(t.newestShown, {std::to_string(v.calls.size()), std::to_string(v.total)}) +
             "</p>";
    s += "</section><section id=\"room-wakeups\" class=\"card\"><h2>" + std::string(t.roomWakeUps) + "</h2>";
    // Only an answering link counts as up; every other condition is passed to the tables as down.
    const bool linkUp = page.live.link == LinkCondition::kAnswering;
    // WakeUpFates relates the room's orders to the wake-up reports, so the table can show how each
    // turned out. The class orders below have no such reports and pass an empty map.
    s += r.wakeUpOrders.empty() ? std::string("<p class=\"empty\">") + t.noOrders + "</p>"
                                : "<div class=\"scroll\">" +
                                      OrdersTable(r.wakeUpOrders, page.lang, page.csrf, page.now,
                                                  WakeUpFates(r.wakeUpOrders, page.wakeUps), linkUp) +
                                      "</div>";
    s += std::string("<h3>") + t.wakeUpReports + "</h3>";
    s += page.wakeUps.empty() ? std::string("<p class=\"empty\">") + t.none + "</p>"
                              : "<div class=\"scroll\">" + WakeUpReportsTable(page.wakeUps, page.lang, page.now) + "</div>";
    s += std::string("</section><section id=\"room-classes\" class=\"card\"><h2>") + t.roomClasses + "</h2>" +
         CurrentClass(r, t);
    s += r.classOrders.empty() ? std::string("<p class=\"empty\">") + t.noOrders + "</p>"
                               : "<div class=\"scroll\">" +
                                     OrdersTable(r.classOrders, page.lang, page.csrf, page.now, {}, linkUp) + "</div>";
    s += "</section></div><div class=\"side-column\">" + OrderForms(page, r.extension) +
         "</div></div></main></body></html>";
    return s;
}

std::string RenderBill(const BillPage& page) {
    const DeskTexts& t = TextsFor(page.lang);
    const Bill& b = page.bill;
    const DeskLanguage lang = page.lang;
    const std::string title = Fill(t.billTitle, {b.extension});
    // Encoded for the address first and then escaped for the attribute it stands in.
    const std::string room = E(UrlEncode(b.extension));
    // The date fields prefer what the clerk typed over the bill's own dates, so a refused entry
    // can be corrected in place. The link back carries the period only when the bill has one.
    std::string s = PageHead(lang, title) + "<script src=\"/assets/desk.js\" defer></script></head><body class=\"bill\">";
    // Its own period, so that the statement printed is always of the dates on the screen.
    s += "<form method=\"get\" action=\"/room/" + room + "/bill\" class=\"no-print bill-actions periods\"><label>" +
         t.from + " <input name=\"from\" size=\"11\" placeholder=\"" + t.dayHint + "\" value=\"" +
         E(LocalDate(lang, page.fromAsTyped.empty() ? b.from : page.fromAsTyped)) + "\"></label><label>" + t.to +
         " <input name=\"to\" size=\"11\" placeholder=\"" + t.dayHint + "\" value=\"" +
         E(LocalDate(lang, page.toAsTyped.empty() ? b.to : page.toAsTyped)) + "\"></label><button>" + t.show +
         "</button><button type=\"button\" id=\"print\">" + t.print + "</button> <a id=\"back\" href=\"/room/" + room +
         (b.from.empty() ? std::string() : "?from=" + E(UrlEncode(b.from)) + "&amp;to=" + E(UrlEncode(b.to))) + "\">" + E(Fill(t.backToRoom, {b.extension})) +
         "</a></form>";
    // With an error the page ends after the form and the message, and no sheet is drawn.
    if (!page.error.empty())
        return s + "<p class=\"notice error no-print\" role=\"alert\">" + E(page.error) + "</p></body></html>";
    // Each address line escaped on its own: the escape turns a line end into U+FFFD.
    std::string address;
    // After the last line, start is one past the size and the loop ends. For "A\nB", of size 3, it
    // takes "A" at 0 and "B" at 2, then stops at 4. An empty address goes round once and adds
    // nothing.
    for (size_t start = 0; start <= page.hotelAddress.size();) {
        size_t end = page.hotelAddress.find('\n', start);
        if (end == std::string::npos) end = page.hotelAddress.size();
        address += (start == 0 ? "" : "<br>") + E(page.hotelAddress.substr(start, end - start));
        start = end + 1;
    }
    const std::string period = E(Fill(t.fromTo, {LocalDate(lang, b.from), LocalDate(lang, b.to)}));
    // Laid out in pages of its own, so that every sheet carries the hotel, the room, the period and its
    // number, and the total stands once, after the last line.
    const size_t lines = b.calls.size();
    // The lines beyond the first sheet are divided by the sheet size, rounded up. If the sizes
    // were 20 and 30, 51 lines would give 1 + (31 + 29) / 30 = 3 sheets. The first test keeps the
    // unsigned subtraction from wrapping, and gives a bill without calls one sheet for its total.
    const size_t pages = lines <= kBillFirstPage ? 1 : 1 + (lines - kBillFirstPage + kBillPage - 1) / kBillPage;
    // Runs on across the sheets, so each one starts at the call where the last one stopped.
    size_t next = 0;
    for (size_t n = 1; n <= pages; ++n) {
        const size_t take = n == 1 ? kBillFirstPage : kBillPage;
        s += "<article class=\"sheet\"><header class=\"hotel\"><p class=\"hotel-name\">" + E(page.hotelName) + "</p>";
        if (n == 1) s += "<p class=\"hotel-address\">" + address + "</p>";
        s += "</header><h1>" + E(title) + "</h1><p class=\"period\">" + t.period + ": <b>" + period + "</b></p>";
        s += std::string("<table class=\"bill-calls\"><thead><tr><th>") + t.started + "</th><th>" + t.calledNumber +
             "</th><th class=\"n\">" + t.duration + "</th><th class=\"n\">" + t.pulses + "</th><th class=\"n\">" +
             t.cost + "</th></tr></thead><tbody>";
        for (size_t k = 0; k < take && next < lines; ++k, ++next) {
            const CallRow& c = b.calls[next];
            // Falls back to the time the record was received when the call's start is not known,
            // and to "?" when neither is.
            const std::string when = c.callStart ? *c.callStart : c.receivedAt.value_or("?");
            // A call without a price gets an empty cell, not a zero, so it can be told from a call
            // that cost nothing.
            const std::string cost = c.costMicros ? LocalAmount(lang, *c.costMicros, c.currency.value_or("")) + " " +
                                                        c.currency.value_or("")
                                                  : std::string();
            s += "<tr><td class=\"t\">" + E(LocalDate(lang, when)) + "</td><td>" + E(c.dialledNumber) +
                 "</td><td class=\"n\">" + Duration(c.durationSeconds) + "</td><td class=\"n\">" +
                 std::to_string(c.pulses) + "</td><td class=\"n\">" + E(cost) + "</td></tr>";
        }
        s += "</tbody>";
        if (n == pages) {
            s += "<tfoot>";
            // One row for each total, since amounts in different currencies can't be added. The
            // label spans the first four columns, which puts the amount under the cost column.
            for (const BillTotal& total : b.totals)
                s += std::string("<tr class=\"total\"><th colspan=\"4\">") + t.total + "</th><td class=\"n\">" +
                     E(LocalAmount(lang, total.costMicros, total.currency) + " " + total.currency) + "</td></tr>";
            // With nothing priced, the bill still ends in a total: a zero without a currency.
            if (b.totals.empty())
                s += std::string("<tr class=\"total\"><th colspan=\"4\">") + t.total + "</th><td class=\"n\">" +
                     E(LocalAmount(lang, 0, "")) + "</td></tr>";
            s += "</tfoot>";
        }
        s += "</table>";
        // These figures are for the whole bill, not for the last sheet.
        if (n == pages)
            s += "<p class=\"muted\">" + CountOf(lang, static_cast<int64_t>(lines), t.callsWord) + ", " +
                 CountOf(lang, b.pulses, t.pulsesWord) + ", " + Duration(b.durationSeconds) + "</p>";
        s += "<footer class=\"page-number\">" + E(Fill(t.pageOf, {std::to_string(n), std::to_string(pages)})) +
             "</footer></article>";
    }
    return s + "</body></html>";
}

}  // namespace pbxhost
