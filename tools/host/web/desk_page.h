// The front desk's page, drawn by the host. Every value from the database
// or the visitor passes through HtmlEscape.
#pragma once

#include <array>
#include <map>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "station/live_state.h"
#include "station/order_queue.h"
#include "web/desk_data.h"
#include "web/desk_language.h"
#include "web/desk_period.h"

namespace pbxhost {

// Text for HTML: & < > " ' as references, and every byte that is not
// well-formed UTF-8, and every control character, as U+FFFD.
std::string HtmlEscape(std::string_view text);

// "12.50 EUR", "1.00 EUR + 2.00 USD", or "" when nothing was priced.
std::string MoneyText(const std::vector<Money>& sums, DeskLanguage lang = DeskLanguage::kEnglish);

// What the clerk typed in a refused order, and which field was wrong.
struct FormEcho {
    std::string kind;       // the form's: wake, cancel, class; empty: none
    std::string extension, value;
    std::string field;      // "extension" or "value"
    std::string message;
};

// A class of service as the site names it (the class-name settings).
struct ClassName {
    std::string code, name;
};

struct DeskPage {
    LiveSnapshot live;
    bool tcp = false;                       // the link is a TCP connection
    std::optional<std::string> lastReport;  // when the newest report was stored
    DeskPeriod period;
    CallsView calls;
    std::vector<OrderRow> orders;
    std::vector<DeskWakeUp> wakeUps;
    std::string csrf;
    std::string notice;
    bool noticeIsError = false;
    bool noticeIsWarning = false;  // taken, but worth a second look
    FormEcho echo;
    std::vector<ClassName> classNames;
    std::vector<std::string> knownRooms;  // the rooms setting, each room; empty: any
    std::string query;        // the period as asked, for the language switch
    int64_t seenCall = 0;     // the newest call on the clerk's screen (the refresh's)
    bool loggedIn = false;   // offers a log-out button
    bool plainText = false;  // reachable beyond this machine without TLS: said on the page
    std::string now;         // "YYYY-MM-DD HH:MM:SS"
    DeskLanguage lang = DeskLanguage::kEnglish;
    std::vector<TonightWakeUp> tonight;
    std::vector<LogLine> log;
    std::string logFilter;
};

std::string RenderPage(const DeskPage& page);
// The parts the page fetches again every few seconds.
std::string RenderLive(const DeskPage& page);
// An error as a page: its title, what went wrong, a form to try again
// (HTML, escaped by its maker) and the way back.
std::string RenderError(const DeskPage& page, const std::string& title, const std::string& message,
                        const std::string& back, const std::string& backText, const std::string& form = "");
// An order in words: "buđenje, soba 205, 3.1.2027. u 06:30".
std::string OrderText(const OrderRow& o, const std::string& wakeUpDate, DeskLanguage lang);
std::string RenderLogin(const std::string& message, bool plainText = false,
                        DeskLanguage lang = DeskLanguage::kEnglish, const std::string& next = "/");

// An SVG bar chart of the calls per hour of the day.
std::string CallsPerHourSvg(const std::array<int64_t, 24>& perHour, DeskLanguage lang = DeskLanguage::kEnglish);

// Pieces that the room page and the bill draw too. Each returns HTML with
// every value in it escaped.
std::string UrlEncode(const std::string& text);
std::string Duration(int64_t seconds);
// A time of today without its date: the desk reads the clock, not the calendar.
std::string When(const std::string& at, const std::string& now, DeskLanguage lang);
std::string CsrfField(const std::string& csrf);
// A cell that keeps its column's name for the narrow screen's list.
std::string Cell(const char* label, const std::string& html, const char* cls);
std::string PeriodTitle(const DeskPeriod& period, DeskLanguage lang);
std::string CallsTable(const std::vector<CallRow>& calls, DeskLanguage lang, bool withExtension);
std::string OrdersTable(const std::vector<OrderRow>& orders, DeskLanguage lang, const std::string& csrf,
                        const std::string& now, const std::map<int64_t, WakeUpFate>& fates, bool linkUp);
std::string WakeUpReportsTable(const std::vector<DeskWakeUp>& reports, DeskLanguage lang, const std::string& now);
std::string TonightList(const std::vector<TonightWakeUp>& list, DeskLanguage lang, const std::string& csrf, bool linkUp);
std::string RoomSearch(DeskLanguage lang, const std::vector<std::string>& rooms);
// The three order forms, their extension filled in (a room's page).
std::string OrderForms(const DeskPage& page, const std::string& extension);
// "3 poziva, 7 impulsa, 2,50 EUR" as the totals' paragraph, left open.
std::string Totals(int64_t calls, int64_t pulses, const std::vector<Money>& cost, DeskLanguage lang);
// Hidden until the refresh finds the host gone.
std::string StaleBanner(DeskLanguage lang);
// Up to the open head, with the title.
std::string PageHead(DeskLanguage lang, const std::string& title);
std::string TopBar(const DeskPage& page);
std::string Notice(const DeskPage& page);
std::string LogSection(const DeskPage& page);

}  // namespace pbxhost
