// What the desk refuses: changes without their tokens, other origins and
// hosts, paths outside its own, oversized and too frequent requests.
#include <gtest/gtest.h>

#include "web/desk_test_support.h"

namespace pbxhost::testing {
namespace {

constexpr char kToken[] = "s3cret-token-of-the-desk-0123456789";

// An empty csrf leaves the field out altogether, so it stands for a form without the token, not
// for one with an empty value.
httplib::Params WakeForm(const std::string& csrf) {
    httplib::Params form{{"kind", "wake"}, {"extension", "101"}, {"value", "07:30"}};
    if (!csrf.empty()) form.emplace("csrf", csrf);
    return form;
}

TEST_F(DeskTest, AFormPostNeedsTheSessionAndItsAntiForgeryToken) {
    StartDesk();
    auto client = Client();
    std::string cookie, csrf;
    OpenPage(client, cookie, csrf);
    ASSERT_FALSE(cookie.empty());

    struct Case {
        const char* what;
        std::string cookie, csrf;
    };
    // A second client opens a session of its own. Its token is genuine but belongs to that
    // session, so it must not work with the first one's cookie.
    std::string other, otherCsrf;
    auto second = Client();
    OpenPage(second, other, otherCsrf);
    // Each case spoils one half of the pair of cookie and token and leaves the other half as it
    // was issued or out of it entirely.
    for (const Case& c : {Case{"no token", cookie, ""}, Case{"a wrong token", cookie, std::string(64, 'a')},
                          Case{"no session", "", csrf}, Case{"another session's token", cookie, otherCsrf},
                          Case{"an unknown session", "pbxdesk=" + std::string(64, 'b'), csrf}}) {
        httplib::Headers headers;
        if (!c.cookie.empty()) headers.emplace("Cookie", c.cookie);
        auto result = client.Post("/orders", headers, WakeForm(c.csrf));
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(result->status, 403) << c.what;
        EXPECT_NE(result->body.find("anti-forgery"), std::string::npos) << c.what;
    }
    EXPECT_EQ(Queued(), 0);
    EXPECT_NE(console_.Out().find("refused a POST of /orders from 127.0.0.1: no valid anti-forgery token"),
              std::string::npos);

    // The first session's cookie and token still work after the five refusals: a refused post does
    // not end the session.
    auto good = client.Post("/orders", {{"Cookie", cookie}}, WakeForm(csrf));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->status, 303);
    EXPECT_EQ(Rows(db_, "SELECT kind, extension, wake_up_time, state FROM commands"),
              std::vector<std::string>{"wake|101|07:30|queued"});
}

TEST_F(DeskTest, AnApiPostNeedsAHeaderThatOtherPagesCannotSend) {
    StartDesk();
    auto client = Client();
    const std::string body = R"({"kind":"wake","extension":"101","time":"07:30"})";
    // The body and content type are right and only the X-Pbxlink-Desk header is missing. A browser
    // lets a page send such a header to another origin only after a CORS preflight that the server
    // has to grant.
    auto plain = client.Post("/api/orders", body, "application/json");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 403);
    // What a form of another page can send: a simple content type, no header.
    auto form = client.Post("/api/orders", body, "text/plain");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->status, 403);
    EXPECT_EQ(Queued(), 0);

    auto good = client.Post("/api/orders", {{"X-Pbxlink-Desk", "1"}}, body, "application/json");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->status, 201) << good->body;
    EXPECT_NE(good->body.find("\"order\": \"wake 101 07:30\""), std::string::npos) << good->body;
    EXPECT_EQ(Queued(), 1);
}

TEST_F(DeskTest, PostsFromAnotherOriginAndRequestsForAnotherHostAreRefused) {
    StartDesk();
    auto client = Client();
    std::string cookie, csrf;
    OpenPage(client, cookie, csrf);
    // The cookie and the anti-forgery token are both valid, so the foreign Origin alone must cause
    // the refusal.
    auto cross = client.Post("/orders", {{"Cookie", cookie}, {"Origin", "http://evil.example"}}, WakeForm(csrf));
    ASSERT_TRUE(cross);
    EXPECT_EQ(cross->status, 403);
    // %0a decodes to a line feed. The log must show it as "?", or the rest of the path would look
    // like a log line of its own. The path is no real one, yet the answer is 403 and not 404: the
    // origin is judged before the path. Browsers send the Origin "null" for pages such as
    // sandboxed frames.
    auto api = client.Post("/api/orders%0a2026-01-01 host: forged", {{"X-Pbxlink-Desk", "1"}, {"Origin", "null"}},
                           R"({"kind":"class","extension":"101","code":"2"})", "application/json");
    ASSERT_TRUE(api);
    EXPECT_EQ(api->status, 403);
    EXPECT_EQ(Queued(), 0);
    EXPECT_NE(console_.Out().find("refused a POST of /api/orders?2026-01-01 host: forged from 127.0.0.1"),
              std::string::npos)
        << console_.Out();

    // A name of an attacker's that resolves to 127.0.0.1 (DNS rebinding).
    auto rebound = client.Get("/api/calls", {{"Host", "evil.example:" + std::to_string(desk_->port())}});
    ASSERT_TRUE(rebound);
    EXPECT_EQ(rebound->status, 403);
    auto localhost = client.Get("/api/status", {{"Host", "localhost:" + std::to_string(desk_->port())}});
    ASSERT_TRUE(localhost);
    EXPECT_EQ(localhost->status, 200);
}

TEST_F(DeskTest, OnlyItsOwnPathsAreServed) {
    StartDesk();
    auto client = Client();
    // The paths climb out directly, with the dots written as %2e, or after a real asset's name,
    // and one puts a zero byte before a harmless ending. The rest are simply unknown.
    for (const char* path : {"/../etc/passwd", "/assets/../front_desk.cpp", "/assets/../../../../etc/passwd",
                             "/%2e%2e/%2e%2e/etc/passwd", "/assets/%2e%2e/desk.css", "/assets/desk.css/..",
                             "/assets/nothing.js", "/assets/", "/nothing", "/api/", "/api/nothing", "/index.html",
                             "/assets/desk.css%00.png"}) {
        auto result = client.Get(path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 404) << path;
        // "root:" is how /etc/passwd usually begins, so the body is checked as well as the status.
        EXPECT_EQ(result->body.find("root:"), std::string::npos) << path;
    }
    auto css = client.Get("/assets/desk.css");
    ASSERT_TRUE(css);
    EXPECT_EQ(css->status, 200);
    EXPECT_EQ(css->get_header_value("Content-Type"), "text/css; charset=utf-8");
    // Changes only by POST.
    auto get = client.Get("/orders?kind=wake&extension=101&value=07:30");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 404);
    EXPECT_EQ(Queued(), 0);
}

TEST_F(DeskTest, OversizedAndTooFrequentRequestsAreRefused) {
    // The last two arguments set a small allowance of requests, so ten quick ones must run into
    // the limit.
    StartDesk("127.0.0.1", "", 5, 0.01);
    auto client = Client();
    const std::string big(20000, 'x');
    // The header is in place, so the 20000 bytes are answered with 413 for their size before
    // anybody reads them as JSON.
    auto large = client.Post("/api/orders", {{"X-Pbxlink-Desk", "1"}}, big, "application/json");
    ASSERT_TRUE(large);
    EXPECT_EQ(large->status, 413);
    int refused = 0;
    for (int i = 0; i < 10; ++i) {
        auto result = client.Get("/api/status");
        ASSERT_TRUE(result);
        if (result->status == 429) ++refused;
    }
    // At least five and not exactly five, since the large post may have used part of the
    // allowance.
    EXPECT_GE(refused, 5);
    EXPECT_EQ(Queued(), 0);
}

// Starts the desk with the token before each test, so its tests do not call StartDesk themselves.
// The base SetUp is replaced by this one and has to be called by name, before the desk starts.
class TokenDesk : public DeskTest {
protected:
    void SetUp() override {
        DeskTest::SetUp();
        StartDesk("0.0.0.0", kToken);
    }
};

TEST_F(TokenDesk, EveryRequestNeedsTheToken) {
    auto client = Client();
    auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 303);
    EXPECT_EQ(page->get_header_value("Location"), "/login");
    // The empty string sends no Authorization header; the others are a wrong token and another
    // scheme.
    for (const char* auth : {"", "Bearer wrong-token-wrong-token", "Basic czNjcmV0"}) {
        httplib::Headers headers;
        if (*auth) headers.emplace("Authorization", auth);
        auto api = client.Get("/api/calls", headers);
        ASSERT_TRUE(api);
        EXPECT_EQ(api->status, 401) << auth;
        // The CSV is fetched from a page, so it redirects to the log-in as pages do, while the API
        // answers 401.
        auto csv = client.Get("/calls.csv", headers);
        ASSERT_TRUE(csv);
        EXPECT_EQ(csv->status, 303) << auth;
    }
    auto bearer = client.Get("/api/status", {{"Authorization", std::string("Bearer ") + kToken}});
    ASSERT_TRUE(bearer);
    EXPECT_EQ(bearer->status, 200);
    // The log-in page and its style are open to everybody.
    auto login = client.Get("/login");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 200);
    EXPECT_NE(login->body.find("type=\"password\" name=\"token\""), std::string::npos);
}

TEST_F(TokenDesk, LoggingInSetsAStrictHttpOnlyCookie) {
    auto client = Client();
    auto wrong = client.Post("/login", httplib::Params{{"token", "not-the-token-at-all"}});
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 403);
    EXPECT_FALSE(wrong->has_header("Set-Cookie"));
    EXPECT_NE(console_.Out().find("refused a POST of /login from 127.0.0.1: a wrong access token"), std::string::npos);

    auto right = client.Post("/login", httplib::Params{{"token", kToken}});
    ASSERT_TRUE(right);
    EXPECT_EQ(right->status, 303);
    const std::string header = right->get_header_value("Set-Cookie");
    // HttpOnly keeps the cookie from scripts in the page, and SameSite=Strict keeps the browser
    // from sending it with requests that other sites start.
    EXPECT_NE(header.find("; HttpOnly"), std::string::npos) << header;
    EXPECT_NE(header.find("; SameSite=Strict"), std::string::npos) << header;
    auto page = client.Get("/", {{"Cookie", CookiePair(right)}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("Log out"), std::string::npos);
    // The token is a secret: never in a page or the log.
    EXPECT_EQ(page->body.find(kToken), std::string::npos);
    EXPECT_EQ(console_.Out().find(kToken), std::string::npos);
}

TEST_F(TokenDesk, ChangesNeedTheTokenAndTheAntiForgeryToken) {
    auto client = Client();
    const std::string body = R"({"kind":"wake","extension":"101","time":"07:30"})";
    const std::string bearer = std::string("Bearer ") + kToken;
    // The access token without the header, the header without the token.
    auto noHeader = client.Post("/api/orders", {{"Authorization", bearer}}, body, "application/json");
    ASSERT_TRUE(noHeader);
    EXPECT_EQ(noHeader->status, 403);
    // 401 says that the caller is unknown; the 403 above went to a known caller without the
    // header.
    auto noToken = client.Post("/api/orders", {{"X-Pbxlink-Desk", "1"}}, body, "application/json");
    ASSERT_TRUE(noToken);
    EXPECT_EQ(noToken->status, 401);
    auto noLogin = client.Post("/orders", WakeForm(std::string(64, '0')));
    ASSERT_TRUE(noLogin);
    EXPECT_EQ(noLogin->status, 403);

    auto login = client.Post("/login", httplib::Params{{"token", kToken}});
    ASSERT_TRUE(login);
    const std::string cookie = CookiePair(login);
    // Logging in opens the pages but is not enough for a change: the form still needs its
    // anti-forgery token.
    auto noCsrf = client.Post("/orders", {{"Cookie", cookie}}, WakeForm(""));
    ASSERT_TRUE(noCsrf);
    EXPECT_EQ(noCsrf->status, 403);
    EXPECT_EQ(Queued(), 0);

    // A script needs neither cookie nor form token: the bearer token and the header together are
    // enough.
    auto good = client.Post("/api/orders", {{"Authorization", bearer}, {"X-Pbxlink-Desk", "1"}}, body,
                            "application/json");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->status, 201);
    EXPECT_EQ(Queued(), 1);
}

}  // namespace
}  // namespace pbxhost::testing
