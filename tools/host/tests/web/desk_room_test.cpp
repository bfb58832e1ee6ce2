// The room's page, its printable bill, tonight's wake-ups, the log panel,
// the spreadsheet CSV and the language a visitor gets.
#include <gtest/gtest.h>

#include "common/host_time.h"
#include "web/data/desk_data.h"
#include "web/texts/desk_language.h"
#include "web/desk_test_support.h"

namespace pbxhost::testing {
namespace {

// The date part of the local time, its first ten characters (YYYY-MM-DD).
std::string Today() { return IsoNow().substr(0, 10); }

// Runs one or more statements separated by semicolons through the store's own connection.
// ASSERT_TRUE returns from this helper, not from the test that called it: after a failure the test
// is marked failed but goes on.
void Sql(Store& store, const std::string& sql) {
    std::string error;
    ASSERT_TRUE(store.WithDatabase(
        [&](sqlite3* db, std::string& e) {
            char* message = nullptr;
            if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
            // The text is copied before it is freed; it was allocated by SQLite and has to go back
            // through sqlite3_free.
            e = message ? message : "?";
            sqlite3_free(message);
            return false;
        },
        error))
        << error;
}

TEST_F(DeskTest, ARoomsPageShowsItsWeekItsWakeUpsItsClassOrdersAndFormsForIt) {
    // Taken once, so the calls stored and the dates expected below speak of the same day.
    const std::string today = Today();
    // The last argument is the price of a pulse in millionths of a euro. Room 101 has 2 + 1 pulses
    // within the week, 3 x 250000 = 750000, which the page must show as 0.75 EUR.
    AddCall(today + " 08:00:00", "101", "0911111", 60, 2, 250000);
    // Six days back is the first day of the week, which counts today as its seventh.
    AddCall(AddDays(today, -6) + " 09:00:00", "101", "0922222", 60, 1, 250000);
    AddCall(AddDays(today, -7) + " 09:00:00", "101", "0933333", 60, 1, 250000);  // before the week
    AddCall(today + " 08:30:00", "102", "0944444", 60, 1, 250000);               // another room
    // Rooms 101 and 102 get rows of the same kinds, so a query that forgot the room would bring
    // 102's times onto 101's page.
    Sql(*store_, "INSERT INTO commands (kind, extension, wake_up_time, state, queued_at) VALUES "
                 "('wake', '101', '06:30', 'done', '2026-12-24 21:00:00'),"
                 "('wake', '102', '07:00', 'done', '2026-12-24 21:00:00');"
                 "INSERT INTO commands (kind, extension, class_code, state, queued_at) VALUES "
                 "('class', '101', '3', 'queued', '2026-12-24 21:05:00');"
                 "INSERT INTO wake_up_reports (received_at, code, extension, wake_up_at, status, stored_at) VALUES "
                 "('2026-12-25 06:30:05', 'WU', '101', '2026-12-25 06:30:00', 'Y', '2026-12-25 06:30:05'),"
                 "('2026-12-25 07:00:05', 'WU', '102', '2026-12-25 07:00:00', 'N', '2026-12-25 07:00:05');");
    StartDesk();
    auto client = Client();
    auto page = client.Get("/room/101");
    ASSERT_TRUE(page);
    ASSERT_EQ(Answered(page).status, 200);
    const std::string& b = Answered(page).body;
    EXPECT_NE(b.find("0911111"), std::string::npos);
    EXPECT_NE(b.find("0922222"), std::string::npos);
    EXPECT_EQ(b.find("0933333"), std::string::npos);
    EXPECT_EQ(b.find("0944444"), std::string::npos);
    EXPECT_NE(b.find("<b>2</b> calls, <b>3</b> pulses, <b>0.75 EUR</b>"), std::string::npos);
    // The period's form is filled in with the first day shown, six days before today.
    EXPECT_NE(b.find("name=\"from\" size=\"11\" placeholder=\"YYYY-MM-DD\" value=\"" + AddDays(today, -6) + "\""),
              std::string::npos);
    // The order holds just 06:30; the day follows from when it was queued. Queued on 24 December
    // at 21:00, it next comes round on the 25th.
    EXPECT_NE(b.find("wake-up, room 101, 2026-12-25 at 06:30"), std::string::npos);
    EXPECT_EQ(b.find("wake-up 102"), std::string::npos);
    EXPECT_NE(b.find("2026-12-25 06:30:00</td>"), std::string::npos);
    EXPECT_EQ(b.find("2026-12-25 07:00:00"), std::string::npos);
    EXPECT_NE(b.find("class 3, room 101"), std::string::npos);
    // Each form is for the room, carries the token and comes back to the room.
    for (const char* kind : {"wake", "cancel", "class"}) {
        const size_t form = b.find(std::string("id=\"form-") + kind + "\"");
        ASSERT_NE(form, std::string::npos) << kind;
        // Cut at the form's own end tag, so a field of a neighbouring form cannot satisfy the
        // checks below.
        const std::string f = b.substr(form, b.find("</form>", form) - form);
        EXPECT_NE(f.find("name=\"csrf\" value=\""), std::string::npos) << kind;
        EXPECT_NE(f.find("name=\"back\" value=\"/room/101\""), std::string::npos) << kind;
        EXPECT_NE(f.find("required value=\"101\""), std::string::npos) << kind;
    }

    // A period of one day, the one just outside the default week: the older call appears and
    // today's goes.
    auto older = client.Get(("/room/101?from=" + AddDays(today, -7) + "&to=" + AddDays(today, -7)).c_str());
    EXPECT_NE(Answered(older).body.find("0933333"), std::string::npos);
    EXPECT_EQ(Answered(older).body.find("0911111"), std::string::npos);
    // 31 February is no day. The page still answers 200, with a notice, where the printable bill
    // answers 400 to a bad period.
    auto bad = client.Get("/room/101?from=31.02.2026.");
    EXPECT_EQ(Answered(bad).status, 200);
    EXPECT_NE(Answered(bad).body.find("class=\"notice error\""), std::string::npos);
    EXPECT_NE(Answered(bad).body.find("0911111"), std::string::npos);  // the week instead
    // A letter in the extension, or five digits, names no room: 404 and not an empty page.
    EXPECT_EQ(Answered(client.Get("/room/10a")).status, 404);
    EXPECT_EQ(Answered(client.Get("/room/12345")).status, 404);
    // The search field's form leads to the room's own address by a redirect.
    auto search = client.Get("/room?extension=101");
    EXPECT_EQ(Answered(search).status, 303);
    EXPECT_EQ(Answered(search).get_header_value("Location"), "/room/101");
    // This decodes to //evil.example, which a browser would take for another host if it stood in
    // Location; it must be refused, not redirected to.
    EXPECT_EQ(Answered(client.Get("/room?extension=%2F%2Fevil.example")).status, 400);
}

TEST_F(DeskTest, AnOrderFromARoomsPageComesBackToItAndNowhereElse) {
    StartDesk();
    auto client = Client();
    std::string cookie, csrf;
    // Fills in the cookie and the form token that the posts below send. The same pair serves all
    // four, so an order does not use the token up.
    OpenPage(client, cookie, csrf);
    // Just the plain room path is followed. Another site, a path that begins like a room's but
    // climbs out of it, and an empty value lead to the front page, and the order is still taken
    // with a 303.
    for (const auto& [back, where] : std::vector<std::pair<std::string, std::string>>{
             {"/room/101", "/room/101"}, {"https://evil.example/", "/"}, {"/room/101/../../x", "/"}, {"", "/"}}) {
        auto post = client.Post("/orders", {{"Cookie", cookie}},
                                httplib::Params{{"csrf", csrf}, {"kind", "class"}, {"extension", "101"}, {"value", "3"},
                                                {"back", back}});
        ASSERT_TRUE(post);
        EXPECT_EQ(Answered(post).status, 303) << back;
        EXPECT_EQ(Answered(post).get_header_value("Location"), where) << back;
    }
}

TEST_F(DeskTest, ThePrintableBillHasTheHotelTheRoomThePeriodEachCallAndTheRoundedTotal) {
    // 3 x 333333 = 999999 millionths, a hair under one euro: the line must read 1,00 EUR. The 125
    // seconds must read 0:02:05.
    AddCall("2026-12-01 10:00:00", "101", "0911111", 125, 3, 333333);
    // 4 x 250000000 millionths are 1000 euros, enough to show the thousands separator.
    AddCall("2026-12-20 11:00:00", "101", "0922222", 60, 4, 250000000);
    AddCall("2026-12-21 11:00:00", "102", "0933333", 60, 1, 250000);
    AddCall("2026-12-22 11:00:00", "101", "0944444", 60, 1, 250000);  // after the period
    // The angle brackets must reach the page escaped, and the line break in the address must
    // become a <br>.
    hotelName_ = "Hotel <Dubrovnik>";
    hotelAddress_ = "Obala 1\n20000 Dubrovnik";
    StartDesk();
    auto client = Client();
    // lang=hr sets the texts, the dates (1.12.2026.) and the numbers, with a point for thousands
    // and a comma for decimals.
    auto bill = client.Get("/room/101/bill?from=2026-12-01&to=2026-12-21&lang=hr");
    ASSERT_TRUE(bill);
    ASSERT_EQ(Answered(bill).status, 200);
    const std::string& b = Answered(bill).body;
    EXPECT_NE(b.find("<p class=\"hotel-name\">Hotel &lt;Dubrovnik&gt;</p>"), std::string::npos);
    EXPECT_NE(b.find("<p class=\"hotel-address\">Obala 1<br>20000 Dubrovnik</p>"), std::string::npos);
    EXPECT_NE(b.find("<h1>Specifikacija telefonskih razgovora – soba 101</h1>"), std::string::npos);
    EXPECT_NE(b.find("Razdoblje: <b>od 1.12.2026. do 21.12.2026.</b>"), std::string::npos);
    EXPECT_NE(b.find("<td class=\"t\">1.12.2026. 10:00:00</td><td>0911111</td><td class=\"n\">0:02:05</td><td class=\"n\">3</td>"
                     "<td class=\"n\">1,00 EUR</td>"),
              std::string::npos);
    EXPECT_NE(b.find("1.000,00 EUR"), std::string::npos);
    // Each line at the cent, and the total their sum: 1.00 + 1000.00.
    EXPECT_NE(b.find("<th colspan=\"4\">Ukupno</th><td class=\"n\">1.001,00 EUR</td>"), std::string::npos);
    EXPECT_EQ(b.find("0933333"), std::string::npos);
    EXPECT_EQ(b.find("0944444"), std::string::npos);
    EXPECT_NE(b.find("<button type=\"button\" id=\"print\">Ispiši</button>"), std::string::npos);
    // The print button has no handler in the page itself; the script comes from the desk's assets.
    EXPECT_NE(b.find("<script src=\"/assets/desk.js\" defer></script>"), std::string::npos);
    EXPECT_EQ(b.find("onclick"), std::string::npos);

    // The period is reversed, lacks its end, or has a start that is no date. A bill is not printed
    // for a period nobody asked for, so there is no falling back to the week.
    for (const char* query : {"from=2026-12-21&to=2026-12-01", "from=2026-12-01", "from=x&to=2026-12-01"})
        EXPECT_EQ(Answered(client.Get((std::string("/room/101/bill?") + query).c_str())).status, 400) << query;
    // Dotted dates are read without lang=hr too, and the amounts then come in the English form:
    // how a date is typed does not choose the language.
    auto dotted = client.Get("/room/101/bill?from=1.12.2026.&to=21.12.2026.");
    EXPECT_NE(Answered(dotted).body.find("1,001.00 EUR"), std::string::npos);
}

TEST_F(DeskTest, TheLanguageComesFromTheQueryTheCookieAcceptLanguageOrTheStation) {
    language_ = DeskLanguage::kCroatian;
    // 2 x 617250000 = 1234500000 millionths, 1234.50 EUR: an amount whose thousands and decimal
    // signs both differ between the languages.
    AddCall(Today() + " 08:00:00", "101", "0911111", 60, 2, 617250000);
    StartDesk();
    auto client = Client();
    // httplib's client keeps no cookies between requests, so each request here carries just what
    // it is given. This one names no language and gets the station's.
    auto plain = client.Get("/");
    EXPECT_NE(Answered(plain).body.find("<html lang=\"hr\">"), std::string::npos);
    EXPECT_NE(Answered(plain).body.find("<b>1</b> poziv, <b>2</b> impulsa, <b>1.234,50 EUR</b>"), std::string::npos);
    EXPECT_NE(Answered(plain).body.find("danas, " + LocalDate(DeskLanguage::kCroatian, Today())), std::string::npos);
    // The browser's preference goes before the station's language.
    auto english = client.Get("/", {{"Accept-Language", "en-GB,en;q=0.9"}});
    EXPECT_NE(Answered(english).body.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(Answered(english).body.find("<b>1,234.50 EUR</b>"), std::string::npos);
    EXPECT_TRUE(Answered(english).get_header_value("Set-Cookie").find("pbxlink_lang") == std::string::npos);

    // A language asked for in the query is also remembered, in a cookie.
    auto asked = client.Get("/?lang=en");
    bool kept = false;
    // An answer may carry several Set-Cookie headers, so all are looked at; rfind with position 0
    // tests how the value begins.
    for (const auto& [name, value] : Answered(asked).headers)
        kept = kept || (name == "Set-Cookie" && value.rfind("pbxlink_lang=en; Path=/;", 0) == 0);
    EXPECT_TRUE(kept);
    // The cookie, a choice the visitor made, goes before the browser's Accept-Language.
    auto withCookie = client.Get("/", {{"Cookie", "pbxlink_lang=en"}, {"Accept-Language", "hr"}});
    EXPECT_NE(Answered(withCookie).body.find("<html lang=\"en\">"), std::string::npos);
    // A Croatian day typed in the day field.
    auto day = client.Get("/?day=24.12.2026.");
    EXPECT_EQ(Answered(day).body.find("notice error"), std::string::npos);
    EXPECT_NE(Answered(day).body.find("name=\"day\" size=\"11\" placeholder=\"dd.mm.gggg.\" value=\"24.12.2026.\""),
              std::string::npos);
}

TEST_F(DeskTest, TheSpreadsheetCsvHasABomSemicolonsAndDecimalCommas) {
    // The number holds the separator, quotes and letters beyond ASCII, so quoting, doubling of
    // quotes and encoding are tried in one row. 2 x 1250000 millionths make 2,50.
    AddCall("2026-12-24 08:00:00", "101", "Đurđevac; \"čćžš\"", 60, 2, 1250000);
    StartDesk();
    auto client = Client();
    auto sheet = client.Get("/calls.csv?day=2026-12-24&form=spreadsheet");
    ASSERT_TRUE(sheet);
    ASSERT_EQ(Answered(sheet).status, 200);
    // The database gives the row its id, so the expected text takes it from there.
    const std::string id = Rows(db_, "SELECT id FROM call_records").at(0);
    // The whole body is compared: the three bytes of the UTF-8 mark first, lines ended by CRLF,
    // text in quotes, and the id, duration, pulses and cost without.
    EXPECT_EQ(Answered(sheet).body, "\xEF\xBB\xBF\"ID\";\"Started\";\"Received\";\"Extension\";\"Number dialled\";\"Duration\";"
                           "\"Pulses\";\"Cost\";\"Currency\"\r\n" + id + ";\"2026-12-24 08:00:00\";\"2026-12-24 08:00:00\";\"101\";"
                           "\"Đurđevac; \"\"čćžš\"\"\";60;2;2,50;\"EUR\"\r\n");
    // Without form= the file keeps the shape for scripts: no mark before the first column name,
    // commas between fields and a decimal point.
    auto scripts = client.Get("/calls.csv?day=2026-12-24");
    EXPECT_EQ(Answered(scripts).body.substr(0, 3), "id,");
    EXPECT_NE(Answered(scripts).body.find(",2.50,\"EUR\"\r\n"), std::string::npos);
    // An unknown form is refused, not quietly answered with the default one.
    EXPECT_EQ(Answered(client.Get("/calls.csv?day=2026-12-24&form=excel")).status, 400);
}

TEST_F(DeskTest, TheLogPanelShowsTheNewestLinesEscapedAndFiltered) {
    std::string error;
    // The tags in the message must come out as text.
    ASSERT_TRUE(store_->AddLog(std::string("2026-12-24 08:00:00"), "driver", "Greška u prijemu: <b>NAK</b>", error));
    ASSERT_TRUE(store_->AddLog(std::string("2026-12-24 08:00:01"), "host", "command 1 100% done_", error));
    StartDesk();
    auto client = Client();
    auto all = client.Get("/");
    EXPECT_NE(Answered(all).body.find("<span class=\"log-text\">Greška u prijemu: &lt;b&gt;NAK&lt;/b&gt;</span>"),
              std::string::npos);
    // find gives npos, the largest value, for missing text. The check above has shown that the
    // older line is there, so this compares two real positions.
    EXPECT_LT(Answered(all).body.find("100% done_"), Answered(all).body.find("Greška"));  // newest first
    // %C5%A1 is the letter š in UTF-8.
    auto filtered = client.Get("/?log=Gre%C5%A1ka");
    EXPECT_NE(Answered(filtered).body.find("Greška u prijemu"), std::string::npos);
    EXPECT_EQ(Answered(filtered).body.find("100% done_"), std::string::npos);
    auto percent = client.Get("/?log=%25%20done_");  // the filter's % and _ are characters, not patterns
    EXPECT_NE(Answered(percent).body.find("100% done_"), std::string::npos);
    EXPECT_EQ(Answered(percent).body.find("Greška u prijemu"), std::string::npos);
    // The filter is %d. As a LIKE pattern its % would match anything before a d, and so find
    // "done_"; as plain characters it is in neither line, since a blank follows the % there.
    auto none = client.Get("/?log=%25d");
    EXPECT_NE(Answered(none).body.find("No log lines."), std::string::npos);
    // The same search as `log --grep`: the text, not the source beside it.
    auto bySource = client.Get("/?log=host");
    EXPECT_NE(Answered(bySource).body.find("No log lines."), std::string::npos);
}

TEST_F(DeskTest, TonightsWakeUpsAreThoseOfTheWindowWithTheirAnswerAndTheCancelledMarked) {
    // The orders hold a time of day alone, and queued_at settles the date: 06:30 queued at 20:00
    // on the 24th is for the 25th, while 19:00 queued at 10:00 is for the same day.
    Sql(*store_, "INSERT INTO commands (kind, extension, wake_up_time, state, queued_at) VALUES "
                 "('wake',   '101', '06:30', 'done',   '2026-12-24 20:00:00'),"   // tomorrow morning
                 "('wake',   '102', '07:00', 'done',   '2026-12-24 20:10:00'),"
                 "('cancel', '102', '07:00', 'done',   '2026-12-24 20:20:00'),"   // taken back
                 "('wake',   '103', '08:00', 'failed', '2026-12-24 20:30:00'),"   // never set
                 "('wake',   '104', '22:00', 'done',   '2026-12-22 10:00:00'),"   // rang two days ago
                 "('wake',   '105', '19:00', 'done',   '2026-12-24 10:00:00'),"   // rang this evening
                 "('wake',   '101', '06:30', 'queued', '2026-12-24 20:40:00'),"   // the same again
                 "('wake',   '106', '23:00', 'sending','2026-12-24 20:50:00');"
                 "INSERT INTO wake_up_reports (received_at, code, extension, wake_up_at, status, stored_at) VALUES "
                 // The exchange's extension field keeps its blank.
                 "('2026-12-24 19:00:04', 'WU', '105 ', '2026-12-24 19:00:00', 'Y', '2026-12-24 19:00:04'),"
                 "('2026-12-23 19:00:04', 'WU', '101', '2026-12-23 06:30:00', 'N', '2026-12-23 06:30:04');");
    std::string error;
    auto reader = DeskReader::Open(db_, error);
    ASSERT_TRUE(reader) << error;
    std::vector<TonightWakeUp> list;
    // The moment is passed in, so the list does not depend on when the test runs.
    ASSERT_TRUE(reader->Tonight("2026-12-24 21:00:00", list, error)) << error;
    std::vector<std::string> seen;
    // Each entry becomes one string, with - for no answer yet, so a single comparison covers the
    // order, the times, the rooms, the answers and the cancelling.
    for (const TonightWakeUp& w : list)
        seen.push_back(w.at + " " + w.extension + " " + w.fate.status.value_or("-") +
                       (w.fate.cancelledBy.empty() ? "" : " cancelled"));
    // In order of time. 105 has its answer despite the blank in the report; 101 stands once for
    // its two equal orders, and the N reported for the 23rd is not taken for the 25th. The failed
    // 103 and the past 104 are left out, while the cancelled 102 stays, marked.
    EXPECT_EQ(seen, (std::vector<std::string>{"2026-12-24 19:00:00 105 Y", "2026-12-24 23:00:00 106 -",
                                              "2026-12-25 06:30:00 101 -", "2026-12-25 07:00:00 102 - cancelled"}));

    StartDesk();
    auto client = Client();
    auto page = client.Get("/");
    // The page's own clock decides its window; the panel and its cancel form are drawn either way.
    EXPECT_NE(Answered(page).body.find("<section id=\"tonight\" data-live class=\"card\">"), std::string::npos);
}

}  // namespace
}  // namespace pbxhost::testing
