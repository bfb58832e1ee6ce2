// The page and the API show what the database holds: calls newest first,
// totals, the hours, orders with their states, wake-up reports, and every
// value escaped.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/host_time.h"
#include "station/csv_export.h"
#include "web/desk_language.h"
#include "web/desk_test_support.h"

namespace pbxhost::testing {
namespace {

using nlohmann::json;

// Fills a database through the fixture, starts the desk on it and reads the results back over HTTP
// as HTML, JSON and CSV. Rows are mostly added before StartDesk, while the orders come in through
// the desk and are then moved on through the store, as the driver would do it. The HTML checks
// look for exact markup, so a change to the page's tags or labels must be made here too. Calls
// meant for the front page are dated with Today(), because without a filter the page shows the
// current day.
std::string Today() { return IsoNow().substr(0, 10); }

TEST_F(DeskTest, TheExchangesBytesAreShownAsText) {
    const std::string today = Today();
    AddCall(today + " 09:00:00", "1\"&'<", "<script>alert(1)</script>", 60, 3);
    // Bytes that are not UTF-8 and control characters.
    AddCall(today + " 09:05:00", "102", std::string("12\xff\x01<b>\xc3", 8), 61, 3);
    StartDesk();
    auto client = Client();
    // The full page and the live part are fetched separately, so the escaping is checked in both.
    for (const char* path : {"/", "/live"}) {
        auto page = client.Get(path);
        ASSERT_TRUE(page);
        ASSERT_EQ(page->status, 200);
        EXPECT_EQ(page->body.find("<script>alert"), std::string::npos) << path;
        EXPECT_NE(page->body.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos) << path;
        EXPECT_NE(page->body.find("<td data-label=\"Extension\">1&quot;&amp;&#39;&lt;</td>"), std::string::npos) << path;
        // EF BF BD is the UTF-8 form of U+FFFD. On the page it replaces the invalid byte FF, the
        // control character 01 and the cut-off lead byte C3, one for each.
        EXPECT_NE(page->body.find("12\xEF\xBF\xBD\xEF\xBF\xBD&lt;b&gt;\xEF\xBF\xBD"), std::string::npos) << path;
        EXPECT_EQ(page->body.find("<b>\xc3"), std::string::npos) << path;
    }
    auto api = client.Get("/api/calls");
    ASSERT_TRUE(api);
    const json calls = json::parse(api->body);
    // The list is newest first, so the 09:00 call is at index 1. JSON carries the text without
    // HTML escapes.
    EXPECT_EQ(calls["calls"][1]["dialled_number"], "<script>alert(1)</script>");
    // Unlike the page, the API keeps the control character 01, which JSON can carry as an escape;
    // only the bytes that are not UTF-8 are replaced.
    EXPECT_EQ(calls["calls"][0]["dialled_number"], "12\xEF\xBF\xBD\x01<b>\xEF\xBF\xBD");
}

TEST_F(DeskTest, ThePageShowsTheLinkTheCallsTheirTotalsAndHours) {
    const std::string today = Today();
    // The last argument is the price of a pulse in millionths: 250000 is 0.25, so 4 pulses cost
    // 1.00 EUR.
    AddCall(today + " 08:10:00", "101", "0911111", 125, 4, 250000);
    AddCall(today + " 08:40:00", "102", "0922222", 3725, 9, 250000);
    AddCall(today + " 17:00:00", "101", "0933333", 30, 1);  // before a price was set
    AddCall("2020-01-05 10:00:00", "101", "0944444", 30, 1);
    // The first connection is not a reconnect, so four connections count as three.
    for (int i = 0; i < 4; ++i) live_.ConnectionMade(today + " 11:00:00", "tcp 10.0.0.5:4001");
    live_.ExchangeSilent(today + " 12:00:01");
    tcp_ = true;
    StartDesk();
    auto client = Client();
    auto page = client.Get("/");
    ASSERT_TRUE(page);
    const std::string& b = page->body;
    EXPECT_NE(b.find("<span class=\"state down\">Exchange silent since " + today + " 12:00:01</span>"),
              std::string::npos);
    EXPECT_NE(b.find("<dt>TCP reconnects</dt><dd>3</dd>"), std::string::npos);
    // The time the newest record was stored, not the time its call began.
    EXPECT_NE(b.find("<dt>Last report</dt><dd>" + Rows(db_, "SELECT max(stored_at) FROM call_records").at(0) + "</dd>"),
              std::string::npos);
    // Pulses are 4 + 9 + 1 = 14. The cost is 1.00 + 2.25 = 3.25, as the call without a price adds
    // its pulse but no money.
    EXPECT_NE(b.find("<b>3</b> calls, <b>14</b> pulses, <b>3.25 EUR</b>"), std::string::npos);
    EXPECT_NE(b.find("<td class=\"n\" data-label=\"Pulses\">4</td><td class=\"n\" data-label=\"Cost\">1.00 EUR</td>"),
              std::string::npos);
    // Newest first; the old call is not today's.
    const size_t last = b.find("0933333"), middle = b.find("0922222"), first = b.find("0911111");
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(last, middle);
    EXPECT_LT(middle, first);
    EXPECT_EQ(b.find("0944444"), std::string::npos);
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds.
    EXPECT_NE(b.find("<td class=\"n\" data-label=\"Duration\">1:02:05</td><td class=\"n\" data-label=\"Pulses\">9</td>"),
              std::string::npos);
    // Rooms: 101 twice, 102 once.
    EXPECT_NE(b.find("<tr><td data-label=\"Extension\"><a href=\"/room/101\">101</a></td><td class=\"n\" "
                     "data-label=\"Calls\">2</td><td class=\"n\" data-label=\"Time\">0:02:35</td><td class=\"n\" "
                     "data-label=\"Pulses\">5</td><td class=\"n\" data-label=\"Cost\">1.00 EUR</td>"),
              std::string::npos);
    // The calls at 08:10 and 08:40 fall into the same hour; the next check covers the singular
    // form.
    EXPECT_NE(b.find("<title>08:00 to 08:59: 2 calls</title>"), std::string::npos);
    EXPECT_NE(b.find("<title>17:00 to 17:59: 1 call</title>"), std::string::npos);

    // A filter for month and extension replaces the default of today and so reaches the call from
    // 2020.
    auto old = client.Get("/?month=2020-01&extension=101");
    ASSERT_TRUE(old);
    EXPECT_NE(old->body.find("0944444"), std::string::npos);
    EXPECT_NE(old->body.find("<b>1</b> call,"), std::string::npos);
    // The text has the form of a date but names no real day. The message repeats the input, so its
    // quotes must be escaped.
    auto bad = client.Get("/?day=2020-02-30");
    ASSERT_TRUE(bad);
    EXPECT_NE(bad->body.find("the day must be a date YYYY-MM-DD, not &#39;2020-02-30&#39;"), std::string::npos);
}

TEST_F(DeskTest, TheApiFiltersCallsAsTheExportDoes) {
    // The calls sit on the first and last second of March and the first second of April, so an
    // error at either end of a range changes the result.
    AddCall("2024-03-01 00:00:00", "101", "1", 10, 1);
    AddCall("2024-03-15 12:00:00", "102", "2", 10, 2);
    AddCall("2024-03-31 23:59:59", "101", "3", 10, 3);
    AddCall("2024-04-01 00:00:00", "101", "4", 10, 4);
    StartDesk();
    auto client = Client();
    struct Case {
        const char* query;
        std::vector<std::string> numbers;
        int total;  // of the period, whatever part of it is listed
        std::vector<std::string> rooms;
    };
    // Both ends of a range are included as whole days, and a from without a to stays open. With
    // limit=1 and offset=1 the list 3, 2, 1 gives only 2, while the total and the rooms still
    // cover the month.
    for (const Case& c : {Case{"month=2024-03", {"3", "2", "1"}, 3, {"101", "102"}},
                          Case{"month=2024-03&extension=101", {"3", "1"}, 2, {"101"}},
                          Case{"from=2024-03-15&to=2024-04-01", {"4", "3", "2"}, 3, {"101", "102"}},
                          Case{"day=2024-04-01", {"4"}, 1, {"101"}}, Case{"from=2024-03-31", {"4", "3"}, 2, {"101"}},
                          Case{"month=2024-03&limit=1&offset=1", {"2"}, 3, {"101", "102"}}}) {
        auto result = client.Get(std::string("/api/calls?") + c.query);
        ASSERT_TRUE(result) << c.query;
        ASSERT_EQ(result->status, 200) << c.query << result->body;
        const json doc = json::parse(result->body);
        std::vector<std::string> numbers;
        for (const auto& call : doc["calls"]) numbers.push_back(call["dialled_number"]);
        EXPECT_EQ(numbers, c.numbers) << c.query;
        EXPECT_EQ(doc["total"], c.total) << c.query;
        std::vector<std::string> rooms;
        for (const auto& room : doc["rooms"]) rooms.push_back(room["extension"]);
        EXPECT_EQ(rooms, c.rooms) << c.query;
    }
    // A month or day that does not exist, a reversed range and a limit or offset out of bounds are
    // answered with 400 and an error field, not with an empty list.
    for (const char* query : {"month=2024-13", "day=yesterday", "from=2024-03-10&to=2024-03-01", "limit=-1",
                              "limit=99999", "offset=x"}) {
        auto result = client.Get(std::string("/api/calls?") + query);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 400) << query;
        EXPECT_TRUE(json::parse(result->body).contains("error")) << query;
    }

    // The download is the export's own text.
    auto csv = client.Get("/calls.csv?month=2024-03&extension=101");
    ASSERT_TRUE(csv);
    // The month is spelled out in the file name as its first and last day.
    EXPECT_EQ(csv->get_header_value("Content-Disposition"), "attachment; filename=\"calls-2024-03-01-2024-03-31.csv\"");
    ExportFilter filter;
    filter.from = "2024-03-01";
    filter.to = "2024-03-31";
    filter.extension = "101";
    char* data = nullptr;
    size_t size = 0;
    // The stream writes to memory it allocates itself. The pointer and size may be used only once
    // the stream is closed or flushed, so fclose comes before the comparison, and the buffer must
    // be freed by the caller.
    std::FILE* out = open_memstream(&data, &size);
    long rows = 0;
    std::string error;
    ASSERT_TRUE(ExportCalls(db_, filter, out, rows, error));
    std::fclose(out);
    EXPECT_EQ(csv->body, std::string(data, size));
    std::free(data);
    // Shows that the two texts did not match merely because both held no calls.
    EXPECT_EQ(rows, 2);
    // A bill asked for by month alone, without an extension, is refused.
    auto bill = client.Get("/bill.csv?month=2024-03");
    ASSERT_TRUE(bill);
    EXPECT_EQ(bill->status, 400);
}

TEST_F(DeskTest, OrdersFromTheFormsAreCheckedQueuedAndShownWithTheirState) {
    StartDesk();
    auto client = Client();
    std::string cookie, csrf;
    // Gets the session cookie and the form token that the posts below send back.
    OpenPage(client, cookie, csrf);
    struct Case {
        std::string kind, extension, value, notice;
    };
    // The refused orders come first, yet the accepted ones are numbered 1 and 2, so a refusal uses
    // up no order number.
    for (const Case& c : {Case{"wake", "101", "7:5", "Not queued: the time must be HH:MM, not &#39;7:5&#39;"},
                          Case{"wake", "12345", "07:30", "Not queued: the extension must be 1 to 4 digits"},
                          Case{"wake", "101 x", "07:30", "Not queued: the extension must be 1 to 4 digits"},
                          Case{"class", "101", "abc", "Not queued: the class code must be 1 or 2 letters or digits"},
                          Case{"class", "101", "2 x", "Not queued: the class code must be 1 or 2"},
                          Case{"reboot", "101", "1", "Not queued: unknown order &#39;reboot&#39;"},
                          Case{"wake", "101", "24:00", "Not queued: no such time of day"},
                          Case{"wake", "1205", "06:30", "Order 1 queued: wake-up, room 1205, "},
                          Case{"class", "102", "31", "Order 2 queued: class 31, room 102."}}) {
        auto post = client.Post("/orders", {{"Cookie", cookie}},
                                httplib::Params{{"csrf", csrf}, {"kind", c.kind}, {"extension", c.extension},
                                                {"value", c.value}});
        ASSERT_TRUE(post);
        // Accepted and refused orders are both answered with a redirect; the outcome is told by
        // the notice on the next page of the same session.
        EXPECT_EQ(post->status, 303);
        auto page = client.Get("/", {{"Cookie", cookie}});
        ASSERT_TRUE(page);
        EXPECT_NE(page->body.find(c.notice), std::string::npos) << c.kind << " " << c.extension << " " << c.value;
        // Shown once: the next page has no notice.
        auto next = client.Get("/", {{"Cookie", cookie}});
        EXPECT_EQ(next->body.find("class=\"notice"), std::string::npos);
    }
    // A wake-up has no class code and a class order has no time, so coalesce picks the one that is
    // set. Two rows in all show that no refused order was stored.
    EXPECT_EQ(Rows(db_, "SELECT kind, extension, coalesce(class_code, wake_up_time) FROM commands ORDER BY id"),
              (std::vector<std::string>{"wake|1205|06:30", "class|102|31"}));
    EXPECT_NE(console_.Out().find("host: command 1 (wake 1205 06:30) queued from the front desk (127.0.0.1)"),
              std::string::npos);

    // The states as the driver moves them on.
    std::string error;
    QueuedCommand next;
    // The oldest waiting order comes first, which is the wake-up; the class order stays queued for
    // the checks below.
    ASSERT_EQ(store_->NextCommand(next, error), Found::kYes);
    ASSERT_TRUE(store_->MarkPlaced(next.id, IsoNow(), error));
    auto live = client.Get("/live");
    // The wake-up rings today, or tomorrow once 06:30 has passed.
    const std::string queuedAt = Rows(db_, "SELECT queued_at FROM commands WHERE id = 1").at(0);
    // The day is worked out from the stored queue time, so midnight passing during the test does
    // no harm. Times padded to HH:MM compare correctly as text: queued at 09:12 is after 06:30 and
    // gives the next day, while 06:30 itself still gives the same day.
    const std::string ringsOn = queuedAt.substr(11, 5) <= "06:30" ? queuedAt.substr(0, 10) : NextDay(queuedAt.substr(0, 10));
    // Includes the start of the state cell, so a badge that follows must belong to this order.
    const std::string wakeUp = "wake-up, room 1205, " + ringsOn + " at 06:30</td><td class=\"t\" data-label=\"State\">";
    EXPECT_NE(live->body.find(wakeUp + "<span class=\"badge sent\">sent</span>"), std::string::npos);
    EXPECT_NE(live->body.find("class 31, room 102</td><td class=\"t\" data-label=\"State\"><span class=\"badge wait\">waiting to be sent</span>"),
              std::string::npos) << live->body;
    bool failed = true;
    ASSERT_TRUE(store_->MarkFinished(next.id, IsoNow(), failed, error));
    live = client.Get("/live");
    EXPECT_NE(live->body.find(wakeUp + "<span class=\"badge ok\">confirmed by the exchange</span>"), std::string::npos);
    // A done wake-up can be cancelled from its row.
    EXPECT_NE(live->body.find("name=\"kind\" value=\"cancel\"><input type=\"hidden\" name=\"extension\" value=\"1205\">"),
              std::string::npos);

    auto orders = client.Get("/api/orders");
    const json list = json::parse(orders->body)["orders"];
    ASSERT_EQ(list.size(), 2u);
    // The class order was queued second but is still open, so it is listed ahead of the finished
    // wake-up.
    EXPECT_EQ(list[0]["state"], "queued");  // open ones first
    EXPECT_EQ(list[1]["state"], "done");
    EXPECT_EQ(list[1]["time"], "06:30");
    auto status = client.Get("/api/status");
    const json s = json::parse(status->body);
    EXPECT_EQ(s["orders_waiting"], 1) << status->body;
    EXPECT_EQ(s["link"], "answering") << status->body;
}

TEST_F(DeskTest, AnApiOrderNamesAFieldOfTheWrongType) {
    StartDesk();
    auto client = Client();
    const struct {
        const char* body;
        int status;
        const char* answer;
    } cases[] = {
        {R"({"kind":"wake","extension":101,"time":"07:30"})", 400, R"("extension\" must be a string such as \"101\", not 101)"},
        {R"({"kind":"class","extension":"101","class_code":2})", 400, R"("class_code\" must be a string such as \"A\", not 2)"},
        {R"({"kind":["wake"],"extension":"101","time":"07:30"})", 400, R"("kind\" must be a string such as \"wake\")"},
        {R"({"kind":"wake","extension":"0101","time":"07:30"})", 201, "wake 0101 07:30"},
    };
    // The expected answers contain backslashes because they are compared with the raw JSON body,
    // where inner quotes are escaped.
    for (const auto& c : cases) {
        // The API call sends this header and neither a cookie nor a form token.
        auto post = client.Post("/api/orders", {{"X-Pbxlink-Desk", "1"}}, c.body, "application/json");
        ASSERT_TRUE(post);
        EXPECT_EQ(post->status, c.status) << c.body;
        EXPECT_NE(post->body.find(c.answer), std::string::npos) << post->body;
    }
    // Only the valid order was stored, and its leading zero is kept, which a JSON number could not
    // have carried.
    EXPECT_EQ(Rows(db_, "SELECT extension FROM commands"), std::vector<std::string>{"0101"});
}

TEST_F(DeskTest, WakeUpReportsShowWhetherTheGuestAnswered) {
    for (const char* status : {"Y", "N", ""}) {
        WakeUpRow row;
        row.code = "40";
        row.extension = "1205";
        row.wakeUpAt = "2024-03-05 06:30:00";
        row.status = status;
        std::string error;
        // The three reports differ in status alone, and each must still count as new, not as a
        // repeat.
        ASSERT_EQ(store_->AddWakeUp(row, error), Stored::kNew) << error;
    }
    StartDesk();
    auto client = Client();
    auto page = client.Get("/live");
    EXPECT_NE(page->body.find("<span class=\"badge ok\">answered</span>"), std::string::npos);
    EXPECT_NE(page->body.find("<span class=\"badge bad\">not answered</span>"), std::string::npos);
    auto api = client.Get("/api/wakeups");
    const json list = json::parse(api->body)["wake_up_reports"];
    ASSERT_EQ(list.size(), 3u);
    // Newest first, so the order is the reverse of the loop above. An empty status becomes null:
    // the API does not report it as unanswered.
    EXPECT_TRUE(list[0]["answered"].is_null());
    EXPECT_EQ(list[1]["answered"], false);
    EXPECT_EQ(list[2]["answered"], true);
}

}  // namespace
}  // namespace pbxhost::testing
