/*
 * Builds the front desk's HTML as strings: the full page, the live sections alone and the login
 * form. RenderPage and RenderLive use the same section functions, so a refresh brings the same
 * markup as the first load. Stored or typed text passes through HtmlEscape, mostly by way of E, on
 * its way into markup, and filter values in links go through UrlEncode before that. Helpers such
 * as When and StateBadge return finished markup, which must not be escaped again, while CallCost,
 * MoneyText and PeriodQuery return raw text that the caller escapes.
 */
#include "web/desk_page.h"

#include <cstdio>

#include "common/money.h"

namespace pbxhost {
namespace {

// Takes the place of each malformed byte and each control character that HtmlEscape meets.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at text[i], or 0.
size_t SequenceLength(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = byte(i);
    size_t n;
    // These bounds apply to the second byte only, and some lead bytes narrow them below. Third and
    // fourth bytes have the full range 0x80 to 0xBF.
    unsigned char low = 0x80, high = 0xBF;
    if (b < 0x80) return 1;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII characters.
    // 0x80 to 0xBF are continuation bytes and cannot begin a sequence, so they end in the last
    // branch.
    if (b >= 0xC2 && b <= 0xDF) n = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        // A lower second byte after 0xE0 would spell a character that fits in two bytes, and such
        // overlong forms are not valid.
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        // The same rule against overlong forms, here for characters that fit in three bytes.
        if (b == 0xF0) low = 0x90;
        // Unicode ends at U+10FFFF, which is F4 8F BF BF, so a higher second byte would lie beyond
        // it.
        if (b == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // This must come before the reads below, since a sequence cut off at the end of the text has
    // no further bytes to look at.
    if (i + n > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return n;
}

std::string E(const std::string& text) { return HtmlEscape(text); }
// The text for a missing value goes in unescaped, so it must be a fixed text or finished markup.
std::string E(const std::optional<std::string>& text, const char* none) {
    return text ? HtmlEscape(*text) : std::string(none);
}

// Works byte by byte: a blank becomes %20 and the two bytes C3 A9 become %C3%A9. Taking each byte
// as unsigned char keeps c >> 4 within the 16 digits for bytes above 0x7F.
std::string UrlEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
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

// The hours appear only from 3600 seconds on, and the first number has no leading zero: 75 gives
// 1:15 and 3675 gives 1:01:15.
std::string Duration(int64_t seconds) {
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return text;
}

// The period's filter as a query, for the downloads and the refresh.
std::string PeriodQuery(const DeskPeriod& p) {
    // An & is added only when something stands before it, so an extension alone gives
    // "extension=101" and an empty filter gives an empty text. The & is left raw here, and callers
    // pass the result through E before it goes into an href.
    std::string q;
    if (p.filter.from) q += "from=" + UrlEncode(*p.filter.from);
    if (p.filter.to) q += std::string(q.empty() ? "" : "&") + "to=" + UrlEncode(*p.filter.to);
    if (p.filter.extension) q += std::string(q.empty() ? "" : "&") + "extension=" + UrlEncode(*p.filter.extension);
    return q;
}

// A time of today without its date: the desk reads the clock, not the calendar.
std::string When(const std::string& at, const std::string& now) {
    // A time of 19 characters has its clock part from index 11. With now on the same date
    // 2026-12-30 06:15:00 is shown as 06:15:00; a time of another date or length is shown whole.
    if (at.size() == 19 && now.size() >= 10 && at.compare(0, 10, now, 0, 10) == 0) return E(at.substr(11));
    return E(at);
}
std::string When(const std::optional<std::string>& at, const std::string& now, const char* none) {
    return at ? When(*at, now) : std::string(none);
}

// A call without a cost gives an empty cell instead of 0. A missing currency is treated as an
// empty one, and then no blank is left behind the amount.
std::string CallCost(const CallRow& c) {
    const std::string currency = c.currency.value_or("");
    return c.costMicros ? FormatMoney(*c.costMicros, currency) + (currency.empty() ? "" : " " + currency) : "";
}

// The words shown differ from the stored ones: queued reads as waiting and sending as sent. A
// state not listed here is shown under its own name, so it does not disappear from the table.
std::string StateBadge(const OrderRow& o) {
    if (o.state == "queued") return "<span class=\"badge wait\">waiting</span>";
    if (o.state == "sending") return "<span class=\"badge sent\">sent</span>";
    if (o.state == "done") return "<span class=\"badge ok\">done</span>";
    if (o.state == "failed")
        return "<span class=\"badge bad\">failed" + (o.errorCode.empty() ? std::string() : ", error " + E(o.errorCode)) +
               "</span>";
    return "<span class=\"badge\">" + E(o.state) + "</span>";
}

// A code other than Y or N is quoted as it came, with no verdict on whether the call was answered.
std::string WakeUpStatus(const std::string& status) {
    if (status == "Y") return "<span class=\"badge ok\">answered</span>";
    if (status == "N") return "<span class=\"badge bad\">not answered</span>";
    return "<span class=\"badge\">status '" + E(status) + "'</span>";
}

// The order, cancel and logout forms carry this field; the login form has none.
std::string CsrfField(const std::string& csrf) {
    return "<input type=\"hidden\" name=\"csrf\" value=\"" + E(csrf) + "\">";
}

std::string LinkSection(const DeskPage& page) {
    const LiveSnapshot& l = page.live;
    // Escaped once here and then joined into the badges as finished markup. Without a known time
    // it is empty and the badge reads well without it.
    const std::string since = l.linkSince.empty() ? "" : " since " + E(l.linkSince);
    std::string badge;
    // There is no default case, so a condition added to the enum without a case here would leave
    // the badge empty.
    switch (l.link) {
        case LinkCondition::kAnswering: badge = "<span class=\"state up\">Exchange answering</span>"; break;
        case LinkCondition::kSilent: badge = "<span class=\"state down\">Exchange silent" + since + "</span>"; break;
        case LinkCondition::kReconnecting:
            badge = "<span class=\"state down\">Connection lost" + since + ", reconnecting</span>";
            break;
        case LinkCondition::kStarting:
            badge = "<span class=\"state wait\">Waiting for the exchange" + since + "</span>";
            break;
        case LinkCondition::kStopped: badge = "<span class=\"state off\">Host not running</span>"; break;
    }
    std::string s = "<section id=\"link\" data-live class=\"link\">" + badge + "<dl>";
    s += "<div><dt>Last report</dt><dd>" + E(page.lastReport, "none yet") + "</dd></div>";
    if (!l.linkDetail.empty()) s += "<div><dt>Link</dt><dd>" + E(l.linkDetail) + "</dd></div>";
    if (page.tcp) {
        // The first connection does not count: 3 made is shown as 2, and none made as 0 rather
        // than -1.
        const int reconnects = l.connectionsMade > 1 ? l.connectionsMade - 1 : 0;
        s += "<div><dt>TCP reconnects</dt><dd>" + std::to_string(reconnects) + "</dd></div>";
    }
    // For a host that is not running the driver row is left out, since it could only claim running
    // or restarting.
    if (l.link != LinkCondition::kStopped)
        s += std::string("<div><dt>Driver</dt><dd>") +
             (l.driverRunning ? "running" : "<span class=\"warn\">restarting after a line failure</span>") +
             "</dd></div>";
    s += "<div><dt>Updated</dt><dd id=\"updated\">" + E(page.now) + "</dd></div>";
    return s + "</dl></section>";
}

std::string CallsSection(const DeskPage& page) {
    const CallsView& v = page.calls;
    std::string s = "<section id=\"calls\" data-live class=\"card\"><h2>Calls <small>" + E(page.period.title) +
                    "</small></h2>";
    // These sums come from the view and not from the rows below, which may be only part of the
    // period's calls.
    s += "<p class=\"totals\"><b>" + std::to_string(v.total) + "</b> call(s), <b>" + std::to_string(v.pulses) +
         "</b> pulse(s)";
    // The text is empty when there are no sums, and the cost is then left out of the line
    // altogether.
    const std::string cost = MoneyText(v.cost);
    if (!cost.empty()) s += ", <b>" + E(cost) + "</b>";
    // The query is encoded for the URL first and escaped for the attribute second. The browser
    // turns &amp; back into & before it sends the request.
    s += " <a class=\"button\" href=\"/calls.csv?" + E(PeriodQuery(page.period)) + "\">CSV</a></p>";
    // A return before the table has to close the section itself; the other sections follow the
    // same pattern.
    if (v.calls.empty()) return s + "<p class=\"empty\">No calls in this period.</p></section>";
    s += "<div class=\"scroll\"><table class=\"calls\"><thead><tr><th>Started</th><th>Extension</th><th>Number</th>"
         "<th class=\"n\">Duration</th><th class=\"n\">Pulses</th><th class=\"n\">Cost</th></tr></thead><tbody>";
    for (const CallRow& c : v.calls) {
        // A call without a start time shows when it was received, with a label so that the two
        // times are not confused. If that is missing as well, a question mark stands there.
        s += "<tr><td class=\"t\">" + (c.callStart ? E(*c.callStart) : "<span class=\"muted\">received " + E(c.receivedAt, "?") + "</span>") +
             "</td><td>" + E(c.callingExtension) + "</td><td class=\"number\">" + E(c.dialledNumber) + "</td><td class=\"n\">" +
             Duration(c.durationSeconds) + "</td><td class=\"n\">" + std::to_string(c.pulses) + "</td><td class=\"n\">" +
             E(CallCost(c)) + "</td></tr>";
    }
    s += "</tbody></table></div>";
    // The note appears only when rows were left out: with a total of 120 and 50 rows it names both
    // numbers. When all fit, nothing is added.
    if (v.total > static_cast<int64_t>(v.calls.size()))
        s += "<p class=\"muted\">The newest " + std::to_string(v.calls.size()) + " of " + std::to_string(v.total) +
             " are shown; the CSV holds them all.</p>";
    return s + "</section>";
}

std::string RoomsSection(const DeskPage& page) {
    std::string s = "<section id=\"rooms\" data-live class=\"card\"><h2>Totals per room</h2>";
    if (page.calls.rooms.empty()) return s + "<p class=\"empty\">No calls.</p></section>";
    s += "<table><thead><tr><th>Extension</th><th class=\"n\">Calls</th><th class=\"n\">Time</th><th class=\"n\">Pulses"
         "</th><th class=\"n\">Cost</th><th></th></tr></thead><tbody>";
    // A copy, because each room's bill link needs its own extension while the page's period must
    // stay as it is. The from and to of the filter carry over, so the bill covers the same days as
    // the table.
    DeskPeriod billPeriod = page.period;
    for (const RoomTotal& r : page.calls.rooms) {
        // Set anew for every room, which replaces both the page's own extension and that of the
        // room before.
        billPeriod.filter.extension = r.extension;
        s += "<tr><td>" + E(r.extension) + "</td><td class=\"n\">" + std::to_string(r.calls) + "</td><td class=\"n\">" +
             Duration(r.seconds) + "</td><td class=\"n\">" + std::to_string(r.pulses) + "</td><td class=\"n\">" +
             E(MoneyText(r.cost)) + "</td><td>" +
             // A bill is a room's: calls the exchange sent without an extension have none.
             (r.extension.empty() ? std::string()
                                  : "<a href=\"/bill.csv?" + E(PeriodQuery(billPeriod)) + "\">bill</a>") +
             "</td></tr>";
    }
    return s + "</tbody></table></section>";
}

// The chart goes in unescaped, as it is markup built from numbers and fixed text alone.
std::string ChartSection(const DeskPage& page) {
    return "<section id=\"chart\" data-live class=\"card\"><h2>Calls per hour</h2>" +
           CallsPerHourSvg(page.calls.perHour) + "</section>";
}

std::string OrdersSection(const DeskPage& page) {
    std::string s = "<section id=\"orders\" data-live class=\"card\"><h2>Orders</h2>";
    if (page.orders.empty()) return s + "<p class=\"empty\">No orders yet.</p></section>";
    s += "<div class=\"scroll\"><table><thead><tr><th>#</th><th>Order</th><th>State</th><th class=\"n\">Tries</th><th>Queued</th>"
         "<th>Finished</th><th></th></tr></thead><tbody>";
    for (const OrderRow& o : page.orders) {
        // Kinds other than wake and cancel fall through to the class wording. The values are
        // escaped here, so the finished text can go straight into the cell.
        std::string what = o.kind == "wake"     ? "wake-up " + E(o.extension) + " at " + E(o.wakeUpTime)
                           : o.kind == "cancel" ? "cancel wake-up " + E(o.extension) + " at " + E(o.wakeUpTime)
                                                : "class " + E(o.classCode) + " for " + E(o.extension);
        std::string action;
        // Only a wake-up order in state done gets a button. It posts a new order of kind cancel
        // with the same extension and time, and does not refer to this row by its id.
        if (o.kind == "wake" && o.state == "done")
            action = "<form method=\"post\" action=\"/orders\">" + CsrfField(page.csrf) +
                     "<input type=\"hidden\" name=\"kind\" value=\"cancel\"><input type=\"hidden\" name=\"extension\""
                     " value=\"" + E(o.extension) + "\"><input type=\"hidden\" name=\"value\" value=\"" + E(o.wakeUpTime) +
                     "\"><button class=\"small\">cancel</button></form>";
        // The state becomes part of a class name, such as order-failed, and data-order holds the
        // id, so a style sheet or a script can find the row.
        s += "<tr class=\"order-" + E(o.state) + "\" data-order=\"" + std::to_string(o.id) + "\"><td>" +
             std::to_string(o.id) + "</td><td class=\"t\">" + what + "</td><td class=\"t\">" + StateBadge(o) + "</td><td class=\"n\">" +
             std::to_string(o.attempts) + "</td><td class=\"t\">" + When(o.queuedAt, page.now) + "</td><td class=\"t\">" + When(o.finishedAt, page.now) + "</td><td>" +
             action + "</td></tr>";
    }
    return s + "</tbody></table></div></section>";
}

std::string WakeUpsSection(const DeskPage& page) {
    std::string s = "<section id=\"wakeups\" data-live class=\"card\"><h2>Wake-up reports from the exchange</h2>";
    if (page.wakeUps.empty()) return s + "<p class=\"empty\">None yet.</p></section>";
    s += "<div class=\"scroll\"><table><thead><tr><th>Wake-up</th><th>Extension</th><th>Report</th><th>Received</th></tr></thead><tbody>";
    for (const DeskWakeUp& w : page.wakeUps) {
        // A missing wake-up or receipt time shows as a question mark. The wake-up time keeps its
        // date, while the receipt time drops it when it is today's.
        s += "<tr><td class=\"t\">" + E(w.wakeUpAt, "?") + "</td><td>" + E(w.extension) + "</td><td class=\"t\">" +
             WakeUpStatus(w.status) + " <span class=\"muted\">code " + E(w.code) + "</span></td><td class=\"t\">" +
             When(w.receivedAt, page.now, "?") + "</td></tr>";
    }
    return s + "</tbody></table></div></section>";
}

// The texts passed as const char* go in unescaped, so they must be literals without markup
// characters. The kind is used both in the form's id, as in form-wake, and as the hidden field
// that is posted. The length limits, 4 for the extension and 5 for a value such as 06:30, only
// guide the browser; the server has to check the fields again.
std::string OrderForm(const DeskPage& page, const char* kind, const char* title, const char* valueLabel,
                      const char* valueHint, const char* button) {
    return std::string("<form method=\"post\" action=\"/orders\" class=\"order\" id=\"form-") + kind + "\"><h3>" +
           title + "</h3>" + CsrfField(page.csrf) + "<input type=\"hidden\" name=\"kind\" value=\"" + kind +
           "\"><label>Extension <input name=\"extension\" inputmode=\"numeric\" maxlength=\"4\" size=\"5\" "
           "autocomplete=\"off\" required></label><label>" + valueLabel + " <input name=\"value\" maxlength=\"5\" "
           "size=\"6\" placeholder=\"" + valueHint + "\" autocomplete=\"off\" required></label><button>" + button +
           "</button></form>";
}

// Two GET forms instead of one make sure that a request carries either a day or a month and not
// both. Each has its own extension field, filled with the current filter, so changing the period
// keeps the room.
std::string PeriodForms(const DeskPage& page) {
    const std::string ext = page.period.filter.extension ? E(*page.period.filter.extension) : "";
    return "<div class=\"periods\"><form method=\"get\" action=\"/\"><label>Day <input type=\"date\" name=\"day\" value=\"" +
           E(page.period.day) + "\"></label><label>Extension <input name=\"extension\" size=\"5\" value=\"" + ext +
           "\"></label><button>Show</button></form><form method=\"get\" action=\"/\"><label>Month <input type=\"month\" "
           "name=\"month\" value=\"" + E(page.period.month) + "\"></label><label>Extension <input name=\"extension\" "
           "size=\"5\" value=\"" + ext + "\"></label><button>Show</button></form><a class=\"button\" href=\"/\">Today</a>"
           "</div>";
}

// The head is left open on purpose: the page and the login form each add their title and close it.
// The empty data: icon keeps browsers from asking for a favicon.
const char kHead[] =
    "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<link rel=\"icon\" href=\"data:,\"><link rel=\"stylesheet\" href=\"/assets/desk.css\">";

}  // namespace

// Steps through the text by whole UTF-8 sequences, so the result is valid UTF-8 whatever comes in.
// As both kinds of quotes are escaped too, it fits inside a quoted attribute as well as between
// tags.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t n = SequenceLength(text, i);
        if (n == 0) {
            out += kReplacement;
            // Skipping a single byte lets a good character right after a bad one survive: FF 41
            // gives the replacement and then A.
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
                // Tabs and line breaks are below 0x20, so they are replaced too. Text that should
                // keep its lines cannot go through here.
                default: out += c < 0x20 || c == 0x7F ? kReplacement : std::string(1, static_cast<char>(c));
            }
        } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            out += kReplacement;  // C1 controls
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

// Sums in different currencies are joined and not added, as in 12.50 EUR + 3.00 USD. No sums give
// an empty text, which CallsSection relies on. The currency is not escaped here.
std::string MoneyText(const std::vector<Money>& sums) {
    std::string text;
    for (const Money& m : sums) text += (text.empty() ? "" : " + ") + FormatMoney(m.micros, m.currency) + " " + m.currency;
    return text;
}

std::string CallsPerHourSvg(const std::array<int64_t, 24>& perHour) {
    constexpr int kWidth = 480, kHeight = 150, kLeft = 28, kBottom = 20, kTop = 10;
    int64_t most = 0;
    for (int64_t n : perHour) most = n > most ? n : most;
    // With 452 units for 24 hours each hour gets about 18.8. The bar takes 14.8 of them and leaves
    // 2 free on either side.
    const double barSpace = (kWidth - kLeft) / 24.0;
    // 150 less 20 and 10 leaves 120 units for the tallest bar. With a maximum of 8 calls, an hour
    // with 2 calls is 30 units high.
    const double plot = kHeight - kBottom - kTop;
    // Each snprintf below must fit in here with its numbers filled in, as longer output would be
    // cut off in the middle of a tag.
    char buffer[256];
    std::string s = "<svg class=\"chart\" viewBox=\"0 0 480 150\" role=\"img\" aria-label=\"calls per hour of the day\" "
                    "xmlns=\"http://www.w3.org/2000/svg\">";
    std::snprintf(buffer, sizeof buffer,
                  "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#9aa5b1\"/>"
                  "<text x=\"%d\" y=\"%d\" text-anchor=\"end\" class=\"axis\">%lld</text>"
                  "<text x=\"%d\" y=\"%d\" text-anchor=\"end\" class=\"axis\">0</text>",
                  kLeft, kHeight - kBottom, kWidth, kHeight - kBottom, kLeft - 4, kTop + 8,
                  static_cast<long long>(most), kLeft - 4, kHeight - kBottom);
    s += buffer;
    for (int h = 0; h < 24; ++h) {
        const int64_t n = perHour[static_cast<size_t>(h)];
        // When no hour has a call most is 0, and the test avoids dividing by it; the bars then
        // have no height.
        const double height = most > 0 ? plot * static_cast<double>(n) / static_cast<double>(most) : 0.0;
        const double x = kLeft + h * barSpace + 2;
        // In SVG y grows downwards, so a bar begins at the base line less its height: 30 units
        // high starts at 130 - 30 = 100.
        std::snprintf(buffer, sizeof buffer,
                      "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#2f6fb3\" rx=\"2\">"
                      "<title>%02d:00 to %02d:59: %lld call(s)</title></rect>",
                      x, kHeight - kBottom - height, barSpace - 4, height, h, h, static_cast<long long>(n));
        s += buffer;
        // Every third hour gets a label, 00, 03 and so on to 21, because bars this narrow leave no
        // room for more.
        if (h % 3 == 0) {
            std::snprintf(buffer, sizeof buffer, "<text x=\"%.1f\" y=\"%d\" class=\"axis\">%02d</text>", x,
                          kHeight - 6, h);
            s += buffer;
        }
    }
    return s + "</svg>";
}

// The outer div gives the sections a single root. The period forms and the order entry forms are
// not included, so a refresh brings nothing that would replace what a clerk is typing there.
std::string RenderLive(const DeskPage& page) {
    return "<div>" + LinkSection(page) + CallsSection(page) + RoomsSection(page) + ChartSection(page) +
           OrdersSection(page) + WakeUpsSection(page) + "</div>";
}

// Goes into the page as it stands, so it must stay free of markup characters.
const char kPlainTextWarning[] =
    "Not encrypted: this page, the access token and the session travel over the network in plain text. "
    "Start the host with --http-cert and --http-key to serve it over HTTPS.";

// Gives an empty text when there is nothing to warn about, so both pages can add it without a test
// of their own.
static std::string PlainTextNotice(bool plainText) {
    return plainText ? std::string("<p class=\"notice error\" role=\"alert\">") + kPlainTextWarning + "</p>" : "";
}

std::string RenderPage(const DeskPage& page) {
    std::string s = kHead;
    s += "<title>Front desk</title><script src=\"/assets/desk.js\" defer></script></head><body>";
    s += "<header class=\"top\"><div class=\"brand\"><h1>Front desk</h1><span>telephone exchange</span></div>" +
         LinkSection(page);
    // The logout form appears only with a login, and it posts the csrf value along with it.
    if (page.loggedIn)
        s += "<form method=\"post\" action=\"/logout\" class=\"logout\">" + CsrfField(page.csrf) +
             "<button class=\"small\">Log out</button></form>";
    s += "</header><main>" + PlainTextNotice(page.plainText);
    if (!page.notice.empty())
        s += std::string("<p class=\"notice ") + (page.noticeIsError ? "error" : "ok") + "\" role=\"status\">" +
             E(page.notice) + "</p>";
    // The kinds passed here, wake, cancel and class, are posted unchanged and have to be names
    // that OrderFromFields accepts. The hint for the class value is just "code", as its valid form
    // is judged when the order is parsed.
    s += "<div class=\"layout\"><div class=\"main-column\">" + PeriodForms(page) + CallsSection(page) +
         "</div><div class=\"side-column\"><section class=\"card forms\"><h2>Orders to the exchange</h2>" +
         OrderForm(page, "wake", "Wake-up call", "Time", "HH:MM", "Order wake-up") +
         OrderForm(page, "cancel", "Cancel a wake-up", "Time", "HH:MM", "Cancel wake-up") +
         OrderForm(page, "class", "Class of service", "Class", "code", "Set class") + "</section>" +
         RoomsSection(page) + ChartSection(page) + "</div></div><div class=\"layout two\">" + OrdersSection(page) +
         WakeUpsSection(page) + "</div></main></body></html>";
    return s;
}

// The token is posted from a password field, so it does not appear in the URL. An empty message
// leaves the notice out, which suits a first visit, and unlike the main page this one loads no
// script.
std::string RenderLogin(const std::string& message, bool plainText) {
    std::string s = kHead;
    s += "<title>Front desk: log in</title></head><body class=\"login\"><main><form method=\"post\" action=\"/login\" "
         "class=\"card\"><h1>Front desk</h1>" + PlainTextNotice(plainText);
    if (!message.empty()) s += "<p class=\"notice error\" role=\"status\">" + E(message) + "</p>";
    s += "<label>Access token <input type=\"password\" name=\"token\" autocomplete=\"current-password\" required "
         "autofocus></label><button>Log in</button></form></main></body></html>";
    return s;
}

}  // namespace pbxhost
