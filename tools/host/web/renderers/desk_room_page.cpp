/*
 * Builds two complete HTML documents as strings: a room's page and a printable bill. The page's
 * language picks the texts and the forms of dates and amounts, and the sections are then appended
 * in document order, so a tag opened in one statement may be closed several statements later. The
 * data arrives ready in RoomPage and BillPage. Room numbers, dates, names and amounts pass through
 * E where they enter the markup here, while the desk's own texts go in as they are.
 */
#include "web/renderers/desk_room_page.h"

#include "web/texts/desk_texts.h"

namespace pbxhost {
namespace {

std::string E(const std::string& text) { return HtmlEscape(text); }

// A GET form, so the chosen days end up in the room's own address. The inputs show the days in the
// clerk's form, but the bill's link carries r.from and r.to unchanged as YYYY-MM-DD, the period
// the page was rendered for. A value in a link is encoded twice, and in this order: UrlEncode for
// the address, then E for the attribute around it.
std::string RoomPeriodForm(const RoomPage& r, const DeskTexts& t) {
    return "<form method=\"get\" action=\"/room/" + E(UrlEncode(r.extension)) + "\" class=\"periods\"><label>" +
           t.from + " <input name=\"from\" size=\"11\" placeholder=\"" + t.dayHint + "\" value=\"" +
           E(LocalDate(r.desk.lang, r.from)) + "\"></label><label>" + t.to + " <input name=\"to\" size=\"11\" "
           "placeholder=\"" + t.dayHint + "\" value=\"" + E(LocalDate(r.desk.lang, r.to)) + "\"></label><button>" +
           t.show + "</button><a class=\"button\" id=\"bill\" href=\"/room/" + E(UrlEncode(r.extension)) + "/bill?from=" +
           E(UrlEncode(r.from)) + "&amp;to=" + E(UrlEncode(r.to)) + "\">" + t.printableBill + "</a></form>";
}

}  // namespace

// The calls and the wake-up reports come from the embedded DeskPage, the two lists of orders from
// RoomPage itself, so the caller has to fill both for the same room and period. The title goes to
// PageHead unescaped and is escaped separately for the heading.
std::string RenderRoom(const RoomPage& r) {
    const DeskPage& page = r.desk;
    const DeskTexts& t = TextsFor(page.lang);
    const std::string title = Fill(t.room, {r.extension});
    std::string s = PageHead(page.lang, title) + "</head><body>" + TopBar(page) + "<main>" + Notice(page);
    s += "<h2 class=\"room-title\">" + E(title) + "</h2><div class=\"layout\"><div class=\"main-column\">" +
         RoomPeriodForm(r, t);
    const CallsView& v = page.calls;
    // A literal cannot be added to another character pointer, so a chain that begins with a
    // literal and a text starts as std::string.
    s += std::string("<section id=\"calls\" class=\"card\"><h2>") + t.calls + " <small>" +
         E(PeriodTitle(page.period, page.lang)) + "</small></h2><p class=\"totals\"><b>" + std::to_string(v.total) +
         "</b> " + t.callsCount + ", <b>" + std::to_string(v.pulses) + "</b> " + t.pulsesCount;
    const std::string cost = MoneyText(v.cost, page.lang);
    // An empty amount leaves out its comma too, so the sentence still ends cleanly after the
    // pulses.
    if (!cost.empty()) s += ", <b>" + E(cost) + "</b>";
    s += "</p>";
    s += v.calls.empty() ? std::string("<p class=\"empty\">") + t.noCallsInPeriod + "</p>"
                         : "<div class=\"scroll\">" + CallsTable(v.calls, page.lang, false) + "</div>";
    // The total counts the whole period, the list only the rows shown: with a total of 1200 and
    // 500 rows the note names 500 and 1200, and with equal counts there is no note.
    if (v.total > static_cast<int64_t>(v.calls.size()))
        s += "<p class=\"muted\">" + Fill(t.newestShown, {std::to_string(v.calls.size()), std::to_string(v.total)}) +
             "</p>";
    s += "</section><section id=\"room-wakeups\" class=\"card\"><h2>" + std::string(t.roomWakeUps) + "</h2>";
    // The orders tables and the order forms are given the page's token; the table of reports below
    // gets only the language and the time.
    s += r.wakeUpOrders.empty() ? std::string("<p class=\"empty\">") + t.noOrders + "</p>"
                                : OrdersTable(r.wakeUpOrders, page.lang, page.csrf, page.now);
    s += std::string("<h3>") + t.wakeUpReports + "</h3>";
    s += page.wakeUps.empty() ? std::string("<p class=\"empty\">") + t.none + "</p>"
                              : WakeUpReportsTable(page.wakeUps, page.lang, page.now);
    s += std::string("</section><section id=\"room-classes\" class=\"card\"><h2>") + t.roomClasses + "</h2>";
    s += r.classOrders.empty() ? std::string("<p class=\"empty\">") + t.noOrders + "</p>"
                               : OrdersTable(r.classOrders, page.lang, page.csrf, page.now);
    s += "</section></div><div class=\"side-column\">" + OrderForms(page.lang, page.csrf, r.extension) +
         "</div></div></main></body></html>";
    return s;
}

// The link above the sheet leads back to the room's page with the bill's own period, so the clerk
// returns to the same calls.
std::string RenderBill(const BillPage& page) {
    const DeskTexts& t = TextsFor(page.lang);
    const Bill& b = page.bill;
    const DeskLanguage lang = page.lang;
    const std::string title = Fill(t.billTitle, {b.extension});
    // Deferred, the script runs once the document is parsed, when the print button already exists.
    std::string s = PageHead(lang, title) + "<script src=\"/assets/desk.js\" defer></script></head><body class=\"bill\">";
    s += "<div class=\"no-print bill-actions\"><button type=\"button\" id=\"print\">" + std::string(t.print) +
         "</button> <a href=\"/room/" + E(UrlEncode(b.extension)) + "?from=" + E(UrlEncode(b.from)) + "&amp;to=" +
         E(UrlEncode(b.to)) + "\">" + E(Fill(t.room, {b.extension})) + "</a></div><article class=\"sheet\">";
    s += "<header class=\"hotel\"><p class=\"hotel-name\">" + E(page.hotelName) + "</p>";
    // Each line of the address escaped on its own: the escape turns a line end into U+FFFD.
    std::string address;
    // The comparison is "not greater", so an empty address still makes one pass and a final line
    // end gives an empty last line. For "A\nB", of size 3, the passes start at 0 and 2, then start
    // becomes 4 and the loop ends. A start equal to the size is still valid for substr and yields
    // an empty string.
    for (size_t start = 0; start <= page.hotelAddress.size();) {
        size_t end = page.hotelAddress.find('\n', start);
        if (end == std::string::npos) end = page.hotelAddress.size();
        address += (start == 0 ? "" : "<br>") + E(page.hotelAddress.substr(start, end - start));
        start = end + 1;
    }
    s += "<p class=\"hotel-address\">" + address + "</p></header>";
    s += "<h1>" + E(title) + "</h1><p class=\"period\">" + t.period + ": " + E(LocalDate(lang, b.from)) + " – " +
         E(LocalDate(lang, b.to)) + "</p>";
    s += std::string("<table class=\"bill-calls\"><thead><tr><th>") + t.started + "</th><th>" + t.calledNumber +
         "</th><th class=\"n\">" + t.duration + "</th><th class=\"n\">" + t.pulses + "</th><th class=\"n\">" + t.cost +
         "</th></tr></thead><tbody>";
    for (const CallRow& c : b.calls) {
        // The call's own start if it is known, else the time of receipt, else a question mark.
        const std::string when = c.callStart ? *c.callStart : c.receivedAt.value_or("?");
        // A call without a cost gets an empty cell, while a cost of 0 is written out as an amount.
        const std::string cost =
            c.costMicros ? LocalAmount(lang, *c.costMicros, c.currency.value_or("")) + " " + c.currency.value_or("") : std::string();
        s += "<tr><td>" + E(LocalDate(lang, when)) + "</td><td>" + E(c.dialledNumber) + "</td><td class=\"n\">" +
             Duration(c.durationSeconds) + "</td><td class=\"n\">" + std::to_string(c.pulses) + "</td><td class=\"n\">" +
             E(cost) + "</td></tr>";
    }
    s += "</tbody><tfoot>";
    // One row for each entry of totals, each with its own currency, so amounts are never added up
    // across entries here. The heading spans the first four of the five columns and leaves the
    // amount under the costs.
    for (const BillTotal& total : b.totals)
        s += std::string("<tr class=\"total\"><th colspan=\"4\">") + t.total + "</th><td class=\"n\">" +
             E(LocalAmount(lang, total.costMicros, total.currency) + " " + total.currency) +
             "</td></tr>";
    // With no totals the bill still ends in a total row: a zero amount without a currency.
    if (b.totals.empty())
        s += std::string("<tr class=\"total\"><th colspan=\"4\">") + t.total + "</th><td class=\"n\">" +
             E(LocalAmount(lang, 0, "")) + "</td></tr>";
    s += "</tfoot></table><p class=\"muted\">" + std::to_string(b.calls.size()) + " " + t.callsCount + ", " +
         std::to_string(b.pulses) + " " + t.pulsesCount + ", " + Duration(b.durationSeconds) + "</p>";
    return s + "</article></body></html>";
}

}  // namespace pbxhost
