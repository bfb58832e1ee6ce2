// The host over TCP when the exchange's serial server goes away for a while
// and comes back: how soon the link works again, and what the outage logs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "store/log_lines.h"
#include "support/program_support.h"
#include "support/test_exchange.h"

namespace pbxhost::testing {
namespace {

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST(Reconnect, TheLinkWorksSoonAfterTheServerAcceptsAgainAndTheOutageLogsLittle) {
    using Clock = std::chrono::steady_clock;
    ScratchDir dir;
    auto exchange = std::make_unique<TestExchange>();
    const int port = exchange->port();
    // The defaults, as a station runs: no retry options.
    const pid_t host = StartProgram({"--tcp", "127.0.0.1:" + std::to_string(port), "--database", dir.Path("host.db")},
                                    "/dev/null", dir.Path("out.txt"), dir.Path("err.txt"));
    ASSERT_GT(host, 0);
    ASSERT_TRUE(WaitUntil(20, [&] { return exchange->polls() >= 2; })) << ReadFile(dir.Path("err.txt"));

    exchange.reset();
    // Long enough for every back-off to reach its longest wait.
    std::this_thread::sleep_for(std::chrono::seconds(12));
    exchange = std::make_unique<TestExchange>(port);
    ASSERT_EQ(exchange->port(), port);
    const auto back = Clock::now();
    const bool answered = WaitUntil(20, [&] { return exchange->polls() >= 1; });
    const double seconds = std::chrono::duration<double>(Clock::now() - back).count();
    kill(host, SIGTERM);
    const int status = WaitProgram(host, 20);
    const std::string out = ReadFile(dir.Path("out.txt"));
    ASSERT_TRUE(answered) << out;
    // The goal is 2 s; the bound leaves room for a loaded machine.
    EXPECT_LT(seconds, 5.0) << out;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;

    const std::string link = "link: tcp 127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(Occurrences(out, link + ": connection lost; next try in 500 ms\n"), 1u) << out;
    // Tries every second, told while the wait grows and then once a minute.
    EXPECT_EQ(Occurrences(out, link + ": cannot connect: Connection refused; next try in 1000 ms\n"), 1u) << out;
    EXPECT_EQ(Occurrences(out, "cannot connect"), 1u) << out;
    EXPECT_EQ(Occurrences(out, "starting it again once connected\n"), 1u) << out;
    EXPECT_EQ(Occurrences(out, link + ": connected\n"), 2u) << out;
}

// The host's own lines of an outage are kept in the log table with their
// source, beside the driver's, each once.
TEST(Reconnect, TheOutageIsInTheLogWithItsSource) {
    ScratchDir dir;
    const std::string db = dir.Path("host.db");
    auto exchange = std::make_unique<TestExchange>();
    const int port = exchange->port();
    const pid_t host = StartProgram({"--tcp", "127.0.0.1:" + std::to_string(port), "--database", db}, "/dev/null",
                                    dir.Path("out.txt"), dir.Path("err.txt"));
    ASSERT_GT(host, 0);
    ASSERT_TRUE(WaitUntil(20, [&] { return exchange->polls() >= 2; })) << ReadFile(dir.Path("err.txt"));
    exchange.reset();
    ASSERT_TRUE(WaitUntil(20, [&] { return Occurrences(ReadFile(dir.Path("out.txt")), "host: link down") > 0; }));
    kill(host, SIGTERM);
    WaitProgram(host, 20);
    const std::string shown = ReadFile(dir.Path("out.txt"));

    std::string out, err;
    ASSERT_EQ(RunProgram({"log", "--grep", "link", "--database", db}, dir, out, err), 0) << err;
    EXPECT_EQ(Occurrences(out, "  host: link down ("), 1u) << out;
    const std::string lost = "link: tcp 127.0.0.1:" + std::to_string(port) + ": connection lost";
    EXPECT_EQ(Occurrences(out, lost), Occurrences(shown, lost)) << out << shown;
    EXPECT_EQ(Occurrences(out, "link: the exchange"), Occurrences(shown, "link: the exchange")) << out << shown;

    std::string error;
    auto reader = Reader::Open(db, error);
    ASSERT_TRUE(reader) << error;
    std::map<std::string, std::string> sourceOf;
    LogQuery query;
    query.holding = "link";
    ASSERT_TRUE(ReadLogLines(*reader, query, [&](const LogLine& l) { sourceOf[l.text.substr(0, 9)] = l.source; },
                             error))
        << error;
    EXPECT_EQ(sourceOf["host: lin"], "host");
    EXPECT_EQ(sourceOf["link: tcp"], "link");
}

}  // namespace
}  // namespace pbxhost::testing
