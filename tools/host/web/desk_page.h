// The front desk's page, drawn by the host. Every value from the database
// or the visitor passes through HtmlEscape.
#pragma once

#include <array>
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
std::string RenderLogin(const std::string& message, bool plainText = false,
                        DeskLanguage lang = DeskLanguage::kEnglish);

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
                        const std::string& now);
std::string WakeUpReportsTable(const std::vector<DeskWakeUp>& reports, DeskLanguage lang, const std::string& now);
std::string TonightList(const std::vector<TonightWakeUp>& list, DeskLanguage lang, const std::string& csrf);
std::string RoomSearch(DeskLanguage lang);
// The three order forms, their extension filled in.
std::string OrderForms(DeskLanguage lang, const std::string& csrf, const std::string& extension);
// Up to the open head, with the title.
std::string PageHead(DeskLanguage lang, const std::string& title);
std::string TopBar(const DeskPage& page);
std::string Notice(const DeskPage& page);
std::string LogSection(const DeskPage& page);

}  // namespace pbxhost
