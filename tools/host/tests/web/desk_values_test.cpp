// The desk's small pieces: its address and token file, the rate limit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/host_options.h"
#include "support/host_test_support.h"
#include "web/desk_options.h"
#include "web/desk_security.h"

namespace pbxhost::testing {
namespace {

// Each accepted address goes through CheckDeskOptions twice: without a token file it passes on
// loopback alone, with one it passes everywhere.
TEST(DeskOptions, AddressesAndWhoMayListenWhere) {
    struct Case {
        const char* text;
        const char* address;  // null: refused
        int port;
        bool loopback;
    };
    for (const Case& c : {Case{"127.0.0.1:8080", "127.0.0.1", 8080, true}, Case{"localhost:80", "127.0.0.1", 80, true},
                          Case{"[::1]:8080", "::1", 8080, true}, Case{"127.1.2.3:0", "127.1.2.3", 0, true},
                          Case{"[::ffff:127.0.0.1]:1", "::ffff:127.0.0.1", 1, true},
                          Case{"0.0.0.0:8080", "0.0.0.0", 8080, false}, Case{"192.168.1.5:8080", "192.168.1.5", 8080, false},
                          Case{"[::]:8080", "::", 8080, false}, Case{"example.com:80", nullptr, 0, false},
                          Case{"127.0.0.1", nullptr, 0, false}, Case{"127.0.0.1:65536", nullptr, 0, false},
                          Case{"127.0.0.1:-1", nullptr, 0, false}, Case{"::1:80", nullptr, 0, false},
                          Case{":8080", nullptr, 0, false}}) {
        DeskOptions options;
        std::string error;
        const bool ok = ParseDeskAddress(c.text, options, error);
        EXPECT_EQ(ok, c.address != nullptr) << c.text << ": " << error;
        if (!ok) {
            // rfind with position 0 can match only at the start, so this asks for the prefix and
            // not for the text anywhere in the message.
            EXPECT_EQ(error.rfind("--http: ", 0), 0u) << error;
            continue;
        }
        EXPECT_EQ(options.address, c.address);
        EXPECT_EQ(options.port, c.port);
        EXPECT_EQ(IsLoopback(options.address), c.loopback) << c.text;
        EXPECT_EQ(CheckDeskOptions(options).empty(), c.loopback) << c.text;
        options.tokenFile = "token";
        EXPECT_EQ(CheckDeskOptions(options), "") << c.text;
    }
}

TEST(DeskOptions, TheCommandLineRefusesAnOpenDeskWithoutAToken) {
    std::string error;
    Command command;
    EXPECT_FALSE(ParseArguments({"--http", "0.0.0.0:8080"}, command, error));
    EXPECT_EQ(error, "--http 0.0.0.0 is reachable from other machines: give --http-token-file FILE, or listen on 127.0.0.1");
    // A fresh Command for each parse, so that nothing an earlier command line set can carry over
    // into the next.
    command = Command{};
    EXPECT_FALSE(ParseArguments({"--http-token-file", "t"}, command, error));
    EXPECT_EQ(error, "--http-token-file needs --http ADDRESS:PORT");
    command = Command{};
    ASSERT_TRUE(ParseArguments({"--http", "0.0.0.0:8080", "--http-token-file", "t"}, command, error)) << error;
    EXPECT_EQ(command.run.http.tokenFile, "t");
    command = Command{};
    ASSERT_TRUE(ParseArguments({}, command, error));
    EXPECT_FALSE(command.run.http.enabled());
}

TEST(DeskOptions, TheTokenFile) {
    ScratchDir dir;
    struct Case {
        const char* content;
        const char* token;  // null: refused
    };
    // The token is the first line, ended by LF, CRLF or the end of the file; later lines are
    // ignored. Too short a token, a space inside it, an empty file and an empty first line are
    // refused.
    for (const Case& c : {Case{"0123456789abcdef\n", "0123456789abcdef"}, Case{"0123456789abcdef\r\nnext\n", "0123456789abcdef"},
                          Case{"0123456789abcdef", "0123456789abcdef"}, Case{"short\n", nullptr}, Case{"", nullptr},
                          Case{"0123456789 abcdef\n", nullptr}, Case{"\n0123456789abcdef\n", nullptr}}) {
        WriteFile(dir.Path("token"), c.content);
        chmod(dir.Path("token").c_str(), 0600);
        std::string token, error;
        const bool ok = ReadDeskToken(dir.Path("token"), token, error);
        EXPECT_EQ(ok, c.token != nullptr) << c.content;
        // A refusal must not repeat the file's content. Searching for an empty string would match
        // at 0 and fail the check, so for the empty file a byte is sought that no message holds.
        if (ok) EXPECT_EQ(token, c.token);
        else EXPECT_EQ(error.find(c.content[0] ? c.content : "\x01"), std::string::npos) << "the token shown: " << error;
    }
    std::string token, error;
    EXPECT_FALSE(ReadDeskToken(dir.Path("missing"), token, error));
    EXPECT_NE(error.find("cannot read the token file"), std::string::npos);
}

TEST(DeskSecurity, TheRateLimitRefillsWithTimeAndIsPerClient) {
    // A burst of 3, then 2 a second: one more request every 500 ms. The times are handed in, so
    // the test does not sleep.
    RateLimiter limiter(3, 2);
    const auto t0 = RateLimiter::Clock::now();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.Allow("a", t0));
    EXPECT_FALSE(limiter.Allow("a", t0));
    EXPECT_TRUE(limiter.Allow("b", t0));
    // After 400 ms the bucket holds 0.4 x 2 = 0.8 of a request, too little. The refusal costs
    // nothing: 100 ms later it holds 1.0, which the next call uses up.
    EXPECT_FALSE(limiter.Allow("a", t0 + std::chrono::milliseconds(400)));
    EXPECT_TRUE(limiter.Allow("a", t0 + std::chrono::milliseconds(500)));
    EXPECT_FALSE(limiter.Allow("a", t0 + std::chrono::milliseconds(500)));
    // A long pause fills the bucket to its burst, no further.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.Allow("a", t0 + std::chrono::hours(1)));
    EXPECT_FALSE(limiter.Allow("a", t0 + std::chrono::hours(1)));
}

TEST(DeskSecurity, AnAddressesOneSessionAllowancePassesOnOnlyWhenItsHolderFallsSilent) {
    SessionTable table;
    const std::string page = table.Create(false, "127.0.0.1"), other = table.Create(false, "127.0.0.1");
    const std::string elsewhere = table.Create(false, "127.0.0.2");
    const auto t0 = SessionTable::Clock::now();
    const auto hold = SessionTable::kHold;
    // Looks the session up as a request at the given time would, and tells whether it holds its
    // address's allowance. The lookup is itself a visit: it can take the allowance or prolong the
    // hold, so the order of the calls below matters.
    const auto own = [&](const std::string& id, SessionTable::Clock::time_point at, const char* address = "127.0.0.1") {
        std::string csrf;
        bool loggedIn = false, holds = false;
        EXPECT_TRUE(table.Find(id, address, csrf, loggedIn, &holds, at));
        return holds;
    };
    EXPECT_TRUE(own(page, t0));
    // Asking without getting it leaves the allowance with page.
    EXPECT_FALSE(own(other, t0 + std::chrono::seconds(1)));
    EXPECT_TRUE(own(elsewhere, t0 + std::chrono::seconds(1), "127.0.0.2"));  // an allowance per address
    // The page coming back every few seconds keeps it well past the hold.
    for (auto at = t0; at <= t0 + 3 * hold; at += std::chrono::seconds(4)) EXPECT_TRUE(own(page, at));
    EXPECT_FALSE(own(other, t0 + 3 * hold));
    // A closed browser: after the hold the next session to come takes it, and
    // the old page, back later, does not take it back.
    const auto closed = t0 + 3 * hold;
    // One second short of the hold the allowance is still page's, one second past it other gets
    // it. When page returns a second later, other's own hold has begun.
    EXPECT_FALSE(own(other, closed + hold - std::chrono::seconds(1)));
    EXPECT_TRUE(own(other, closed + hold + std::chrono::seconds(1)));
    EXPECT_FALSE(own(page, closed + hold + std::chrono::seconds(2)));
    EXPECT_TRUE(own(other, closed + hold + std::chrono::seconds(3)));
}

TEST(DeskSecurity, CookiesAndTokens) {
    EXPECT_EQ(CookieValue("a=1; pbxdesk=abc; b=2", "pbxdesk"), "abc");
    // The name must match whole: neither a longer name that begins with it nor one that ends with
    // it counts. A missing cookie and an empty one both read as an empty string.
    EXPECT_EQ(CookieValue("pbxdesk2=x; xpbxdesk=y", "pbxdesk"), "");
    EXPECT_EQ(CookieValue("pbxdesk=", "pbxdesk"), "");
    EXPECT_EQ(CookieValue("", "pbxdesk"), "");
    const std::string a = RandomToken(), b = RandomToken();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, b);
    EXPECT_TRUE(SameSecret(a, a));
    EXPECT_FALSE(SameSecret(a, b));
    // Secrets of different length compare as different, the empty one included.
    EXPECT_FALSE(SameSecret(a, a.substr(1)));
    EXPECT_FALSE(SameSecret("", a));
}

}  // namespace
}  // namespace pbxhost::testing
