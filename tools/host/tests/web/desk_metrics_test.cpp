// /metrics as Prometheus scrapes it from the running program: behind the
// token, in a text that promtool passes, with the station's figures.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <string>

#include "support/host_test_support.h"
#include "web/desk_process.h"

namespace pbxhost::testing {
namespace {


// Runs the host with one simulated call and one wake-up order, then fetches /metrics over HTTP,
// first without the token and then with it. The scrape comes only after the output shows the call
// charged and the order done, because the expected counts depend on both. The fetched text is
// checked line by line and then saved and given to promtool. The test is skipped where promtool is
// not installed.
TEST(DeskMetrics, ScrapedWithTheTokenTheStationsFiguresPassPromtool) {
    const std::string promtool = FindProgram("PBXLINK_PROMTOOL", {"promtool"});
    if (promtool.empty())
        GTEST_SKIP() << "no promtool (install Debian's prometheus, or set PBXLINK_PROMTOOL)";
    ScratchDir dir;
    const std::string token = "tok-" + std::to_string(getpid()) + "-0123456789abcdef";
    WriteFile(dir.Path("token"), token + "\n");
    chmod(dir.Path("token").c_str(), 0600);
    // The one order in the file is the command 1 awaited below and the single order counted as
    // done.
    WriteFile(dir.Path("orders.txt"), "wake 101 07:30\n");
    Process host({PBXLINK_HOST_PROGRAM, "--database", dir.Path("host.db"), "--read-timeout", "300", "--commands",
                  dir.Path("orders.txt"), "--sim-calls", "1", "--sim-call-every", "0", "--sim-wakeup-at-once",
                  "--http", "0.0.0.0:0", "--http-token-file", dir.Path("token"), "--duration", "60"},
                 dir.Path("out"), dir.Path("err"));
    ASSERT_TRUE(host.started());
    const std::string port = AwaitInFile(dir.Path("out"), R"(front desk at http://0\.0\.0\.0:(\d+)/ \(log in)", 30);
    ASSERT_FALSE(port.empty()) << ReadFile(dir.Path("err"));
    // The parentheses capture a word only so that a match is not empty. Without these two waits
    // the scrape could come before the figures have reached 1.
    ASSERT_FALSE(AwaitInFile(dir.Path("out"), R"(host: (charged) call)", 30).empty()) << ReadFile(dir.Path("out"));
    ASSERT_FALSE(AwaitInFile(dir.Path("out"), R"(host: command 1 .* (done))", 30).empty()) << ReadFile(dir.Path("out"));

    httplib::Client client("127.0.0.1", std::stoi(port));
    client.set_read_timeout(30);
    auto refused = client.Get("/metrics");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    // The refusal must not carry any figures in its body either.
    EXPECT_FALSE(Has(refused->body, "pbxlink_"));

    auto metrics = client.Get("/metrics", {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(metrics);
    ASSERT_EQ(metrics->status, 200);
    EXPECT_EQ(metrics->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    const std::string& text = metrics->body;
    // The line end in each pattern makes the value exact, so 1 does not match 10 or 1.5. The age
    // of the last report changes with time, so only its type line is checked.
    for (const char* line : {"pbxlink_link_state{state=\"answering\"} 1\n", "pbxlink_link_state{state=\"silent\"} 0\n",
                             "pbxlink_driver_running 1\n", "pbxlink_call_records_stored_total 1\n",
                             "pbxlink_orders{state=\"done\"} 1\n", "pbxlink_orders{state=\"queued\"} 0\n",
                             "pbxlink_reconnects_total 0\n", "pbxlink_store_errors_total 0\n",
                             "pbxlink_driver_runs_total 1\n", "# TYPE pbxlink_last_report_age_seconds gauge\n"})
        EXPECT_TRUE(Has(text, line)) << line << " in\n" << text;
    // The test does not wait for a wake-up report, so the name is checked and the number left
    // open.
    EXPECT_TRUE(Has(text, "pbxlink_wake_up_reports_stored_total ")) << text;

    WriteFile(dir.Path("metrics.txt"), text);
    // promtool reads the metrics from standard input, and both its output streams go to one file;
    // the single quotes keep paths with spaces whole.
    const std::string check = "'" + promtool + "' check metrics < '" + dir.Path("metrics.txt") + "' > '" +
                              dir.Path("promtool.txt") + "' 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0) << ReadFile(dir.Path("promtool.txt"));
    // An exit status of 0 is not enough: the output must be empty too.
    EXPECT_EQ(ReadFile(dir.Path("promtool.txt")), "") << "promtool's remarks";

    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(30), 0);
}

}  // namespace
}  // namespace pbxhost::testing
