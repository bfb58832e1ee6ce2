// The desk under attack, met as an attacker meets it: over its socket, from
// many client addresses (127.x.y.z), with requests no browser sends.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "common/console.h"
#include "web/renderers/desk_assets.h"
#include "web/routes/desk_answers.h"
#include "web/desk_test_support.h"

namespace pbxhost::testing {
namespace {

constexpr char kToken[] = "s3cret-token-of-the-desk-0123456789";

// An answer without a line end comes back whole, and an empty one stays empty, so a comparison
// with a status line fails instead of throwing.
std::string Status(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

std::string Body(const std::string& answer) {
    const size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}

// Each line in headers must bring its own line end; the last one added here closes the head.
std::string Get(int port, const std::string& path, const std::string& headers = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + headers + "\r\n";
}

// The address of the nth attacker: 127.0.1.1, 127.0.1.2, ...
std::string Attacker(int n) { return "127.0." + std::to_string(1 + n / 250) + "." + std::to_string(1 + n % 250); }

TEST_F(DeskTest, EveryRequestIsBoundedInSizeWhateverItsCoding) {
    StartDesk();
    // The size is in hex: 0x4000 is 16384 bytes a chunk. No chunk of size 0 follows, so a server
    // that read the body to its end would go on waiting.
    const std::string chunk = "4000\r\n" + std::string(0x4000, '[') + "\r\n";
    std::string chunked;
    for (int i = 0; i < 256; ++i) chunked += chunk;  // 4 MB, no end
    struct Case {
        const char* what;
        std::string request;
        const char* status;
    };
    std::string manyHeaders, longHeader = "X-Long: " + std::string(20000, 'a') + "\r\n";
    // The hundred short headers come to 890 bytes together, so that case is about their number,
    // while longHeader is about the size of a single one.
    for (int i = 0; i < 100; ++i) manyHeaders += "X-" + std::to_string(i) + ": 1\r\n";
    // The head is left open here, without the blank line, so that each case can add its own length
    // or coding.
    const std::string post =
        "POST /api/orders HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(desk_->port()) + "\r\nX-Pbxlink-Desk: 1\r\n";
    for (const Case& c : {
             Case{"a chunked body to the log-in",
                  "POST /login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(desk_->port()) +
                      "\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked,
                  "HTTP/1.1 411 Length Required"},
             Case{"a chunked order", post + "Transfer-Encoding: chunked\r\n\r\n" + chunked,
                  "HTTP/1.1 411 Length Required"},
             Case{"a long body", post + "Content-Length: 20000\r\n\r\n" + std::string(20000, '['),
                  "HTTP/1.1 413 Payload Too Large"},
             Case{"two lengths", post + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}", "HTTP/1.1 400 Bad Request"},
             Case{"many headers", Get(desk_->port(), "/api/status", manyHeaders),
                  "HTTP/1.1 431 Request Header Fields Too Large"},
             Case{"a long header", Get(desk_->port(), "/api/status", longHeader),
                  "HTTP/1.1 431 Request Header Fields Too Large"},
             Case{"a line without end", "GET /" + std::string(4 << 20, 'a'),
                  "HTTP/1.1 431 Request Header Fields Too Large"},
         }) {
        EXPECT_EQ(Status(RawExchange(desk_->port(), c.request)), c.status) << c.what;
    }
    // Checked before the good order goes in: none of the refused requests may have left an order
    // behind.
    EXPECT_EQ(Queued(), 0);
    // A body the right size still gets in, also when the client waits for 100 Continue.
    const std::string order = R"({"kind":"wake","extension":"101","time":"07:30"})";
    const std::string good = RawExchange(desk_->port(), post +
                                                            "Expect: 100-continue\r\nContent-Type: application/json\r\n"
                                                            "Content-Length: " +
                                                            std::to_string(order.size()) + "\r\n\r\n" + order);
    // The answer may open with the interim 100 Continue, so the 201 is looked for anywhere in it
    // and not read from the first line by Status.
    EXPECT_NE(good.find("HTTP/1.1 201 Created"), std::string::npos) << good;
    EXPECT_EQ(Queued(), 1);
}

TEST_F(DeskTest, AnAnswerIsNeverLargerThanWhatWasAskedFor) {
    // The minutes run from 10 to 59, so the fifty calls have fifty valid start times within one
    // hour.
    for (int i = 0; i < 50; ++i) AddCall("2024-03-11 10:" + std::to_string(10 + i) + ":00", "101", "0912345678", 60, 2);
    StartDesk();
    // This makes 2701 ranges, each from byte 0 to the end. A server that honoured them would send
    // the whole body 2701 times; HTTP lets a server ignore Range, and a plain 200 with one body is
    // what the test asks for.
    std::string ranges = "Range: bytes=0-";
    for (int i = 0; i < 2700; ++i) ranges += ",0-";
    const size_t css = FindDeskAsset("desk.css")->body.size();
    for (const char* path : {"/assets/desk.css", "/calls.csv?month=2024-03", "/api/calls?month=2024-03"}) {
        const std::string whole = Body(RawExchange(desk_->port(), Get(desk_->port(), path)));
        const std::string ranged = RawExchange(desk_->port(), Get(desk_->port(), path, ranges + "\r\n"));
        EXPECT_EQ(Status(ranged), "HTTP/1.1 200 OK") << path;
        EXPECT_EQ(Body(ranged), whole) << path;
    }
    // Compared with the built-in asset itself, because whole and ranged above could agree with
    // each other and both be cut short.
    EXPECT_EQ(Body(RawExchange(desk_->port(), Get(desk_->port(), "/assets/desk.css", ranges + "\r\n"))).size(), css);
}

TEST_F(DeskTest, SlowClientsCannotTakeTheDeskFromAClerk) {
    limits_.headSeconds = 2;
    limits_.perAddress = 4;
    StartDesk();
    // Many slow connections, each sending a header line now and then, from
    // many addresses.
    std::vector<int> slow;
    for (int i = 0; i < 40; ++i) {
        const int fd = ConnectFrom(desk_->port(), Attacker(i % 10));
        ASSERT_GE(fd, 0);
        const std::string start = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(desk_->port()) + "\r\n";
        send(fd, start.data(), start.size(), MSG_NOSIGNAL);
        slow.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int fd : slow) send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL);
    // Answered while they hold on (a server whose threads they hold would
    // leave it waiting past this client's patience).
    auto client = Client();
    client.set_read_timeout(5);
    auto status = client.Get("/api/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);

    // Past the deadline of its headers a slow one is answered and dropped.
    std::string late;
    char buffer[512];
    pollfd p{slow[0], POLLIN, 0};
    if (poll(&p, 1, 5000) > 0) {
        const ssize_t n = recv(slow[0], buffer, sizeof buffer, 0);
        if (n > 0) late.assign(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(Status(late), "HTTP/1.1 408 Request Timeout");
    for (int fd : slow) close(fd);
    // Four connections of one address at a time: a fifth takes the place
    // of the oldest, which is closed.
    std::vector<int> mine;
    for (int i = 0; i < 4; ++i) mine.push_back(ConnectFrom(desk_->port(), "127.0.9.9"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string fifth = RawExchange(desk_->port(), Get(desk_->port(), "/api/status"), "127.0.9.9");
    EXPECT_EQ(Status(fifth), "HTTP/1.1 200 OK");
    char got;
    pollfd oldest{mine[0], POLLIN, 0};
    ASSERT_EQ(poll(&oldest, 1, 2000), 1);
    EXPECT_EQ(recv(mine[0], &got, 1, 0), 0) << "the oldest is closed";
    // Once they close, the address is let in again.
    for (int fd : mine) close(fd);
    std::string again;
    for (int i = 0; i < 50 && Status(again) != "HTTP/1.1 200 OK"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        again = RawExchange(desk_->port(), Get(desk_->port(), "/api/status"), "127.0.9.9");
    }
    EXPECT_EQ(Status(again), "HTTP/1.1 200 OK");
}

// A streamed download as each kind of client reads it: HEAD gets the head
// alone (not even the last chunk), HTTP/1.0 a body that ends with the
// connection, HTTP/1.1 chunks.
TEST_F(DeskTest, AStreamedDownloadSuitsHeadAndHttp10) {
    StartDesk();
    AddCall("2024-03-15 09:00:00", "101", "0123", 60, 3);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(desk_->port()) + "\r\n";
    const std::string range = "/calls.csv?from=2024-03-15&to=2024-03-15";
    const std::string head = RawExchange(desk_->port(), "HEAD " + range + " HTTP/1.1\r\n" + host + "\r\n", "127.0.0.1", 1500);
    EXPECT_EQ(Status(head), "HTTP/1.1 200 OK");
    EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n") << head;
    EXPECT_EQ(head.find("0123"), std::string::npos);
    const std::string old = RawExchange(desk_->port(), "GET " + range + " HTTP/1.0\r\n" + host + "\r\n");
    EXPECT_EQ(old.find("chunked"), std::string::npos) << old;
    EXPECT_NE(old.find("Connection: close"), std::string::npos) << old;
    EXPECT_NE(old.find("0123"), std::string::npos) << old;
    const std::string now = RawExchange(desk_->port(), "GET " + range + " HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_NE(now.find("Transfer-Encoding: chunked"), std::string::npos) << now;
    EXPECT_EQ(now.substr(now.size() - 5), "0\r\n\r\n");
}

// A desk that asks for a token and listens on every local address, so that clients can come from
// different loopback addresses. The two helpers do what the log-in page and the browser would do:
// post the form, and keep the cookie that comes back.
class AttackedTokenDesk : public DeskTest {
protected:
    void SetUp() override {
        DeskTest::SetUp();
        StartDesk("0.0.0.0", kToken);
    }
    // The token goes into the form body as it is, without URL encoding, so it must hold no
    // character with a meaning there, such as "&", "+" or "%". kToken has only letters, digits and
    // hyphens.
    std::string Login(const std::string& from, const std::string& token) {
        const std::string body = "token=" + token;
        return RawExchange(desk_->port(),
                           "POST /login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(desk_->port()) +
                               "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                               "Content-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body,
                           from);
    }
    static std::string Cookie(const std::string& answer) {
        const size_t at = answer.find("Set-Cookie: ");
        if (at == std::string::npos) return "";
        // 12 is the length of "Set-Cookie: ". Only the name and value are kept, as a browser sends
        // them back: "Set-Cookie: a=b; HttpOnly" gives "a=b".
        return answer.substr(at + 12, answer.find(';', at) - at - 12);
    }
};

TEST_F(AttackedTokenDesk, WrongBearerTokensAreCountedAndLoggedPerAddress) {
    int refused = 0, wrong = 0;
    for (int i = 0; i < 20; ++i) {
        const std::string status = Status(
            RawExchange(desk_->port(),
                        Get(desk_->port(), "/api/calls", "Authorization: Bearer guess-" + std::to_string(i) + "\r\n"),
                        "127.0.0.7"));
        if (status == "HTTP/1.1 429 Too Many Requests") ++refused;
        if (status == "HTTP/1.1 401 Unauthorized") ++wrong;
    }
    // Five and fifteen make up all twenty guesses, so no guess may get another answer. The first
    // five are judged and found wrong, and the later ones are refused for their number.
    EXPECT_EQ(wrong, 5);
    EXPECT_EQ(refused, 15);
    EXPECT_NE(
        console_.Out().find("refused a GET of /api/calls from 127.0.0.7: a wrong access token (Authorization header)"),
        std::string::npos)
        << console_.Out();
    // Guesses by bearer and by the form share one count.
    EXPECT_EQ(Status(Login("127.0.0.7", "guess")), "HTTP/1.1 429 Too Many Requests");
    // Another address is not held up by them, with either kind of token.
    EXPECT_EQ(
        Status(RawExchange(desk_->port(),
                           Get(desk_->port(), "/api/status", std::string("Authorization: Bearer ") + kToken + "\r\n"),
                           "127.0.0.8")),
        "HTTP/1.1 200 OK");
    // A redirect is the answer to a right log-in; a refused one gets 401 or 429.
    EXPECT_EQ(Status(Login("127.0.0.9", kToken)), "HTTP/1.1 303 See Other");
}

TEST_F(AttackedTokenDesk, ARightLogInIsNotRefusedBecauseManyAddressesFailed) {
    // Their counts must not refill while the table fills, however slow the machine.
    desk_->Stop();
    // At 0.001 a second one attempt comes back in 1000 seconds. The desk from SetUp is stopped and
    // started again so that it runs with this rate.
    loginPerSecond_ = 0.001;
    StartDesk("0.0.0.0", kToken);
    // More failing addresses than the table of counts holds.
    for (int i = 0; i < 4200; ++i) Login(Attacker(i), "wrong-guess");
    EXPECT_EQ(Status(Login("127.0.200.1", kToken)), "HTTP/1.1 303 See Other");
}

TEST_F(AttackedTokenDesk, AReplayedCookieFromAnotherAddressIsRefused) {
    const std::string cookie = Cookie(Login("127.0.0.1", kToken));
    ASSERT_FALSE(cookie.empty());
    // The cookie is first shown to work from the address it was given to. Without this the 401
    // below could as well come from a cookie that was bad from the start.
    EXPECT_EQ(Status(RawExchange(desk_->port(), Get(desk_->port(), "/", "Cookie: " + cookie + "\r\n"), "127.0.0.1")),
              "HTTP/1.1 200 OK");
    // What another server of this host, which the browser gave the cookie, would do with it.
    const std::string replay =
        RawExchange(desk_->port(), Get(desk_->port(), "/api/calls", "Cookie: " + cookie + "\r\n"), "127.0.0.2");
    EXPECT_EQ(Status(replay), "HTTP/1.1 401 Unauthorized");
}

TEST_F(DeskTest, FloodsCannotUseUpTheClerksAllowanceOrHerSession) {
    StartDesk("127.0.0.1", "", 30, 0.01);
    auto client = Client();
    std::string cookie, csrf;
    OpenPage(client, cookie, csrf);
    // A page of another site in her browser: the same address, no cookie (SameSite=Strict).
    int refused = 0;
    // Of the 40 requests without a cookie at least 10 must be refused, against the 30 passed to
    // StartDesk. A request that gets no answer is not counted as refused.
    for (int i = 0; i < 40; ++i) {
        auto flood = client.Get("/api/calls");
        if (flood && flood->status == 429) ++refused;
    }
    EXPECT_GE(refused, 10);
    // These come from the same address, after requests without the cookie have been refused there.
    // They succeed only if the session has an allowance apart from that of visitors without one.
    for (int i = 0; i < 20; ++i) {
        auto mine = client.Get("/api/status", {{"Cookie", cookie}});
        ASSERT_TRUE(mine);
        EXPECT_EQ(mine->status, 200) << i;
    }
}

TEST_F(DeskTest, AFloodThatDropsItsCookiesIsLimitedAsOneClient) {
    StartDesk("127.0.0.1", "", 30, 0.01);
    auto client = Client();
    std::string cookie, csrf;
    OpenPage(client, cookie, csrf);
    // One request with the cookie before the flood, so that the clerk's session is already in use
    // when it begins.
    ASSERT_EQ(client.Get("/live", {{"Cookie", cookie}})->status, 200);
    // Without a token anyone here gets a session: a client that takes each
    // new cookie until it is refused, then drops it for another.
    int answered = 0;
    std::string taken;
    // With taken empty the client comes as a new visitor and is given a cookie; it then uses that
    // one until a 429. The clearing stands after the storing, so that a 429 which also sets a
    // cookie still leaves taken empty.
    for (int i = 0; i < 300; ++i) {
        auto flood = taken.empty() ? client.Get("/") : client.Get("/", {{"Cookie", taken}});
        ASSERT_TRUE(flood);
        if (flood->status == 200) ++answered;
        if (flood->has_header("Set-Cookie")) taken = CookiePair(flood);
        if (flood->status == 429) taken.clear();
        // Ten rounds (0, 30, ... 270) add a request of the clerk's, so her own use stays far below
        // 30 and a 429 for her could only be the flood's doing.
        if (i % 30 == 0) {
            auto mine = client.Get("/live", {{"Cookie", cookie}});
            ASSERT_TRUE(mine);
            EXPECT_EQ(mine->status, 200) << i;
        }
    }
    // If each new cookie brought a fresh allowance, nearly all 300 would be answered. 30 in all
    // means that the sessions taken this way share one.
    EXPECT_LE(answered, 30);
}

TEST_F(DeskTest, AnonymousVisitorsDoNotPushOutASessionInUse) {
    StartDesk();
    auto client = Client();
    std::string cookie, csrf;
    OpenPage(client, cookie, csrf);
    ASSERT_TRUE(client.Get("/live", {{"Cookie", cookie}}));
    // httplib::Client keeps no cookies of its own, so each of the 600 visits comes as a new
    // visitor, who may be given a session.
    for (int i = 0; i < 600; ++i) ASSERT_TRUE(client.Get("/"));
    auto order =
        client.Post("/orders", {{"Cookie", cookie}},
                    httplib::Params{{"kind", "wake"}, {"extension", "101"}, {"value", "07:30"}, {"csrf", csrf}});
    ASSERT_TRUE(order);
    // The order uses the cookie and the form token from before the 600 visits, so 303 shows that
    // the session has outlived them; a lost session would make both worthless.
    EXPECT_EQ(order->status, 303) << order->body;
    EXPECT_EQ(Queued(), 1);
}

TEST_F(DeskTest, SmallerThings) {
    // One call serves two checks below: it falls on the last day of the widest period, and it has
    // no extension.
    AddCall("9999-12-31 23:59:00", "", "0912345678", 60, 2);
    AddCall("2024-03-11 10:00:00", "101", "0912345678", 60, 2);
    StartDesk();
    auto client = Client();
    std::string cookie, csrf;
    OpenPage(client, cookie, csrf);

    // The anti-forgery token in the query string is not the form's.
    auto queried = client.Post("/orders?csrf=" + csrf, {{"Cookie", cookie}},
                               httplib::Params{{"kind", "wake"}, {"extension", "101"}, {"value", "07:30"}});
    ASSERT_TRUE(queried);
    // The same form with the token in its body is accepted, so the 403 comes from where the token
    // stands.
    EXPECT_EQ(queried->status, 403);
    EXPECT_EQ(Queued(), 0);

    // One Cache-Control an answer.
    const std::string css = RawExchange(desk_->port(), Get(desk_->port(), "/assets/desk.css"));
    EXPECT_NE(css.find("Cache-Control: max-age=300\r\n"), std::string::npos);
    EXPECT_EQ(css.find("no-store"), std::string::npos);
    const std::string api = RawExchange(desk_->port(), Get(desk_->port(), "/api/status"));
    // The first and the last place found are the same when the header occurs once. They would also
    // be equal if it were missing, which the next check rules out.
    EXPECT_EQ(api.find("Cache-Control"), api.rfind("Cache-Control"));
    EXPECT_NE(api.find("Cache-Control: no-store\r\n"), std::string::npos);

    // The widest period holds every call, the one of the last day too.
    auto all = client.Get("/api/calls?from=0000-01-01&to=9999-12-31");
    ASSERT_TRUE(all);
    EXPECT_NE(all->body.find("\"total\": 2"), std::string::npos) << all->body;

    // A room without an extension gets no bill link; every link answers.
    auto page = client.Get("/?from=0000-01-01&to=9999-12-31");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body.find("/room//bill"), std::string::npos);
    const std::string link = "/room/101/bill?from=0000-01-01&to=9999-12-31";
    // In the page's HTML the "&" of the link is written as "&amp;". The request below uses the
    // link as a browser would after undoing that.
    EXPECT_NE(page->body.find("/room/101/bill?from=0000-01-01&amp;to=9999-12-31"), std::string::npos);
    auto bill = client.Get(link);
    ASSERT_TRUE(bill);
    EXPECT_EQ(bill->status, 200);
}

TEST_F(DeskTest, SpreadsheetFormulasInTheExchangesDataAreNeutralised) {
    // Each pair is the number as dialled and its cell in the CSV. A first character of "=", "+",
    // "-", "@", tab or carriage return gets an apostrophe before it, and quotes inside are
    // doubled. In "1=1" the sign is not the first character, so the cell stays as it is.
    const std::vector<std::pair<std::string, std::string>> numbers = {
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+385123", "\"'+385123\""},
        {"-1+1", "\"'-1+1\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"\t=1", "\"'\t=1\""},
        {"\r=1", "\"'\r=1\""},
        {"0912345678", "\"0912345678\""},
        {"1=1", "\"1=1\""}};
    int minute = 10;
    for (const auto& n : numbers) AddCall("2024-03-11 10:" + std::to_string(minute++) + ":00", "101", n.first, 60, 2);
    StartDesk();
    auto client = Client();
    for (const char* path : {"/calls.csv?month=2024-03", "/bill.csv?month=2024-03&extension=101"}) {
        auto csv = client.Get(path);
        ASSERT_TRUE(csv);
        // The commas on both sides make the match cover the whole cell, so an apostrophe too many
        // or too few is found as well.
        for (const auto& n : numbers)
            EXPECT_NE(csv->body.find("," + n.second + ","), std::string::npos) << path << n.first;
    }
    // The API and the database keep the exchange's own text.
    auto json = client.Get("/api/calls?month=2024-03");
    ASSERT_TRUE(json);
    EXPECT_NE(json->body.find("\"=HYPERLINK(\\\"http://x\\\")\""), std::string::npos) << json->body;
    EXPECT_EQ(Count(db_, "SELECT count(*) FROM call_records WHERE dialled_number = '@SUM(A1)'"), 1);
}

TEST(Console, ControlCharactersAreShownNotObeyed) {
    struct Case {
        const char* text;
        const char* shown;
    };
    for (const Case& c : {Case{"plain text", "plain text"}, Case{"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
                          Case{"a\rb\nc", "a\\x0db\\x0ac"}, Case{"\x7f", "\\x7f"},
                          Case{"\xc2\x9b"
                               "2J",
                               "\\u009b2J"},
                          Case{"\xc5\xa1"
                               "um",
                               "\xc5\xa1"
                               "um"}}) {
        EXPECT_EQ(ConsoleSafe(c.text), c.shown) << c.text;
    }
}

}  // namespace
}  // namespace pbxhost::testing

namespace pbxhost::testing {
namespace {

}  // namespace
}  // namespace pbxhost::testing
