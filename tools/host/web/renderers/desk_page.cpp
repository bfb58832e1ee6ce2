/*
 * Turns a DeskPage and its rows into HTML strings, through section builders that read their
 * arguments and keep no state between calls. RenderPage puts the whole page together, RenderLive
 * gives the sections marked data-live alone, and RenderError and RenderLogin give the error and
 * login pages. Values from the data are escaped on their way into markup, while texts from
 * TextsFor mostly go in as they stand. Some helpers return plain text that the caller must escape
 * (PeriodTitle, MoneyText), others finished markup that must not be escaped again (When,
 * OrderText). PageHead and Totals return an element still open, which the caller closes.
 */
#include "web/renderers/desk_page.h"

#include <cstdio>

#include "web/texts/desk_plural.h"

#include "common/host_time.h"
#include "station/money.h"
#include "web/texts/desk_texts.h"

namespace pbxhost {
namespace {

// U+FFFD in UTF-8. HtmlEscape puts it in place of malformed bytes and control characters.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at text[i], or 0.
size_t SequenceLength(std::string_view text, size_t i) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and fail
    // the range tests below.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = byte(i);
    size_t n;
    // Bounds for the second byte alone. Four lead bytes narrow them; the third and fourth bytes
    // are held to 0x80-0xBF in the loop.
    unsigned char low = 0x80, high = 0xBF;
    if (b < 0x80) return 1;
    // Starts at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms of ASCII characters.
    if (b >= 0xC2 && b <= 0xDF) n = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        // A second byte below 0xA0 would be an overlong form of a character under U+0800.
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        // A second byte below 0x90 would be an overlong form of a character under U+10000.
        if (b == 0xF0) low = 0x90;
        // A second byte above 0x8F would pass U+10FFFF, the last code point.
        if (b == 0xF4) high = 0x8F;
    } else {
        // Ends up here with a continuation byte that has no lead, with 0xC0 or 0xC1, or with 0xF5
        // and above.
        return 0;
    }
    // Must come before the bytes after the lead are read: text cut off in the middle of a
    // character would otherwise be read past its end.
    if (i + n > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return n;
}

// Short name for the escaping that values get in text and in double-quoted attributes. Use it once
// per value: a second pass would turn "&amp;" into "&amp;amp;".
std::string E(const std::string& text) { return HtmlEscape(text); }

// The period's filter as a query, for the downloads and the refresh.
std::string PeriodQuery(const DeskPeriod& p) {
    // Values are percent-encoded but the joining "&" is bare, so CallsSection escapes the result
    // before it goes into an href. A period from 2024-05-01 for extension 101 gives
    // "from=2024-05-01&extension=101"; one with no filter gives an empty string.
    std::string q;
    if (p.filter.from) q += "from=" + UrlEncode(*p.filter.from);
    if (p.filter.to) q += std::string(q.empty() ? "" : "&") + "to=" + UrlEncode(*p.filter.to);
    if (p.filter.extension) q += std::string(q.empty() ? "" : "&") + "extension=" + UrlEncode(*p.filter.extension);
    return q;
}

// Plain text, escaped by CallsTable. A call without a cost gives an empty cell rather than a zero,
// and a cost without a currency gives the amount with no trailing space.
std::string CallCost(const CallRow& c, DeskLanguage lang) {
    const std::string currency = c.currency.value_or("");
    return c.costMicros ? LocalAmount(lang, *c.costMicros, currency) + (currency.empty() ? "" : " " + currency) : "";
}

// Turns the order's state into a badge. linkUp changes just the words of a queued order, telling
// one that waits its turn from one that waits for the link.
std::string StateBadge(const OrderRow& o, const DeskTexts& t, bool linkUp) {
    if (o.state == "queued")
        return std::string("<span class=\"badge wait\">") + (linkUp ? t.waiting : t.waitingForLink) + "</span>";
    if (o.state == "sending") return std::string("<span class=\"badge sent\">") + t.sent + "</span>";
    if (o.state == "done") return std::string("<span class=\"badge ok\">") + t.done + "</span>";
    if (o.state == "failed")
        // "0001": given up after its attempts; any other code is a refusal.
        return "<span class=\"badge bad\">" +
               (o.errorCode.empty() || o.errorCode == "0001" ? std::string(t.failed) : Fill(t.failedError, {E(o.errorCode)})) +
               "</span>";
    // A state not named above is shown as it came, escaped, so that the row still says something.
    return "<span class=\"badge\">" + E(o.state) + "</span>";
}

// Counts a silent, reconnecting, starting or stopped link as down alike, so queued orders then
// read as waiting for the link.
bool LinkUp(const DeskPage& page) { return page.live.link == LinkCondition::kAnswering; }

// The newest call the clerk has on her screen; the refresh asks with it so
// that the page can say how many came since, instead of moving her rows.
std::string NewCalls(const DeskPage& page) {
    const DeskTexts& t = TextsFor(page.lang);
    // Counts by id among the rows this page carries, so the figure can't exceed the rows shown.
    // With seenCall 40 and rows 43, 42 and 40 it is 2; with seenCall 0 nothing counts as new.
    int64_t fresh = 0;
    if (page.seenCall > 0)
        for (const CallRow& c : page.calls.calls) fresh += c.id > page.seenCall ? 1 : 0;
    // The element is written even when nothing is new, with data-new="0" and no button, so its id
    // is there whenever the table is.
    std::string s = "<div class=\"news\" id=\"calls-news\" role=\"status\" data-new=\"" + std::to_string(fresh) + "\">";
    if (fresh > 0)
        s += "<span>" + CountOf(page.lang, fresh, t.newCallsWord) + "</span> <button type=\"button\" class=\"show-new\">" +
             t.showNew + "</button>";
    return s + "</div>";
}

// Stands in the top bar of the page and also comes alone from RenderLive, under the same id.
std::string LinkSection(const DeskPage& page) {
    const DeskTexts& t = TextsFor(page.lang);
    const LiveSnapshot& l = page.live;
    // Already escaped here, since the Fill calls below put it straight into markup. Without a
    // start time it is empty and the state's text appears without one.
    const std::string since = l.linkSince.empty() ? "" : Fill(t.since, {E(LocalDate(page.lang, l.linkSince))});
    std::string badge;
    // A new LinkCondition needs its own case: there is no default, and badge would stay empty.
    switch (l.link) {
        case LinkCondition::kAnswering: badge = std::string("<span class=\"state up\">") + t.answering + "</span>"; break;
        case LinkCondition::kSilent: badge = "<span class=\"state down\">" + Fill(t.silentSince, {since}) + "</span>"; break;
        case LinkCondition::kReconnecting:
            badge = "<span class=\"state down\">" + Fill(t.lostSince, {since}) + "</span>";
            break;
        case LinkCondition::kStarting:
            badge = "<span class=\"state wait\">" + Fill(t.startingSince, {since}) + "</span>";
            break;
        case LinkCondition::kStopped: badge = std::string("<span class=\"state off\">") + t.hostStopped + "</span>"; break;
    }
    std::string s = "<section id=\"link\" data-live class=\"link\">" + badge + "<dl>";
    s += std::string("<div><dt>") + t.lastReport + "</dt><dd>" +
         (page.lastReport ? E(LocalDate(page.lang, *page.lastReport)) : std::string(t.noneYet)) + "</dd></div>";
    if (!l.linkDetail.empty()) s += std::string("<div><dt>") + t.link + "</dt><dd>" + E(LinkDetailText(page.lang, l.linkDetail)) + "</dd></div>";
    if (page.tcp) {
        // The first connection is no reconnect: 3 connections made show as 2, while 0 and 1 both
        // show as 0.
        const int reconnects = l.connectionsMade > 1 ? l.connectionsMade - 1 : 0;
        s += std::string("<div><dt>") + t.tcpReconnects + "</dt><dd>" + std::to_string(reconnects) + "</dd></div>";
    }
    // Left out for a stopped host, where a driver that isn't running would be announced as
    // restarting.
    if (l.link != LinkCondition::kStopped)
        s += std::string("<div><dt>") + t.driver + "</dt><dd>" +
             (l.driverRunning ? std::string(t.running) : std::string("<span class=\"warn\">") + t.restarting + "</span>") +
             "</dd></div>";
    s += std::string("<div><dt>") + t.updated + "</dt><dd id=\"updated\">" + E(LocalDate(page.lang, page.now)) + "</dd></div>";
    return s + "</dl></section>";
}

// Heading, totals with the download links, then the news line and the table. The early return for
// an empty period comes after the totals, so the paragraph they share is already closed.
std::string CallsSection(const DeskPage& page) {
    const DeskTexts& t = TextsFor(page.lang);
    const CallsView& v = page.calls;
    std::string s = std::string("<section id=\"calls\" data-live class=\"card\"><h2>") + t.calls + " <small>" +
                    E(PeriodTitle(page.period, page.lang)) + "</small></h2>";
    // Totals leaves its paragraph open so that the three download links can stand in it; the
    // closing tag comes with the last link.
    s += Totals(v.total, v.pulses, v.cost, page.lang);
    // The links repeat the period's filter, so a download covers the period of the heading and not
    // just the rows on the page.
    s += " <a class=\"button\" href=\"/calls.csv?" + E(PeriodQuery(page.period)) + "\">CSV</a>";
    s += " <a class=\"button\" href=\"/calls.csv?" + E(PeriodQuery(page.period)) + "&amp;form=spreadsheet\">" +
         t.csvSpreadsheet + "</a>";
    s += " <a class=\"button\" href=\"/calls.xlsx?" + E(PeriodQuery(page.period)) + "\">Excel (.xlsx)</a></p>";
    if (v.calls.empty()) return s + "<p class=\"empty\">" + t.noCallsInPeriod + "</p></section>";
    s += NewCalls(page);
    s += "<div class=\"scroll\">" + CallsTable(v.calls, page.lang, true) + "</div>";
    // The total is for the whole period while the rows may be cut short: with 200 rows out of 950
    // the line names both numbers.
    if (v.total > static_cast<int64_t>(v.calls.size()))
        s += "<p class=\"muted\">" +
             Fill(t.newestShown, {std::to_string(v.calls.size()), std::to_string(v.total)}) + "</p>";
    return s + "</section>";
}

// One row per extension with its totals and a link to its bill for the period on the page.
std::string RoomsSection(const DeskPage& page) {
    const DeskTexts& t = TextsFor(page.lang);
    std::string s = std::string("<section id=\"rooms\" data-live class=\"card\"><h2>") + t.roomTotals + "</h2>";
    if (page.calls.rooms.empty()) return s + "<p class=\"empty\">" + t.noCalls + "</p></section>";
    s += std::string("<table class=\"list rooms\"><thead><tr><th>") + t.extension + "</th><th class=\"n\">" + t.calls +
         "</th><th class=\"n\">" + t.time + "</th><th class=\"n\">" + t.pulses + "</th><th class=\"n\">" + t.cost +
         "</th><th></th></tr></thead><tbody>";
    // Stays empty when the period has no start, and the bill link then carries no "from".
    const std::string from = page.period.filter.from.value_or("");
    // A period with no end is billed up to today, the first ten characters of now: "2024-05-03
    // 14:20:00" gives 2024-05-03.
    const std::string to = page.period.filter.to.value_or(page.now.substr(0, 10));
    for (const RoomTotal& r : page.calls.rooms) {
        // Built as a plain URL and escaped as a whole where it enters the href. Extension 101 from
        // 2024-05-01 to 2024-05-03 becomes "/room/101/bill?from=2024-05-01&to=2024-05-03".
        std::string bill = "/room/" + UrlEncode(r.extension) + "/bill?";
        if (!from.empty()) bill += "from=" + UrlEncode(from) + "&";
        bill += "to=" + UrlEncode(to);
        // A room and its bill are an extension's: calls the exchange sent without one have neither.
        const bool room = !r.extension.empty();
        s += "<tr><td data-label=\"" + std::string(t.extension) + "\">" +
             (room ? "<a href=\"/room/" + E(UrlEncode(r.extension)) + "\">" + E(r.extension) + "</a>" : std::string()) +
             "</td>" + Cell(t.calls, std::to_string(r.calls), "n") + Cell(t.time, Duration(r.seconds), "n") +
             Cell(t.pulses, std::to_string(r.pulses), "n") + Cell(t.cost, E(MoneyText(r.cost, page.lang)), "n") +
             "<td>" + (room ? "<a href=\"" + E(bill) + "\">" + t.bill + "</a>" : std::string()) + "</td></tr>";
    }
    return s + "</tbody></table></section>";
}

std::string ChartSection(const DeskPage& page) {
    return std::string("<section id=\"chart\" data-live class=\"card\"><h2>") + TextsFor(page.lang).callsPerHour +
           "</h2>" + CallsPerHourSvg(page.calls.perHour, page.lang) + "</section>";
}

// WakeUpFates sets the orders against the wake-up reports, and OrdersTable looks its result up by
// order id.
std::string OrdersSection(const DeskPage& page) {
    const DeskTexts& t = TextsFor(page.lang);
    std::string s = std::string("<section id=\"orders\" data-live class=\"card\"><h2>") + t.orders + "</h2>";
    if (page.orders.empty()) return s + "<p class=\"empty\">" + t.noOrders + "</p></section>";
    return s + "<div class=\"scroll\">" +
           OrdersTable(page.orders, page.lang, page.csrf, page.now, WakeUpFates(page.orders, page.wakeUps), LinkUp(page)) +
           "</div></section>";
}

std::string WakeUpsSection(const DeskPage& page) {
    const DeskTexts& t = TextsFor(page.lang);
    std::string s = std::string("<section id=\"wakeups\" data-live class=\"card\"><h2>") + t.wakeUpReports + "</h2>";
    if (page.wakeUps.empty()) return s + "<p class=\"empty\">" + t.none + "</p></section>";
    return s + "<div class=\"scroll\">" + WakeUpReportsTable(page.wakeUps, page.lang, page.now) + "</div></section>";
}

// Has no test for an empty list, unlike its neighbours: TonightList writes that message itself.
std::string TonightSection(const DeskPage& page) {
    return "<section id=\"tonight\" data-live class=\"card\"><h2>" + std::string(TextsFor(page.lang).tonight) +
           "</h2>" + TonightList(page.tonight, page.lang, page.csrf, LinkUp(page)) + "</section>";
}

// Two separate GET forms, so a request carries either a day or a month. Both repeat the extension,
// which keeps a narrowed view narrowed; the link to today drops it.
std::string PeriodForms(const DeskPage& page) {
    const DeskTexts& t = TextsFor(page.lang);
    // Escaped once here, as the lambda below puts it into the value attribute unchanged.
    const std::string ext = page.period.filter.extension ? E(*page.period.filter.extension) : "";
    // Both forms have an extension field under the same label; the extra words in the span tell
    // them apart.
    const auto room = [&](const char* hidden) {
        return std::string("<label>") + t.extension + "<span class=\"vh\">" + hidden +
               "</span> <input name=\"extension\" size=\"5\" value=\"" + ext + "\"></label>";
    };
    return std::string("<div class=\"periods\"><form method=\"get\" action=\"/\"><label>") + t.day +
           " <input name=\"day\" size=\"11\" placeholder=\"" + t.dayHint + "\" value=\"" +
           E(LocalDate(page.lang, page.period.day)) + "\"></label>" + room(t.forDay) + "<button>" + t.show +
           "</button></form><form method=\"get\" action=\"/\"><label>" + t.month + " <input name=\"month\" size=\"8\" "
           "placeholder=\"" + t.monthHint + "\" value=\"" + E(LocalDate(page.lang, page.period.month)) + "\"></label>" +
           room(t.forMonth) + "<button>" + t.show + "</button></form><a class=\"button\" href=\"/\">" + t.today + "</a>" +
           RoomSearch(page.lang, page.knownRooms) + "</div>";
}

}  // namespace

// Keeps the unreserved characters of RFC 3986 and writes the other bytes as %XX, one by one, so a
// UTF-8 character becomes several groups. A space becomes %20, not "+", which makes the result fit
// for a path as well as a query.
std::string UrlEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The loop variable must be unsigned: a negative char would shift to a negative index into
    // kHex.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Hours run on past a day instead of turning into days: 3725 seconds give "1:02:05" and 90000 give
// "25:00:00".
std::string Duration(int64_t seconds) {
    // Always with the hours, so that a call's time and a room's total read alike.
    char text[32];
    // The buffer is large enough for the largest int64_t, whose hours take 16 digits.
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

// Returns the paragraph without its closing tag, so that the caller can add to it; the caller must
// write the tag. FormOf picks the word form for each count, and the cost is left out when there
// are no sums.
std::string Totals(int64_t calls, int64_t pulses, const std::vector<Money>& cost, DeskLanguage lang) {
    const DeskTexts& t = TextsFor(lang);
    std::string s = "<p class=\"totals\"><b>" + std::to_string(calls) + "</b> " + FormOf(lang, calls, t.callsWord) +
                    ", <b>" + std::to_string(pulses) + "</b> " + FormOf(lang, pulses, t.pulsesWord);
    const std::string money = MoneyText(cost, lang);
    if (!money.empty()) s += ", <b>" + E(money) + "</b>";
    return s;
}

// Gives the time alone for a moment of today, otherwise the full local date. With now on
// 2024-05-03, "2024-05-03 07:15:00" becomes "07:15:00". The length test keeps values of another
// shape, such as a bare date, away from the cut at position 11. The result is already escaped.
std::string When(const std::string& at, const std::string& now, DeskLanguage lang) {
    if (at.size() == 19 && now.size() >= 10 && at.compare(0, 10, now, 0, 10) == 0) return E(at.substr(11));
    return E(LocalDate(lang, at));
}

// Carried by the order forms, the cancel buttons and the logout form; a new form that posts on the
// visitor's behalf needs it too.
std::string CsrfField(const std::string& csrf) {
    return "<input type=\"hidden\" name=\"csrf\" value=\"" + E(csrf) + "\">";
}

// The label is escaped but html goes in as it is, so the caller escapes the value first. An empty
// cls leaves the class attribute out; it must not be null, as its first character is read.
std::string Cell(const char* label, const std::string& html, const char* cls) {
    return std::string("<td") + (*cls ? std::string(" class=\"") + cls + "\"" : std::string()) + " data-label=\"" +
           E(label) + "\">" + html + "</td>";
}

// Takes the first that fits: today by default, a chosen day, a month, then a range whose missing
// ends are put in words. The extension is added to whichever was taken. The result is plain text
// for the caller to escape.
std::string PeriodTitle(const DeskPeriod& p, DeskLanguage lang) {
    const DeskTexts& t = TextsFor(lang);
    std::string title;
    if (!p.day.empty() && p.byDefault) title = Fill(t.todayIs, {LocalDate(lang, p.day)});
    else if (!p.day.empty()) title = LocalDate(lang, p.day);
    else if (!p.month.empty()) title = MonthTitle(lang, p.month);
    else
        title = Fill(t.fromTo, {p.filter.from ? LocalDate(lang, *p.filter.from) : std::string(t.firstCall),
                                p.filter.to ? LocalDate(lang, *p.filter.to) : std::string(t.toToday)});
    if (p.filter.extension) title += Fill(t.ofExtension, {*p.filter.extension});
    return title;
}

// withExtension governs both the heading and the cell of that column; change the two together or
// the columns shift against their headings.
std::string CallsTable(const std::vector<CallRow>& calls, DeskLanguage lang, bool withExtension) {
    const DeskTexts& t = TextsFor(lang);
    std::string s = std::string("<table class=\"calls list\"><thead><tr><th>") + t.started + "</th>" +
                    (withExtension ? std::string("<th>") + t.extension + "</th>" : std::string()) + "<th>" + t.number +
                    "</th><th class=\"n\">" + t.duration + "</th><th class=\"n\">" + t.pulses + "</th><th class=\"n\">" +
                    t.cost + "</th></tr></thead><tbody>";
    for (const CallRow& c : calls) {
        // A call without a start time shows when it was received instead, in muted type, and a
        // question mark when that is missing too. The dates are escaped before Fill because its
        // result goes straight into the cell.
        const std::string started =
            c.callStart ? E(LocalDate(lang, *c.callStart))
                        : "<span class=\"muted\">" +
                              Fill(t.received, {c.receivedAt ? E(LocalDate(lang, *c.receivedAt)) : std::string("?")}) +
                              "</span>";
        s += "<tr data-call=\"" + std::to_string(c.id) + "\">" + Cell(t.started, started, "t") +
             (withExtension ? "<td data-label=\"" + std::string(t.extension) + "\">" + E(c.callingExtension) + "</td>"
                            : std::string()) +
             Cell(t.number, E(c.dialledNumber), "number") + Cell(t.duration, Duration(c.durationSeconds), "n") +
             Cell(t.pulses, std::to_string(c.pulses), "n") + Cell(t.cost, E(CallCost(c, lang)), "n") + "</tr>";
    }
    return s + "</tbody></table>";
}

// Returns markup, with its parts escaped one by one. A kind other than "wake" or "cancel" reads as
// a class of service; OrdersTable passes an empty date for those, and the time worked out from it
// goes unused.
std::string OrderText(const OrderRow& o, const std::string& wakeUpDate, DeskLanguage lang) {
    const DeskTexts& t = TextsFor(lang);
    const std::string at = E(LocalDayAt(lang, wakeUpDate, o.wakeUpTime));
    return o.kind == "wake"     ? Fill(t.wakeUpAt, {E(o.extension), at})
           : o.kind == "cancel" ? Fill(t.cancelWakeUpAt, {E(o.extension), at})
                                : Fill(t.classFor, {E(o.classCode), E(o.extension)});
}

// "Y" is answered and "N" not answered; another status is shown as its code, so that an unfamiliar
// one stays visible.
std::string WakeUpStatus(const std::string& status, DeskLanguage lang) {
    const DeskTexts& t = TextsFor(lang);
    if (status == "Y") return std::string("<span class=\"badge ok\">") + t.answered + "</span>";
    if (status == "N") return std::string("<span class=\"badge bad\">") + t.notAnswered + "</span>";
    return "<span class=\"badge\">" + Fill(t.statusCode, {E(status)}) + "</span>";
}

// A small form of its own that posts a cancel order with the same field names as OrderForm: kind,
// extension and value, the last being the wake-up's time. The question in data-confirm is filled
// with raw values and escaped once as a whole.
std::string CancelButton(const std::string& extension, const std::string& time, const std::string& csrf,
                         DeskLanguage lang) {
    const DeskTexts& t = TextsFor(lang);
    return "<form method=\"post\" action=\"/orders\" data-confirm=\"" + E(Fill(t.confirmCancel, {extension, time})) +
           "\">" + CsrfField(csrf) +
           "<input type=\"hidden\" name=\"kind\" value=\"cancel\"><input type=\"hidden\" name=\"extension\""
           " value=\"" + E(extension) + "\"><input type=\"hidden\" name=\"value\" value=\"" + E(time) +
           "\"><button class=\"small\">" + t.cancel + "</button></form>";
}

// What became of a wake-up once the exchange had it; empty while it stands.
std::string FateBadge(const WakeUpFate& fate, DeskLanguage lang) {
    // The order of the tests is the rule: a reported status outranks a cancellation, and a
    // cancellation outranks a replacement. An empty result lets OrdersTable add nothing and
    // TonightList fall back on the order's state.
    const DeskTexts& t = TextsFor(lang);
    if (fate.status) return WakeUpStatus(*fate.status, lang);
    // Once cancelledBy reads "done" the wake-up counts as cancelled; another non-empty value means
    // the cancellation is still on its way.
    if (fate.cancelledBy == "done") return std::string("<span class=\"badge\">") + t.cancelled + "</span>";
    if (!fate.cancelledBy.empty()) return std::string("<span class=\"badge wait\">") + t.beingCancelled + "</span>";
    if (fate.replaced) return std::string("<span class=\"badge\">") + t.replaced + "</span>";
    return "";
}

// The fates are keyed by order id and need not hold an entry for each order.
std::string OrdersTable(const std::vector<OrderRow>& orders, DeskLanguage lang, const std::string& csrf,
                        const std::string& now, const std::map<int64_t, WakeUpFate>& fates, bool linkUp) {
    const DeskTexts& t = TextsFor(lang);
    std::string s = std::string("<table class=\"list orders\"><thead><tr><th>#</th><th>") + t.order + "</th><th>" +
                    t.state + "</th><th class=\"n\">" + t.tries + "</th><th>" + t.queued + "</th><th>" + t.finished +
                    "</th><th></th></tr></thead><tbody>";
    for (const OrderRow& o : orders) {
        const auto fate = fates.find(o.id);
        // An order without a fate counts as standing, so a missing entry doesn't take the cancel
        // button away.
        const bool standing = fate == fates.end() || fate->second.Open();
        // Offered just for a wake-up that is done and still standing. One that is queued, sending
        // or failed gets no button in this table.
        const std::string action =
            o.kind == "wake" && o.state == "done" && standing ? CancelButton(o.extension, o.wakeUpTime, csrf, lang) : "";
        // The order holds a time without a date, so the day is worked out from when it was queued.
        // A class order has no wake-up time and gets no date.
        const std::string date = o.kind == "class" ? "" : WakeUpDay(o.queuedAt, o.wakeUpTime);
        // Stands after the state badge in the same cell: the badge tells how the order went, this
        // what became of the wake-up.
        const std::string after = fate == fates.end() ? "" : FateBadge(fate->second, lang);
        s += "<tr class=\"order-" + E(o.state) + "\" data-order=\"" + std::to_string(o.id) + "\">" +
             Cell("#", std::to_string(o.id), "") + Cell(t.order, OrderText(o, date, lang), "t") +
             Cell(t.state, StateBadge(o, t, linkUp) + (after.empty() ? "" : " " + after), "t") +
             Cell(t.tries, std::to_string(o.attempts), "n") + Cell(t.queued, When(o.queuedAt, now, lang), "t") +
             Cell(t.finished, o.finishedAt.empty() ? "" : When(o.finishedAt, now, lang), "t") + "<td>" + action +
             "</td></tr>";
    }
    return s + "</tbody></table>";
}


// A missing wake-up time or time of receipt shows as a question mark. The report's code follows
// the status badge, so that both can be read together.
std::string WakeUpReportsTable(const std::vector<DeskWakeUp>& reports, DeskLanguage lang, const std::string& now) {
    const DeskTexts& t = TextsFor(lang);
    std::string s = std::string("<table class=\"list\"><thead><tr><th>") + t.wakeUp + "</th><th>" + t.extension +
                    "</th><th>" + t.report + "</th><th>" + t.receivedColumn + "</th></tr></thead><tbody>";
    for (const DeskWakeUp& w : reports) {
        s += "<tr>" + Cell(t.wakeUp, w.wakeUpAt ? E(LocalDate(lang, *w.wakeUpAt)) : "?", "t") +
             Cell(t.extension, E(w.extension), "") +
             Cell(t.report, WakeUpStatus(w.status, lang) + " <span class=\"muted\">" + t.code + " " + E(w.code) + "</span>",
                  "t") +
             Cell(t.receivedColumn, w.receivedAt ? When(*w.receivedAt, now, lang) : "?", "t") + "</tr>";
    }
    return s + "</tbody></table>";
}

// Takes its cancel button from the fate alone, so a wake-up still queued can have one here though
// it has none in OrdersTable.
std::string TonightList(const std::vector<TonightWakeUp>& list, DeskLanguage lang, const std::string& csrf, bool linkUp) {
    const DeskTexts& t = TextsFor(lang);
    if (list.empty()) return std::string("<p class=\"empty\">") + t.noWakeUpsTonight + "</p>";
    std::string s = std::string("<table class=\"list\"><thead><tr><th>") + t.wakeUp + "</th><th>" + t.findRoom +
                    "</th><th>" + t.report + "</th><th></th></tr></thead><tbody>";
    for (const TonightWakeUp& w : list) {
        // The first answer found wins: the fate, then the state of an order not yet done, then "no
        // answer yet". A done order with nothing reported ends at the last.
        std::string answer = FateBadge(w.fate, lang);
        if (answer.empty() && w.state == "queued")
            answer = std::string("<span class=\"badge wait\">") + (linkUp ? t.waiting : t.waitingForLink) + "</span>";
        if (answer.empty() && w.state == "sending") answer = std::string("<span class=\"badge sent\">") + t.sent + "</span>";
        if (answer.empty()) answer = std::string("<span class=\"muted\">") + t.noAnswerYet + "</span>";
        // The row is marked as cancelled as soon as a cancellation exists, even while the badge
        // still says it is under way.
        s += "<tr data-wakeup=\"" + E(w.extension) + " " + E(w.time) + "\"" +
             (w.fate.cancelledBy.empty() ? "" : " class=\"cancelled\"") + ">" +
             Cell(t.wakeUp, E(LocalDayAt(lang, w.at.substr(0, 10), w.time)), "t") +
             Cell(t.findRoom, "<a href=\"/room/" + E(UrlEncode(w.extension)) + "\">" + E(w.extension) + "</a>", "") +
             Cell(t.report, answer, "t") + "<td>" +
             (w.fate.Open() ? CancelButton(w.extension, w.time, csrf, lang) : std::string()) + "</td></tr>";
    }
    return s + "</tbody></table>";
}

// Opens a room's page by its extension. The list of known rooms is written here once, and the
// extension fields of OrderForm refer to it by the same id, so renaming it means changing both.
std::string RoomSearch(DeskLanguage lang, const std::vector<std::string>& rooms) {
    const DeskTexts& t = TextsFor(lang);
    std::string s = std::string("<form method=\"get\" action=\"/room\" class=\"room-search\" role=\"search\"><label>") +
                    t.findRoom + " <input name=\"extension\" inputmode=\"numeric\" maxlength=\"4\" size=\"5\" "
                    "autocomplete=\"off\" required" + (rooms.empty() ? "" : " list=\"known-rooms\"") + "></label><button>" +
                    t.open + "</button>";
    if (!rooms.empty()) {
        s += "<datalist id=\"known-rooms\">";
        for (const std::string& room : rooms) s += "<option value=\"" + E(room) + "\">";
        s += "</datalist>";
    }
    return s + "</form>";
}

// One form for three kinds: "wake", "cancel" and "class". Another kind would get the words of the
// cancel form but post its own name.
std::string OrderForm(const DeskPage& page, const char* kind, const std::string& extension) {
    const DeskLanguage lang = page.lang;
    const DeskTexts& t = TextsFor(lang);
    // Compared as a std::string because kind is a char pointer, and == on the bare pointer would
    // compare addresses.
    const bool isClass = std::string(kind) == "class";
    const bool wake = std::string(kind) == "wake";
    const char* title = isClass ? t.classOfService : wake ? t.wakeUpCall : t.cancelAWakeUp;
    const char* valueLabel = isClass ? t.classWord : t.time;
    const char* hint = isClass ? t.classHint : t.timeHint;
    const char* button = isClass ? t.setClass : wake ? t.orderWakeUp : t.cancelWakeUp;
    const char* roomFor = isClass ? t.forClass : wake ? t.forWake : t.forCancel;
    // A refused order comes back with what was typed, and its fault beside its field.
    const bool echoed = page.echo.kind == kind;
    // The kind in the id keeps the three forms and their fields apart when they stand on one page.
    const std::string id = std::string("form-") + kind;
    // Escapes the value but not the attributes, which must come as finished markup.
    const auto field = [&](const char* name, const std::string& value, const std::string& attributes) {
        const bool wrong = echoed && page.echo.field == name;
        std::string f = "<input name=\"" + std::string(name) + "\" id=\"" + id + "-" + name + "\" " + attributes +
                        " autocomplete=\"off\" required value=\"" + E(value) + "\"";
        // Ties the input to the message written just below by its id, and moves the cursor there.
        // The echo names one kind and one field, so a single input on the page can take the focus.
        if (wrong) f += " aria-invalid=\"true\" aria-describedby=\"" + id + "-" + name + "-error\" autofocus";
        f += ">";
        if (wrong) f += "<span class=\"field-error\" id=\"" + id + "-" + name + "-error\">" + E(page.echo.message) + "</span>";
        return f;
    };
    // On a room's page the form carries the way back to that room; with an empty extension, as on
    // the front page, there is no "back" field.
    std::string s = "<form method=\"post\" action=\"/orders\" class=\"order\" id=\"" + id + "\"><h3>" + title + "</h3>" +
                    CsrfField(page.csrf) + "<input type=\"hidden\" name=\"kind\" value=\"" + kind + "\">" +
                    (extension.empty() ? std::string()
                                       : "<input type=\"hidden\" name=\"back\" value=\"/room/" + E(UrlEncode(extension)) + "\">");
    // What was typed goes before the page's own extension, so a refused order isn't silently reset
    // to the room.
    s += "<label>" + std::string(t.extension) + "<span class=\"vh\">" + roomFor + "</span> " +
         field("extension", echoed ? page.echo.extension : extension,
               std::string("inputmode=\"numeric\" maxlength=\"4\" size=\"5\"") +
                   (page.knownRooms.empty() ? "" : " list=\"known-rooms\"")) +
         "</label>";
    // Empty for wake-ups and cancellations, and for a class form without names; the test further
    // down uses it to decide whether to write the lists.
    const std::string list = isClass && !page.classNames.empty() ? " list=\"class-names\"" : "";
    const char* valueFor = isClass ? "" : wake ? t.forWakeTime : t.forCancelTime;
    s += "<label>" + std::string(valueLabel) + "<span class=\"vh\">" + valueFor + "</span> " +
         field("value", echoed ? page.echo.value : "",
               std::string("maxlength=\"") + (isClass ? "2" : "8") + "\" size=\"6\" placeholder=\"" + hint + "\"" + list) +
         "</label>";
    // The names appear twice: as suggestions for the field, and as a plain list to read without
    // opening it.
    if (!list.empty()) {
        s += "<datalist id=\"class-names\">";
        for (const ClassName& c : page.classNames)
            s += "<option value=\"" + E(c.code) + "\" label=\"" + E(c.code + " – " + c.name) + "\">" + E(c.name) + "</option>";
        s += "</datalist><ul class=\"class-names\">";
        for (const ClassName& c : page.classNames) s += "<li><b>" + E(c.code) + "</b> " + E(c.name) + "</li>";
        s += "</ul>";
    }
    return s + "<button>" + button + "</button></form>";
}

// The id is the target of the skip link in TopBar, and tabindex -1 lets the section take the focus
// from it without becoming a stop of its own for the Tab key.
std::string OrderForms(const DeskPage& page, const std::string& extension) {
    return std::string("<section class=\"card forms\" id=\"forms\" tabindex=\"-1\"><h2>") +
           TextsFor(page.lang).ordersToExchange + "</h2>" + OrderForm(page, "wake", extension) +
           OrderForm(page, "cancel", extension) + OrderForm(page, "class", extension) + "</section>";
}

// Leaves the head open so that RenderPage can add its script; the caller closes it. The empty
// data: icon keeps browsers from asking for /favicon.ico.
std::string PageHead(DeskLanguage lang, const std::string& title) {
    return std::string("<!DOCTYPE html><html lang=\"") + TextsFor(lang).lang +
           "\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<link rel=\"icon\" href=\"data:,\"><link rel=\"stylesheet\" href=\"/assets/desk.css\"><title>" +
           E(title) + "</title>";
}

// Shared by the page and the error page, so both show the state of the link, the languages and,
// for a visitor who is logged in, the logout button.
std::string TopBar(const DeskPage& page) {
    const DeskTexts& t = TextsFor(page.lang);
    std::string s = std::string("<a class=\"skip\" href=\"#forms\">") + t.skipToForms +
                    "</a><header class=\"top\"><div class=\"brand\"><h1><a href=\"/\">" + t.frontDesk +
                    "</a></h1><span>" + t.exchange + "</span></div>" + LinkSection(page) +
                    "<nav class=\"languages\" aria-label=\"" + t.language + "\">";
    // The current language is bold text and the other a link that keeps the present query:
    // "day=2024-05-03" leads to "?day=2024-05-03&lang=en".
    for (DeskLanguage l : {DeskLanguage::kCroatian, DeskLanguage::kEnglish}) {
        const char* code = LanguageCode(l);
        s += l == page.lang ? std::string("<b>") + code + "</b>"
                            : "<a href=\"?" + E(page.query.empty() ? "" : page.query + "&") + "lang=" + code +
                                  "\" hreflang=\"" + code + "\" lang=\"" + code + "\">" + code + "</a>";
    }
    s += "</nav>";
    if (page.loggedIn)
        s += "<form method=\"post\" action=\"/logout\" class=\"logout\">" + CsrfField(page.csrf) +
             "<button class=\"small\">" + t.logOut + "</button></form>";
    return s + "</header>";
}

// Shared by Notice and the login page. Gives an empty string when plainText is false, so callers
// can add it without a test.
static std::string PlainTextNotice(bool plainText, DeskLanguage lang) {
    return plainText ? "<p class=\"notice error\" role=\"alert\">" + MessageText(lang, &DeskMessages::notEncrypted) +
                           "</p>"
                     : "";
}

// Written with the hidden attribute, so it stays unseen until that is removed. RenderLive leaves
// it out, since it belongs to the page around the live sections.
std::string StaleBanner(DeskLanguage lang) {
    return std::string("<p id=\"stale\" role=\"alert\" hidden>") + TextsFor(lang).stale + "</p>";
}

// The plain-text notice comes first and appears even without a message. If a message is marked
// both error and warning, error wins.
std::string Notice(const DeskPage& page) {
    if (page.notice.empty()) return PlainTextNotice(page.plainText, page.lang);
    return PlainTextNotice(page.plainText, page.lang) + "<p class=\"notice " +
           (page.noticeIsError ? "error" : page.noticeIsWarning ? "warning" : "ok") +
           "\" role=\"status\">" + E(page.notice) + "</p>";
}

// Has no data-live mark and isn't part of RenderLive, so the log is as old as the page itself. The
// filter is put back into its field to show what the lines were chosen by.
std::string LogSection(const DeskPage& page) {
    const DeskTexts& t = TextsFor(page.lang);
    std::string s = std::string("<section id=\"log\" class=\"card\"><h2>") + t.log + "</h2><form method=\"get\" "
                    "action=\"/\" class=\"periods\"><label>" + t.filter + " <input name=\"log\" size=\"20\" value=\"" +
                    E(page.logFilter) + "\"></label><button>" + t.show + "</button></form>";
    if (page.log.empty()) return s + "<p class=\"empty\">" + t.noLogLines + "</p></section>";
    s += "<ol class=\"log\">";
    for (const LogLine& l : page.log)
        s += "<li><span class=\"t\">" + (l.loggedAt ? When(*l.loggedAt, page.now, page.lang) : std::string("?")) +
             "</span> <span class=\"badge\">" + E(LogSourceText(page.lang, l.source)) + "</span> <span class=\"log-text\">" + E(l.text) +
             "</span></li>";
    return s + "</ol></section>";
}

// Makes text fit for HTML and keeps the output well-formed UTF-8: the five markup characters
// become entities, and malformed bytes and control characters become U+FFFD.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t n = SequenceLength(text, i);
        // Moves on by one byte and not by the length the lead byte promised, so a broken sequence
        // can't swallow what follows. 0xC3 before "<" gives U+FFFD and then "&lt;".
        if (n == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        if (n == 1) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&#39;"; break;
                // Takes in tabs and line breaks too, as they lie below 0x20: text of several lines
                // comes out on one, with U+FFFD between its parts.
                default: out += c < 0x20 || c == 0x7F ? kReplacement : std::string(1, static_cast<char>(c));
            }
        } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            out += kReplacement;  // C1 controls
        } else {
            // Longer sequences go in whole, as SequenceLength has checked them and none of their
            // bytes can be a markup character.
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

// Sums in different currencies are not added up but joined with " + ", each followed by its
// currency. No sums give an empty string, which Totals tests for. The result is plain text.
std::string MoneyText(const std::vector<Money>& sums, DeskLanguage lang) {
    std::string text;
    for (const Money& m : sums) text += (text.empty() ? "" : " + ") + LocalAmount(lang, m.micros, m.currency) + " " + m.currency;
    return text;
}

// Draws 24 bars scaled to the busiest hour, which stands as the upper number on the axis. The
// viewBox repeats 480 and 150 as text and must follow kWidth and kHeight.
std::string CallsPerHourSvg(const std::array<int64_t, 24>& perHour, DeskLanguage lang) {
    constexpr int kWidth = 480, kHeight = 150, kLeft = 28, kBottom = 20, kTop = 10;
    int64_t most = 0;
    for (int64_t n : perHour) most = n > most ? n : most;
    // (480 - 28) / 24 is about 18.8 units per hour; a bar starts 2 in and is 4 narrower, which
    // leaves a gap between neighbours.
    const double barSpace = (kWidth - kLeft) / 24.0;
    // 150 - 20 - 10 leaves 120 units for the tallest bar, with its foot on the axis at 130.
    const double plot = kHeight - kBottom - kTop;
    char buffer[256];
    std::string s = std::string("<svg class=\"chart\" viewBox=\"0 0 480 150\" role=\"img\" aria-label=\"") +
                    TextsFor(lang).callsPerHour + "\" xmlns=\"http://www.w3.org/2000/svg\">";
    std::snprintf(buffer, sizeof buffer,
                  "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#9aa5b1\"/>"
                  "<text x=\"%d\" y=\"%d\" text-anchor=\"end\" class=\"axis\">%lld</text>"
                  "<text x=\"%d\" y=\"%d\" text-anchor=\"end\" class=\"axis\">0</text>",
                  kLeft, kHeight - kBottom, kWidth, kHeight - kBottom, kLeft - 4, kTop + 8,
                  static_cast<long long>(most), kLeft - 4, kHeight - kBottom);
    s += buffer;
    for (int h = 0; h < 24; ++h) {
        const int64_t n = perHour[static_cast<size_t>(h)];
        // With a busiest hour of 12 calls, an hour of 3 gets 120 * 3 / 12 = 30 units and starts at
        // y 100. A day without calls would divide by zero, so its bars get no height.
        const double height = most > 0 ? plot * static_cast<double>(n) / static_cast<double>(most) : 0.0;
        const double x = kLeft + h * barSpace + 2;
        // SVG needs a dot in its numbers and %.1f follows the C locale, so the process must not
        // run with a numeric locale that writes a comma.
        std::snprintf(buffer, sizeof buffer,
                      "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#2f6fb3\" rx=\"2\">",
                      x, kHeight - kBottom - height, barSpace - 4, height);
        char hour[4];
        std::snprintf(hour, sizeof hour, "%02d", h);
        // The title inside the bar is its tooltip. The hour goes in twice, as the text names it in
        // two places.
        s += std::string(buffer) + "<title>" +
             Fill(TextsFor(lang).callsInHour, {hour, hour, CountOf(lang, n, TextsFor(lang).callsWord)}) +
             "</title></rect>";
        // Labels each third hour, from 00 to 21, as there is no room for all 24.
        if (h % 3 == 0) {
            std::snprintf(buffer, sizeof buffer, "<text x=\"%.1f\" y=\"%d\" class=\"axis\">%02d</text>", x,
                          kHeight - 6, h);
            s += buffer;
        }
    }
    return s + "</svg>";
}

// The sections carry the same ids and data-live marks as on the full page; a section added to one
// must be added to the other to be refreshed. Forms, notices and the log are left out, so nothing
// typed is part of the answer.
std::string RenderLive(const DeskPage& page) {
    return "<div>" + LinkSection(page) + CallsSection(page) + RoomsSection(page) + ChartSection(page) +
           OrdersSection(page) + WakeUpsSection(page) + TonightSection(page) + "</div>";
}

// The script is deferred, so it runs once the body has been parsed. The link's state comes in
// through TopBar, not with the other sections.
std::string RenderPage(const DeskPage& page) {
    const DeskTexts& t = TextsFor(page.lang);
    std::string s = PageHead(page.lang, t.frontDesk);
    s += "<script src=\"/assets/desk.js\" defer></script></head><body>" + TopBar(page) + "<main>" + StaleBanner(page.lang) +
         Notice(page);
    s += "<div class=\"layout\"><div class=\"main-column\">" + PeriodForms(page) + CallsSection(page) +
         "</div><div class=\"side-column\">" + TonightSection(page) + OrderForms(page, "") +
         RoomsSection(page) + ChartSection(page) + "</div></div><div class=\"layout two\">" + OrdersSection(page) +
         WakeUpsSection(page) + "</div>" + LogSection(page) + "</main></body></html>";
    return s;
}

// The title, message, back link and its text are escaped here, but form goes in as finished markup
// and may be empty. The page loads no script, so its link state stays as first rendered.
std::string RenderError(const DeskPage& page, const std::string& title, const std::string& message,
                        const std::string& back, const std::string& backText, const std::string& form) {
    std::string s = PageHead(page.lang, title) + "</head><body>" + TopBar(page) + "<main class=\"error-page\">";
    s += "<section class=\"card\" id=\"error\"><h2>" + E(title) + "</h2><p class=\"notice error\" role=\"alert\">" +
         E(message) + "</p>" + form + "<p><a class=\"button\" id=\"back\" href=\"" + E(back) + "\">" + E(backText) +
         "</a></p></section>";
    return s + "</main></body></html>";
}

// Does without TopBar, so the link's state isn't shown before login.
std::string RenderLogin(const std::string& message, bool plainText, DeskLanguage lang, const std::string& next) {
    const DeskTexts& t = TextsFor(lang);
    std::string s = PageHead(lang, t.logInTitle);
    s += std::string("</head><body class=\"login\"><main><form method=\"post\" action=\"/login\" "
         "class=\"card\"><h1>") + t.frontDesk + "</h1>" + PlainTextNotice(plainText, lang);
    if (!message.empty()) s += "<p class=\"notice error\" role=\"status\">" + E(message) + "</p>";
    // Carries the page to go to after login; for the front page, "/", the field is left out.
    if (next != "/") s += "<input type=\"hidden\" name=\"next\" value=\"" + E(next) + "\">";
    s += std::string("<label>") + t.accessToken + " <input type=\"password\" name=\"token\" autocomplete=\"current-password\" required "
         "autofocus></label><button>" + t.logIn + "</button></form></main></body></html>";
    return s;
}

}  // namespace pbxhost
