// What a clerk reads beyond the pages' own texts, in her language: the
// log-in, the refusals, the errors of downloads and the API; the bill as a
// spreadsheet; the default period told from a chosen one; the log-in's token
// taken from the form alone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/host_time.h"
#include "web/renderers/desk_page.h"
#include "web/data/desk_period.h"
#include "web/desk_test_support.h"
#include "web/texts/desk_texts.h"

namespace pbxhost::testing {
namespace {

using nlohmann::json;

// The log-in test searches page bodies and the console's output for this exact text, so it has to
// be a string that nothing else would print.
constexpr char kToken[] = "s3cret-token-of-the-desk-0123456789";

// IsoNow() begins with the date as YYYY-MM-DD, which is its first ten characters. The clock is
// read at each call, so a test that compares dates keeps one result instead of calling again.
std::string Today() { return IsoNow().substr(0, 10); }

// One language as the loops go through it. The code is sent as Accept-Language, as the lang=
// parameter and as the pbxlink_lang cookie, so it must be a form the desk takes in each of these
// places.
struct Lang {
    const char* code;
    const char* html;  // what the log-in page's element says
};
constexpr Lang kLangs[] = {{"hr", "<html lang=\"hr\">"}, {"en", "<html lang=\"en\">"}};


TEST(DeskMessages, EveryMessageIsInBothTablesAndTranslated) {
    // Reads the struct as a plain array of pointers: its size divided by a pointer's size is the
    // number of messages, so 320 bytes of 8-byte pointers would be 40. This needs DeskMessages to
    // hold const char* members and nothing else. A new message is then covered without touching
    // the test.
    constexpr size_t kMessages = sizeof(DeskMessages) / sizeof(const char*);
    const auto* hr = reinterpret_cast<const char* const*>(&MessagesFor(DeskLanguage::kCroatian));
    const auto* en = reinterpret_cast<const char* const*>(&MessagesFor(DeskLanguage::kEnglish));
    for (size_t i = 0; i < kMessages; ++i) {
        // A message left out of a table's initializer would be a null pointer, so this asserts
        // before the texts are compared.
        ASSERT_NE(hr[i], nullptr) << "message " << i;
        ASSERT_NE(en[i], nullptr) << "message " << i;
        // Compares the characters, not the pointers. A message worded identically in both
        // languages fails here, even where that is intended.
        EXPECT_STRNE(hr[i], en[i]) << "message " << i << " is not translated";
    }
    // The message is picked by a pointer to member, and the three arguments land in the sentence
    // in the order given: the name, the lower bound, the upper bound.
    EXPECT_EQ(MessageText(DeskLanguage::kCroatian, &DeskMessages::wholeNumber, {"limit", "0", "5000"}),
              "limit mora biti cijeli broj od 0 do 5000");
    // A DeskSay with nothing set is a valid value and comes out as an empty text.
    EXPECT_EQ(MessageText(DeskLanguage::kEnglish, DeskSay{}), "");
}

TEST_F(DeskTest, TheLogInAndTheGatesRefusalsSpeakTheClerksLanguage) {
    // Starting with a token is what gives this desk a log-in to ask for; the cases below then
    // arrive without a session.
    StartDesk("127.0.0.1", kToken);
    struct Case {
        const char* what;
        // Sends one request with the headers it is given. The loop below supplies the language
        // through them, so a case must pass them on or its answer comes in the desk's default.
        std::function<httplib::Result(httplib::Client&, const httplib::Headers&)> ask;
        int status;
        const char* hr;
        const char* en;
    };
    const Case cases[] = {
        {"the log-in page", [](auto& c, auto& h) { return c.Get("/login", h); }, 200, "Pristupni ključ", "Access token"},
        {"a wrong token",
         [](auto& c, auto& h) { return c.Post("/login", h, httplib::Params{{"token", "not-the-token-at-all"}}); }, 403,
         "To nije pristupni ključ.", "That is not the access token."},
        {"a form without logging in",
         [](auto& c, auto& h) { return c.Post("/orders", h, httplib::Params{{"kind", "wake"}}); }, 403,
         "odbijeno: najprije se prijavite", "refused: log in first"},
        {"another origin",
         [](auto& c, auto h) {
             // This lambda takes the headers by value, because they arrive const and the origin
             // has to be added to a copy. The request has not logged in either, yet the refusal of
             // the origin is expected, so the origin must be judged before the log-in.
             h.emplace("Origin", "http://evil.example");
             return c.Post("/orders", h, httplib::Params{{"kind", "wake"}});
         },
         403, "odbijeno: zahtjev dolazi sa stranice drugog izvora", "refused: the request comes from a page of another origin"},
    };
    for (const Lang& lang : kLangs) {
        for (const Case& c : cases) {
            auto client = Client();
            auto result = c.ask(client, {{"Accept-Language", lang.code}});
            ASSERT_TRUE(result) << c.what;
            EXPECT_EQ(result->status, c.status) << lang.code << ": " << c.what;
            const char* want = std::string(lang.code) == "hr" ? c.hr : c.en;
            EXPECT_TRUE(Has(result->body, want)) << lang.code << ": " << c.what << "\n" << result->body;
            // Croatian letters such as č take two bytes in UTF-8. Without the charset a browser
            // may guess another encoding, so refusals need it as much as pages do.
            EXPECT_TRUE(Has(result->get_header_value("Content-Type"), "charset=utf-8")) << c.what;
        }
        // Here the language comes from the address alone, with no Accept-Language, and is read off
        // the page's html element.
        auto client = Client();
        auto page = client.Get("/login?lang=" + std::string(lang.code));
        EXPECT_TRUE(Has(page->body, lang.html)) << page->body;
    }
}

TEST_F(DeskTest, TheListenersRefusalsSpeakTheClerksLanguage) {
    StartDesk();
    // These requests are written by hand, as raw text, so the Host line has to be built too, with
    // the port the desk is actually listening on.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(desk_->port()) + "\r\n";
    struct Case {
        const char* what;
        // Ends with the line break of its last header, so that a language header and then the
        // blank line can be appended to make a complete request.
        std::string request;  // up to its language's header
        const char* status;
        const char* hr;
        const char* en;
    };
    // No body follows either request: the text stops at the blank line after the headers. The
    // refusal therefore has to be decided from the headers, and a desk that waited for the 999999
    // bytes would not give the expected answer.
    const Case cases[] = {
        {"a chunked body", "POST /orders HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n", "411",
         "tijelo zahtjeva šalje se s Content-Length", "a body is sent with Content-Length"},
        {"a large body", "POST /orders HTTP/1.1\r\n" + host + "Content-Length: 999999\r\n", "413", "zahtjev je prevelik",
         "the request is too large"},
    };
    for (const Lang& lang : kLangs) {
        for (const Case& c : cases) {
            // By Accept-Language, and by the cookie the pages set.
            for (const std::string& header : {"Accept-Language: " + std::string(lang.code) + "\r\n",
                                              "Cookie: pbxlink_lang=" + std::string(lang.code) + "\r\n"}) {
                const std::string answer = RawExchange(desk_->port(), c.request + header + "\r\n");
                EXPECT_TRUE(Has(answer, std::string("HTTP/1.1 ") + c.status)) << c.what << "\n" << answer;
                EXPECT_TRUE(Has(answer, std::string(lang.code) == "hr" ? c.hr : c.en)) << c.what << "\n" << answer;
            }
        }
    }
}

TEST_F(DeskTest, DownloadAndApiErrorsSpeakTheClerksLanguageAndKeepTheScriptsEnglish) {
    StartDesk();
    struct Case {
        const char* path;
        int status;
        const char* hr;
        const char* en;
    };
    // Each path has one fault, so the answer can name just that one: form=excel comes with a good
    // day, and the bill's day is good but its extension is missing. A typed value is quoted back
    // whole, with the last dot of 32.13.2026. kept. Pages escape the apostrophe as &#39; while the
    // CSV errors leave it plain. A bad room number is 400 as a parameter but 404 as a path, in the
    // same words.
    const Case plain[] = {
        {"/calls.csv?day=32.13.2026.", 400, "Dan upišite kao d.m.gggg. (npr. 24.12.2026.), a ne „32.13.2026.”.",
         "the day must be a date YYYY-MM-DD, not '32.13.2026.'"},
        {"/calls.csv?day=2026-12-24&form=excel", 400, "form= je rfc4180 (zadano) ili spreadsheet",
         "form= is rfc4180 (the default) or spreadsheet"},
        {"/bill.csv?day=2026-12-24", 400, "račun je za jedan lokal i razdoblje", "a bill is for one extension and a period"},
        // The room's pages answer with a page: the header, the fault, what was typed, a way back.
        {"/room/101/bill?from=x&to=y", 400, "Datum upišite kao d.m.gggg. (npr. 24.12.2026.), a ne „x”.",
         "dates are written YYYY-MM-DD, not &#39;x&#39;"},
        {"/room?extension=12345", 400, "Broj sobe ima od 1 do 4 znamenke.", "A room number has 1 to 4 digits."},
        {"/room/12345", 404, "Broj sobe ima od 1 do 4 znamenke.", "A room number has 1 to 4 digits."},
        {"/room?extension=10a", 400, "value=\"10a\"", "value=\"10a\""},
    };
    for (const Lang& lang : kLangs) {
        const bool hr = std::string(lang.code) == "hr";
        for (const Case& c : plain) {
            auto client = Client();
            auto result = client.Get(c.path, {{"Accept-Language", lang.code}});
            ASSERT_TRUE(result) << c.path;
            EXPECT_EQ(result->status, c.status) << c.path;
            EXPECT_TRUE(Has(result->body, hr ? c.hr : c.en)) << lang.code << " " << c.path << "\n" << result->body;
            // rfind with position 0 asks whether the path begins with /room. Those answers are
            // HTML pages, so the language and the link back are checked on them alone.
            if (std::string(c.path).rfind("/room", 0) == 0) {
                EXPECT_TRUE(Has(result->body, std::string("<html lang=\"") + lang.code + "\">")) << c.path;
                // Either way back will do: to room 101 where the address named a usable room, or
                // to the front page where it did not, as with 12345.
                EXPECT_TRUE(Has(result->body, "href=\"/room/101\"") || Has(result->body, "id=\"back\" href=\"/\""))
                    << c.path << "\n" << result->body;
                EXPECT_FALSE(Has(result->body, "from=dd")) << c.path;  // no parameter names for the clerk
            }
        }
        // The API keeps "error" as scripts read it, and says it in the
        // clerk's language beside it.
        auto client = Client();
        auto api = client.Get("/api/calls?day=32.13.2026.&lang=" + std::string(lang.code));
        ASSERT_TRUE(api);
        EXPECT_EQ(api->status, 400);
        // json::parse throws on a body that is not JSON, which fails the test here.
        const json body = json::parse(api->body);
        EXPECT_EQ(body.at("error"), "the day must be a date YYYY-MM-DD, not '32.13.2026.'");
        EXPECT_EQ(body.at("message"), hr ? "Dan upišite kao d.m.gggg. (npr. 24.12.2026.), a ne „32.13.2026.”."
                                         : "the day must be a date YYYY-MM-DD, not '32.13.2026.'");
        // 25:00 is written in the right shape, so the fault reported is the hour itself and not
        // the way the time was typed. The API calls the field time, while the form further down
        // sends it as value.
        auto order = client.Post("/api/orders?lang=" + std::string(lang.code), {{"X-Pbxlink-Desk", "1"}},
                                 R"({"kind":"wake","extension":"101","time":"25:00"})", "application/json");
        ASSERT_TRUE(order);
        EXPECT_EQ(order->status, 400);
        EXPECT_EQ(json::parse(order->body).at("error"), "no such time of day: '25:00'");
        EXPECT_EQ(json::parse(order->body).at("message"),
                  hr ? "„25:00” nije vrijeme dana." : "no such time of day: '25:00'");
        // The same from the page's form, as its notice.
        std::string cookie, csrf;
        // OpenPage fills in the cookie and the csrf value; the form's post below sends both.
        OpenPage(client, cookie, csrf);
        // Both cookies travel in a single Cookie header, separated by a semicolon. The same
        // headers go with the next GET, so the notice is shown to the same session and in the same
        // language.
        const httplib::Headers headers{{"Cookie", cookie + "; pbxlink_lang=" + lang.code}};
        auto posted = client.Post("/orders", headers,
                                  httplib::Params{{"kind", "wake"}, {"extension", "101"}, {"value", "25:00"}, {"csrf", csrf}});
        ASSERT_TRUE(posted);
        // A refused order is answered with a redirect as well. The fault is therefore read from
        // the page fetched next, not from this answer's status.
        EXPECT_EQ(posted->status, 303);
        auto page = client.Get("/", headers);
        EXPECT_TRUE(Has(page->body, hr ? "Nalog nije upisan: „25:00” nije vrijeme dana."
                                       : "Not queued: no such time of day: &#39;25:00&#39;"))
            << page->body;
    }
}

TEST_F(DeskTest, TheDesksLanguageIsTheDefaultOfRefusalsAndErrorsToo) {
    // The requests that follow name no language, up to the last one, so the language of their
    // answers can come only from this setting.
    language_ = DeskLanguage::kCroatian;
    StartDesk("127.0.0.1", kToken);
    auto client = Client();
    auto login = client.Get("/login");
    EXPECT_TRUE(Has(login->body, "<html lang=\"hr\">"));
    EXPECT_TRUE(Has(login->body, "Pristupni ključ"));
    auto api = client.Get("/api/calls");
    EXPECT_EQ(api->status, 401);
    // The scripts' text stays English even where the desk's own language is Croatian; the
    // translation goes in message beside it.
    EXPECT_EQ(json::parse(api->body).at("error"), "the access token is needed: Authorization: Bearer TOKEN");
    EXPECT_EQ(json::parse(api->body).at("message"), "potreban je pristupni ključ: Authorization: Bearer KLJUČ");
    // The listener's refusal must know the desk's default too: this raw request has neither a
    // cookie nor an Accept-Language.
    const std::string chunked = RawExchange(desk_->port(), "POST /orders HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                           "Transfer-Encoding: chunked\r\n\r\n");
    EXPECT_TRUE(Has(chunked, "tijelo zahtjeva šalje se s Content-Length")) << chunked;
    // A language asked for wins over the desk's.
    auto english = client.Get("/login?lang=en");
    EXPECT_TRUE(Has(english->body, "Access token"));
}

TEST_F(DeskTest, TheLogInTakesTheTokenFromTheFormsBodyAlone) {
    StartDesk("127.0.0.1", kToken);
    auto client = Client();
    // The right token, in the place where it must not count. An address is kept in histories and
    // logs, which a form's body is not.
    const std::string inQuery = std::string("/login?token=") + kToken;
    auto get = client.Get(inQuery);
    ASSERT_TRUE(get);
    // An empty body beside a right token in the query. cpp-httplib collects query and form fields
    // in the same params, so a handler that read the token from there would let this one in.
    auto post = client.Post(inQuery, "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(post);
    // The body wins nothing from a right token beside it in the address.
    auto mixed = client.Post(inQuery, "token=not-the-token-at-all", "application/x-www-form-urlencoded");
    ASSERT_TRUE(mixed);
    // For all three requests: no redirect, no cookie, no token echoed into the page, and the
    // log-in form shown again.
    for (const auto* r : {&get, &post, &mixed}) {
        EXPECT_NE((*r)->status, 303) << (*r)->body;
        EXPECT_FALSE((*r)->has_header("Set-Cookie")) << (*r)->body;
        EXPECT_FALSE(Has((*r)->body, kToken));
        EXPECT_TRUE(Has((*r)->body, "type=\"password\" name=\"token\"")) << (*r)->body;
    }
    // With no token in the body the answer is 400, as nothing usable was sent. The mixed request
    // has a wrong one there and gets the 403 of any wrong token, which shows that its body was
    // judged and its query was not.
    EXPECT_EQ(get->status, 400);
    EXPECT_EQ(post->status, 400);
    EXPECT_TRUE(Has(get->body, "never into the address")) << get->body;
    EXPECT_EQ(mixed->status, 403);
    // The three requests above had the token in their address, so a console line that printed a
    // request's address would show up here.
    EXPECT_FALSE(Has(console_.Out(), kToken));

    auto right = client.Post("/login", httplib::Params{{"token", kToken}});
    ASSERT_TRUE(right);
    EXPECT_EQ(right->status, 303);
    EXPECT_TRUE(Has(CookiePair(right), "pbxdesk="));

    // A base64 token, as the README makes one: the form encodes + / = and so must the desk decode them.
    desk_.reset();
    // Holds all three characters that a form must encode: + goes out as %2B, / as %2F and = as
    // %3D. Decoding twice would turn the + into a space, and the token would no longer match.
    const std::string base64 = "q+Zx/9Lw0aB1c2VyX3Rva2VuPT0=";
    StartDesk("127.0.0.1", base64);
    auto encoded = Client().Post("/login", httplib::Params{{"token", base64}});
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->status, 303) << encoded->body;
}

TEST_F(DeskTest, TheBillsCsvComesInTheSpreadsheetsFormToo) {
    // The price of 1250000 is in millionths, 1.25 a unit: 2 units cost 2.50 and 800 cost 1000.00.
    // This first number holds a semicolon, quotes and Croatian letters, which the
    // semicolon-separated form must carry through. The call of 102 must stay out of the bill of
    // 101.
    AddCall("2026-12-24 08:00:00", "101", "Đurđevac; \"čćžš\"", 60, 2, 1250000);
    AddCall("2026-12-24 09:00:00", "101", "0912345", 1500, 800, 1250000);
    AddCall("2026-12-24 10:00:00", "102", "0913", 30, 1, 1250000);
    StartDesk();
    auto client = Client();
    auto sheet = client.Get("/bill.csv?extension=101&day=2026-12-24&form=spreadsheet");
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->status, 200) << sheet->body;
    EXPECT_TRUE(Has(sheet->get_header_value("Content-Type"), "charset=utf-8"));
    // Its calls are the export's own lines, in the same form.
    auto calls = client.Get("/calls.csv?extension=101&day=2026-12-24&form=spreadsheet");
    ASSERT_EQ(calls->status, 200);
    // Has to stop the test on a mismatch: the next line cuts the body at this length, and substr
    // throws if the body is shorter.
    ASSERT_EQ(sheet->body.substr(0, calls->body.size()), calls->body);
    // The sums of the two calls of 101: 60 + 1500 = 1560, 2 + 800 = 802, and 802 × 1.25 = 1002.50.
    // The decimal comma is possible because fields are separated by semicolons here.
    EXPECT_EQ(sheet->body.substr(calls->body.size()), ";;;\"101\";\"Total\";1560;802;1002,50;\"EUR\"\r\n");
    // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding.
    EXPECT_EQ(sheet->body.substr(0, 3), "\xEF\xBB\xBF");
    // Scripts' form stays as it was.
    auto scripts = client.Get("/bill.csv?extension=101&day=2026-12-24");
    ASSERT_EQ(scripts->status, 200);
    // The header comes first, with no byte order mark before it, since a script would read the
    // mark as part of the first column's name.
    EXPECT_EQ(scripts->body.substr(0, 3), "id,");
    EXPECT_TRUE(Has(scripts->body, ",,,\"101\",\"total\",1560,802,1002.50,\"EUR\"\r\n")) << scripts->body;
    EXPECT_TRUE(Has(scripts->body, ",\"0912345\",1500,800,1000.00,\"EUR\"\r\n")) << scripts->body;
}

// The default period (none asked) says "today"; a chosen day, today's too,
// is only its date, in either language.
TEST_F(DeskTest, TheDefaultPeriodIsToldFromAChosenDayByTheRequest) {
    // Read once, so that the queries and the expected titles below agree on the date.
    const std::string today = Today();
    const std::string hrToday = LocalDate(DeskLanguage::kCroatian, today);
    StartDesk();
    struct Case {
        std::string query;
        bool saysToday;
    };
    const Case cases[] = {{"", true},
                          {"extension=101", true},
                          {"day=" + today, false},
                          {"day=" + hrToday, false},
                          {"day=2026-01-05", false},
                          {"day=not-a-day", true}};  // refused: the default is shown
    for (const Lang& lang : kLangs) {
        const bool hr = std::string(lang.code) == "hr";
        // The whole phrase is searched for, not the date, because the date stands on the page for
        // a chosen day as well.
        const std::string todaySays = hr ? "danas, " + hrToday : "today, " + today;
        for (const Case& c : cases) {
            auto client = Client();
            auto page = client.Get("/?lang=" + std::string(lang.code) + "&" + c.query);
            ASSERT_TRUE(page);
            // Compares in both directions: the phrase must be there for a default period and must
            // be missing for a chosen one.
            EXPECT_EQ(Has(page->body, todaySays), c.saysToday) << lang.code << " ?" << c.query;
        }
    }
}

}  // namespace
}  // namespace pbxhost::testing

namespace pbxhost::testing {
namespace {

// The rule itself: the period says whether it was asked for, and the title follows that alone.
TEST(DeskPeriodTitle, TodayIsSaidOfTheDefaultPeriodAlone) {
    // PeriodFromQuery is given a function from a parameter's name to its value, so no request is
    // needed here. This one has no parameter at all.
    const auto none = [](const std::string&) { return std::optional<std::string>(); };
    const auto day = [](const std::string& name) {
        return name == "day" ? std::optional<std::string>("2026-12-24") : std::nullopt;
    };
    std::string error;
    DeskPeriod byDefault, chosen;
    ASSERT_TRUE(PeriodFromQuery(none, "2026-12-24", byDefault, error));
    // The chosen day equals the day passed as today, so both periods cover the same date and
    // byDefault is what tells them apart.
    ASSERT_TRUE(PeriodFromQuery(day, "2026-12-24", chosen, error));
    EXPECT_TRUE(byDefault.byDefault);
    EXPECT_FALSE(chosen.byDefault);
    struct Case {
        DeskLanguage lang;
        const DeskPeriod* period;
        const char* title;
    };
    // Same date in each row; the word for today may come from byDefault alone, and the language
    // decides how the date is written.
    for (const Case& c : {Case{DeskLanguage::kCroatian, &byDefault, "danas, 24.12.2026."},
                          Case{DeskLanguage::kEnglish, &byDefault, "today, 2026-12-24"},
                          Case{DeskLanguage::kCroatian, &chosen, "24.12.2026."},
                          Case{DeskLanguage::kEnglish, &chosen, "2026-12-24"}})
        EXPECT_EQ(PeriodTitle(*c.period, c.lang), c.title);
}

}  // namespace
}  // namespace pbxhost::testing
