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
#include "web/desk_period.h"

namespace pbxhost {

// Text for HTML: & < > " ' as references, and every byte that is not
// well-formed UTF-8, and every control character, as U+FFFD.
std::string HtmlEscape(std::string_view text);

// "12.50 EUR", "1.00 EUR + 2.00 USD", or "" when nothing was priced.
std::string MoneyText(const std::vector<Money>& sums);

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
};

std::string RenderPage(const DeskPage& page);
// The parts the page fetches again every few seconds.
std::string RenderLive(const DeskPage& page);
std::string RenderLogin(const std::string& message, bool plainText = false);
// What the page says when the link to it is not encrypted.
extern const char kPlainTextWarning[];

// An SVG bar chart of the calls per hour of the day.
std::string CallsPerHourSvg(const std::array<int64_t, 24>& perHour);

}  // namespace pbxhost
