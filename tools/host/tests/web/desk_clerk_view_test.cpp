// What the clerk is shown is true: the exchange's answers, where each order
// is, what a refused order was, the room's class; and the words it is shown
// in (plurals, notices, forms that forgive how a time or a day is written).
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <tuple>

#include "common/host_time.h"
#include "web/texts/desk_language.h"
#include "web/renderers/desk_page.h"
#include "web/texts/desk_plural.h"
#include "web/desk_test_support.h"

namespace pbxhost::testing {
namespace {

// Runs SQL directly on the store's database, to set up states that would otherwise need an
// exchange. Several statements may be given at once, separated by semicolons. ASSERT inside a
// helper returns from the helper only, so the calling test goes on after a failure.
void Sql(Store& store, const std::string& sql) {
    std::string error;
    ASSERT_TRUE(store.WithDatabase(
        [&](sqlite3* db, std::string& e) {
            // SQLite allocates the message, so it is copied into e first and then released with
            // sqlite3_free, which accepts null.
            char* message = nullptr;
            if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
            e = message ? message : "?";
            sqlite3_free(message);
            return false;
        },
        error))
        << error;
}

// "YYYY-MM-DD HH:MM" so many minutes after now.
std::string MinutesAhead(int minutes) {
    const std::string now = IsoNow();
    // Counts in minutes since midnight, then splits off whole days: 23:30 and 60 more is 1470,
    // which is 1 day and 30 minutes, so 00:30 on the next date. It needs minutes of zero or more,
    // as a negative total would not carry back to the day before.
    int total = std::stoi(now.substr(11, 2)) * 60 + std::stoi(now.substr(14, 2)) + minutes;
    const int days = total / 1440;
    total %= 1440;
    char clock[8];
    std::snprintf(clock, sizeof clock, "%02d:%02d", total / 60, total % 60);
    return AddDays(now.substr(0, 10), days) + " " + clock;
}

TEST(DeskPlurals, CldrCategoriesOfCroatianAndEnglish) {
    struct Case {
        int64_t n;
        PluralCategory hr, en;
    };
    using P = PluralCategory;
    // In Croatian the last digit decides, except for the teens: 1, 21 and 101 are "one" but 11 and
    // 111 are not; 2, 4, 22 and 1002 are "few" but 12, 14 and 112 are not. English has "one" for 1
    // and "other" for the rest.
    const Case cases[] = {
        {0, P::kOther, P::kOther},  {1, P::kOne, P::kOne},       {2, P::kFew, P::kOther},
        {4, P::kFew, P::kOther},    {5, P::kOther, P::kOther},   {11, P::kOther, P::kOther},
        {12, P::kOther, P::kOther}, {14, P::kOther, P::kOther},  {21, P::kOne, P::kOther},
        {22, P::kFew, P::kOther},   {25, P::kOther, P::kOther},  {101, P::kOne, P::kOther},
        {111, P::kOther, P::kOther}, {112, P::kOther, P::kOther}, {1002, P::kFew, P::kOther},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PluralOf(DeskLanguage::kCroatian, c.n), c.hr) << c.n;
        EXPECT_EQ(PluralOf(DeskLanguage::kEnglish, c.n), c.en) << c.n;
    }
    // The forms stand in the order one, few, other. Croatian writes the last two of this word
    // alike, which is why the next set, with three different forms, is used as well.
    const PluralForms calls{"poziv", "poziva", "poziva"};
    const PluralForms fresh{"novi poziv", "nova poziva", "novih poziva"};
    EXPECT_EQ(CountOf(DeskLanguage::kCroatian, 21, calls), "21 poziv");
    // 3 is "few" and takes the second form; 13 in the next check ends in 3 too, but as a teen
    // takes the third.
    EXPECT_EQ(CountOf(DeskLanguage::kCroatian, 3, fresh), "3 nova poziva");
    EXPECT_EQ(CountOf(DeskLanguage::kCroatian, 13, fresh), "13 novih poziva");
    EXPECT_EQ(CountOf(DeskLanguage::kEnglish, 42, {"call", "calls", "calls"}), "42 calls");
}

TEST_F(DeskTest, AWakeUpShowsTheExchangesAnswerAndWhatTookItBack) {
    // An hour ahead keeps the wake-ups still to come, so those that are neither answered nor
    // withdrawn can still be cancelled. Near midnight the date in at is tomorrow's.
    const std::string now = IsoNow(), at = MinutesAhead(60);
    const std::string time = at.substr(11, 5);
    // 103 answered (the exchange's field keeps a blank), 205 cancelled, 207 ordered twice, 209 still set.
    Sql(*store_, "INSERT INTO commands (kind, extension, wake_up_time, state, queued_at) VALUES "
                 "('wake', '103', '" + time + "', 'done', '" + now + "'),"
                 "('wake', '205', '" + time + "', 'done', '" + now + "'),"
                 "('cancel', '205', '" + time + "', 'done', '" + now + "'),"
                 "('wake', '207', '" + time + "', 'done', '" + now + "'),"
                 "('wake', '207', '" + time + "', 'done', '" + now + "'),"
                 "('wake', '209', '" + time + "', 'done', '" + now + "');"
                 "INSERT INTO wake_up_reports (received_at, code, extension, wake_up_at, status, stored_at) VALUES "
                 "('" + now + "', '40', '103 ', '" + at + ":00', 'Y', '" + now + "');");
    language_ = DeskLanguage::kCroatian;
    StartDesk();
    auto client = Client();

    auto room = client.Get("/room/103");
    ASSERT_TRUE(room);
    const std::string& r = room->body;
    const size_t reports = r.find("Izvještaji centrale o buđenju");
    ASSERT_NE(reports, std::string::npos);
    // Looks just behind the heading, because another empty list on the page may say the same
    // words.
    EXPECT_FALSE(Has(r.substr(reports, 200), "Još nema.")) << r.substr(reports, 400);
    EXPECT_TRUE(Has(r, "<th>Primljeno</th>"));
    // A placeholder left in the page would mean that a text was shown without its values filled
    // in.
    EXPECT_FALSE(Has(r, "%s"));
    // The order itself says the guest answered, and offers no cancel any more.
    const size_t order = r.find("data-order=\"1\"");
    ASSERT_NE(order, std::string::npos);
    // Cuts the text from the attribute to the end of its table row, so that words from other rows
    // cannot satisfy or spoil the checks.
    const std::string row = r.substr(order, r.find("</tr>", order) - order);
    EXPECT_TRUE(Has(row, "odgovoreno")) << row;
    EXPECT_FALSE(Has(row, "otkaži")) << row;

    auto live = client.Get("/live");
    const std::string& l = live->body;
    // Does the same cut for any attribute on the live part. A missing row gives an empty string,
    // which then fails the check for its text.
    const auto rowOf = [&l](const std::string& attribute) {
        const size_t at = l.find(attribute);
        return at == std::string::npos ? std::string() : l.substr(at, l.find("</tr>", at) - at);
    };
    // The data-order numbers follow the inserts above: 1 is the wake-up of 103, 2 that of 205, 3
    // its cancel, 4 and 5 the two of 207, 6 that of 209. The earlier order of 207 gives way to the
    // later one, so 4 loses its cancel and 5 keeps it. The same wake-up reads differently in the
    // two lists: 209 is confirmed as an order, but still without an answer as a wake-up.
    for (const auto& [attribute, shows, cancellable] : std::vector<std::tuple<std::string, std::string, bool>>{
             {"data-order=\"2\"", "otkazano", false},
             {"data-order=\"4\"", "zamijenjeno novijim nalogom", false},
             {"data-order=\"5\"", "potvrdila centrala", true},
             {"data-order=\"6\"", "potvrdila centrala", true},
             {"data-wakeup=\"103 " + time + "\"", "odgovoreno", false},
             {"data-wakeup=\"205 " + time + "\"", "otkazano", false},
             {"data-wakeup=\"209 " + time + "\"", "još bez odgovora", true}}) {
        const std::string shown = rowOf(attribute);
        EXPECT_TRUE(Has(shown, shows)) << attribute << "\n" << shown;
        EXPECT_EQ(Has(shown, "otkaži"), cancellable) << attribute << "\n" << shown;
    }
    // The cancel of tonight's list asks first; the replaced one is listed once.
    EXPECT_TRUE(Has(rowOf("data-wakeup=\"209 " + time + "\""), "data-confirm=\"Otkazati buđenje sobe 209 u " + time + "?\""));
    // [^] matches any character, line breaks included, which a dot would not. The pattern
    // therefore finds a second row of 207 however far below the first it stands.
    EXPECT_EQ(std::regex_search(l, std::regex("data-wakeup=\"207 [^\"]*\"[^]*data-wakeup=\"207 ")), false);
}

TEST_F(DeskTest, AnOrderTakenWhileTheLinkIsDownSaysItWaitsForTheLink) {
    language_ = DeskLanguage::kCroatian;
    tcp_ = true;
    // The link is lost before the desk starts and nothing restores it, so the order below is taken
    // while there is nowhere to send it. The reason is given in English, as the system words it,
    // so that its translation on the page can be checked.
    live_.ConnectionLost(IsoNow(), "tcp 10.0.0.5:4001: cannot connect: Connection refused");
    StartDesk();
    auto client = Client();
    std::string cookie, csrf;
    OpenPage(client, cookie, csrf);
    auto post = client.Post("/orders", {{"Cookie", cookie}},
                            httplib::Params{{"csrf", csrf}, {"kind", "wake"}, {"extension", "102"}, {"value", "6.30"}});
    ASSERT_EQ(post->status, 303);
    auto page = client.Get("/", {{"Cookie", cookie}});
    const std::string& b = page->body;
    // Which date 06:30 next falls on depends on the hour the test runs at, so the expected day is
    // worked out from the clock instead of being fixed.
    const std::string day = LocalDate(DeskLanguage::kCroatian, WakeUpDay(IsoNow(), "06:30"));
    // The time was typed as 6.30 and must be shown as 06:30. The notice confirms the order first
    // and only then says that it waits, because it has been stored.
    EXPECT_TRUE(Has(b, "Nalog 1 upisan: buđenje, soba 102, " + day + " u 06:30. Centrala ne odgovara: nalog čeka vezu."))
        << b;
    EXPECT_TRUE(Has(b, "<span class=\"badge wait\">čeka vezu</span>"));
    // The connection's address stays as it is, while the words around the system's reason, and the
    // reason itself, are translated. The next check makes sure that the English does not remain
    // beside them.
    EXPECT_TRUE(Has(b, "tcp 10.0.0.5:4001: spajanje nije uspjelo: spajanje odbijeno"));
    EXPECT_FALSE(Has(b, "Connection refused"));
    // The banner for a host gone is the page's own text, hidden until the refresh fails.
    EXPECT_TRUE(Has(b, "<p id=\"stale\" role=\"alert\" hidden>Nije osvježeno: program ne odgovara."));
}

TEST_F(DeskTest, ARefusedOrderComesBackToItsFormWithWhatWasTypedAndTheFaultBesideIt) {
    language_ = DeskLanguage::kCroatian;
    StartDesk();
    auto client = Client();
    std::string cookie, csrf;
    OpenPage(client, cookie, csrf);
    // A comma is not among the accepted ways to write a time, so 6,3 is refused. The back field
    // names the page the form was sent from, where the clerk is to be returned.
    auto post = client.Post("/orders", {{"Cookie", cookie}},
                            httplib::Params{{"csrf", csrf}, {"kind", "wake"}, {"extension", "101"}, {"value", "6,3"},
                                            {"back", "/room/101"}});
    ASSERT_EQ(post->status, 303);
    const std::string where = post->get_header_value("Location");
    // The address must begin with the room's own page followed by a query; an accepted order,
    // further down, is redirected to a bare address instead.
    EXPECT_EQ(where.rfind("/room/101?", 0), 0u) << where;
    // The part after # is meant for the browser and does not belong in a request, so it is cut off
    // here. Without a # the whole address is kept.
    auto page = client.Get(where.substr(0, where.find('#')), {{"Cookie", cookie}});
    const std::string& b = page->body;
    const size_t form = b.find("id=\"form-wake\"");
    ASSERT_NE(form, std::string::npos);
    const std::string f = b.substr(form, b.find("</form>", form) - form);
    // The field keeps what was typed and points to its error by id. The id in aria-describedby
    // must equal that of the span checked next, or a screen reader would not connect the two.
    EXPECT_TRUE(Has(f, "value=\"6,3\" aria-invalid=\"true\" aria-describedby=\"form-wake-value-error\"")) << f;
    EXPECT_TRUE(Has(f, "<span class=\"field-error\" id=\"form-wake-value-error\">Vrijeme upišite kao SS:MM (npr. "
                       "06:30), a ne „6,3”.</span>"))
        << f;
    // The other forms keep their own fields as they were.
    const size_t other = b.find("id=\"form-cancel\"");
    EXPECT_FALSE(Has(b.substr(other, b.find("</form>", other) - other), "aria-invalid"));

    // The ways a clerk writes a time, blanks around it too, are all 06:30.
    for (const char* typed : {"6.30", "0630", " 06:30 ", "6:30"}) {
        auto ok = client.Post("/orders", {{"Cookie", cookie}},
                              httplib::Params{{"csrf", csrf}, {"kind", "wake"}, {"extension", " 101"}, {"value", typed}});
        // No back field was sent, so an accepted order returns to the front page; the bare "/"
        // also shows that no fault was carried along.
        EXPECT_EQ(ok->get_header_value("Location"), "/") << typed;
    }
    // Four orders were accepted, and DISTINCT folds them into one row only if each was stored as
    // 101 and 06:30, without the blanks. The refused 6,3 would appear as a second row had it been
    // stored.
    EXPECT_EQ(Rows(db_, "SELECT DISTINCT extension || ' ' || wake_up_time FROM commands"),
              std::vector<std::string>{"101 06:30"});
    // Days as they are written by hand.
    auto period = client.Get("/room/101?from=30.%2012.%202026.&to=2.1.2027.");
    // The first day is sent with blanks after its dots (%20) and the second without leading zeros;
    // both are shown in the one usual form. The period also runs across the new year.
    EXPECT_TRUE(Has(period->body, "od 30.12.2026. do 2.1.2027.")) << period->body.substr(0, 3000);
    EXPECT_FALSE(Has(period->body, "class=\"notice error\""));
}

TEST_F(DeskTest, ClassesAreOfferedByNameAndTheRoomShowsTheOneTheExchangeConfirmed) {
    language_ = DeskLanguage::kCroatian;
    classNames_ = {{"0", "Bez vanjskih poziva"}, {"1", "Lokalni pozivi"}, {"2", "Svi pozivi"}};
    // The current class is the latest one the exchange has confirmed. Class 2 is confirmed but
    // older, and class 1 is the newest but still queued, so 0 must be shown. Its code is a real
    // class and must not be taken for none.
    Sql(*store_, "INSERT INTO commands (kind, extension, class_code, state, queued_at) VALUES "
                 "('class', '101', '2', 'done', '2026-12-20 10:00:00'),"
                 "('class', '101', '0', 'done', '2026-12-24 10:00:00'),"
                 "('class', '101', '1', 'queued', '2026-12-24 11:00:00');");
    StartDesk();
    auto client = Client();
    auto room = client.Get("/room/101");
    const std::string& b = room->body;
    EXPECT_TRUE(Has(b, "Trenutna kategorija: 0 – Bez vanjskih poziva")) << b;
    EXPECT_TRUE(Has(b, "list=\"class-names\""));
    // The value is the code alone, since that is what an order sends; the name is there for the
    // clerk to recognise it by.
    EXPECT_TRUE(Has(b, "<option value=\"1\" label=\"1 – Lokalni pozivi\">Lokalni pozivi</option>"));
    EXPECT_TRUE(Has(b, "placeholder=\"šifra\""));  // a code of its own is still taken
    // Room 102 has no class order at all, so the page must say that nothing is confirmed instead
    // of naming a class.
    auto other = client.Get("/room/102");
    EXPECT_TRUE(Has(other->body, "Centrala još nije potvrdila kategoriju ove sobe."));
}

TEST_F(DeskTest, EachFieldHasItsOwnNameAndTheLanguageSwitchKeepsThePeriod) {
    language_ = DeskLanguage::kCroatian;
    StartDesk();
    auto client = Client();
    auto page = client.Get("/?day=24.12.2026.&extension=101");
    const std::string& b = page->body;
    // The link keeps the query as it was typed and adds the other language to it. Its ampersands
    // are written as &amp; because they stand inside an HTML attribute.
    EXPECT_TRUE(Has(b, "href=\"?day=24.12.2026.&amp;extension=101&amp;lang=en\"")) << b.substr(0, 2500);
    // The names a screen reader reads: each room field says what it is for.
    std::vector<std::string> names;
    // Group 1 is the label's visible text and group 2 the optional span after it; together they
    // are the name that is read out. Labels that look alike on the screen may differ in the second
    // part alone.
    const std::regex label("<label>([^<]*)(?:<span class=\"vh\">([^<]*)</span>)? <input name=\"([a-z]+)\"");
    for (auto it = std::sregex_iterator(b.begin(), b.end(), label); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1].str() + (*it)[2].str());
    const std::set<std::string> distinct(names.begin(), names.end());
    // Guards the comparison below: if the markup changed and the pattern matched nothing, two
    // empty collections would count as equal.
    EXPECT_GE(names.size(), 9u);
    EXPECT_EQ(distinct.size(), names.size()) << ::testing::PrintToString(names);
    // The skip link works only if its target exists, hence the check for the id forms after it.
    EXPECT_TRUE(Has(b, "<a class=\"skip\" href=\"#forms\">Preskoči na naloge</a>"));
    EXPECT_TRUE(Has(b, "id=\"forms\""));
}

TEST_F(DeskTest, AnOrderForARoomTheHotelDoesNotHaveIsTakenWithAWarning) {
    std::string error;
    // Two ranges with a gap between them, 131 to 200. The warning below quotes the list in this
    // form, and the gap is what the check for 131 uses.
    ASSERT_TRUE(RoomList::Parse("101-130, 201-230", rooms_, error)) << error;
    StartDesk();
    auto client = Client();
    std::string cookie, csrf;
    OpenPage(client, cookie, csrf);
    client.Post("/orders", {{"Cookie", cookie}},
                httplib::Params{{"csrf", csrf}, {"kind", "wake"}, {"extension", "999"}, {"value", "07:00"}});
    auto page = client.Get("/", {{"Cookie", cookie}});
    EXPECT_TRUE(Has(page->body, "Room 999 is not one of the hotel&#39;s rooms (101-130, 201-230)."));
    EXPECT_TRUE(Has(page->body, "<datalist id=\"known-rooms\"><option value=\"101\">"));
    // 131 is the first number after the first range, so it would be offered if the range ran one
    // too far.
    EXPECT_FALSE(Has(page->body, "<option value=\"131\">"));
    // The warning does not hold the order back: it is stored, and stored once.
    EXPECT_EQ(Count(db_, "SELECT count(*) FROM commands WHERE extension = '999'"), 1);
}

}  // namespace
}  // namespace pbxhost::testing

namespace pbxhost::testing {
namespace {

TEST_F(DeskTest, ALogInGoesOnToThePageAskedForAndOnlyToOneOfTheDesks) {
    const std::string token = "a-token-of-the-desk-0123456789";
    StartDesk("0.0.0.0", token);
    auto client = Client();
    // Asked without a cookie, so the desk redirects to the log-in and has to carry the whole
    // address along, query included.
    auto asked = client.Get("/room/101?from=2026-12-27&to=2027-01-02");
    ASSERT_EQ(asked->status, 303);
    const std::string login = asked->get_header_value("Location");
    // cpp-httplib's client decodes a Location header; the desk sent it encoded.
    EXPECT_EQ(login, "/login?next=/room/101?from=2026-12-27&to=2027-01-02");
    // The address in next is encoded so that it stays one value. A bare & would end it there, and
    // to= would become a parameter of the log-in page itself.
    auto form = client.Get("/login?next=%2Froom%2F101%3Ffrom%3D2026-12-27%26to%3D2027-01-02");
    EXPECT_TRUE(Has(form->body, "<input type=\"hidden\" name=\"next\" value=\"/room/101?from=2026-12-27&amp;to=2027-01-02\">"))
        << form->body;
    // Beginning with a slash is not enough to stay on the desk: browsers read // as the start of
    // another host, and take a backslash for a slash. These, a full address and an empty next all
    // lead to the front page.
    for (const auto& [next, where] : std::vector<std::pair<std::string, std::string>>{
             {"/room/101?from=2026-12-27&to=2027-01-02", "/room/101?from=2026-12-27&to=2027-01-02"},
             {"//evil.example/", "/"}, {"/\\evil.example", "/"}, {"https://evil.example/", "/"}, {"", "/"}}) {
        auto in = client.Post("/login", httplib::Params{{"token", token}, {"next", next}});
        // The token is right in every row, so the log-in succeeds even with an address that is not
        // followed; only the destination changes.
        ASSERT_EQ(in->status, 303) << next;
        EXPECT_EQ(in->get_header_value("Location"), where) << next;
    }
}

}  // namespace
}  // namespace pbxhost::testing
