// Host and simulator in real time over each kind of line, faults on.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "app/stop_signals.h"
#include "fd_server.h"
#include "link/serial_link.h"
#include "link/simulated_exchange.h"
#include "link/tcp_link.h"
#include "support/end_to_end_support.h"

namespace pbxhost::testing {
namespace {

constexpr int kRunSeconds = 14;

TEST_F(EndToEnd, OverASocketPair) {
    FeedOrders();
    std::string error;
    auto sim = SimulatedExchange::Start(BusyExchange(true, 7), getenv("HOST_TEST_DUMP") ? &console_.console() : nullptr, error);
    ASSERT_TRUE(sim) << error;
    RunFor(sim->link(), kRunSeconds);
    sim->Stop();
    const pbxsim::Ledger& ledger = sim->model().ledger();
    ExpectCallsStoredOnce(ledger);
    ExpectOrdersDone(ledger);
    EXPECT_TRUE(ExpectWakeUpReportsStored(ledger)) << "the wake-up order was not answered";
    // The checks above would pass on a faultless line too, so the counts are summed to show that
    // the run played at least one.
    int faults = 0;
    for (int n : ledger.faultsPlayed) faults += n;
    EXPECT_GT(faults, 0) << "the run played no fault";
}

TEST_F(EndToEnd, OverAPseudoTerminalPair) {
    FeedOrders();
    // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal. The slave
    // side can be opened only after grantpt and unlockpt, so OpenSerial comes after both.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string error;
    auto link = OpenSerial({ptsname(master), 9600, 8, Parity::kNone, 1}, {}, error);
    ASSERT_TRUE(link) << error;

    pbxsim::ExchangeModel model(BusyExchange(true, 11));
    std::atomic<bool> simStop{false};
    // The thread works on master, model and simStop by reference, so it is joined before the
    // descriptor is closed and the ledger read.
    std::thread sim([&] { pbxsim::ServeFd(master, model, simStop); });
    RunFor(*link, kRunSeconds);
    simStop = true;
    sim.join();
    close(master);
    ExpectCallsStoredOnce(model.ledger());
    ExpectOrdersDone(model.ledger());
    ExpectWakeUpReportsStored(model.ledger());
}

// A TCP serial server that drops its first connection after dropAfterMs and
// takes the host's next one, serving the same exchange throughout.
class DroppingServer {
public:
    DroppingServer(pbxsim::ExchangeModel& model, int dropAfterMs) : model_(model) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // sin_port is still zero here, so the kernel picks a free port; getsockname reads it back
        // for port().
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 4);
        socklen_t size = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, dropAfterMs] { Serve(dropAfterMs); });
    }
    ~DroppingServer() { Stop(); }
    // The thread is joined before the listener closes, since Serve still polls it. A second call,
    // as from the destructor after a test's own Stop, finds no joinable thread and a listener_ of
    // -1.
    void Stop() {
        stop_ = true;
        connectionStop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) close(listener_);
        listener_ = -1;
    }
    int port() const { return port_; }
    int connections() const { return connections_; }

private:
    void Serve(int dropAfterMs) {
        while (!stop_) {
            struct pollfd p{listener_, POLLIN, 0};
            // The wait ends after 50 ms without a client, so that stop_ is looked at again; a
            // blocking accept would hold up the join in Stop.
            if (poll(&p, 1, 50) <= 0) continue;
            const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            ++connections_;
            connectionStop_ = stop_.load();
            std::thread dropper;
            // ServeFd keeps this thread busy, so a second one times the drop. Only the first
            // connection gets it: with dropAfterMs 5000 the flag goes up about five seconds after
            // the accept, or sooner once stop_ is set.
            if (connections_ == 1) {
                dropper = std::thread([this, dropAfterMs] {
                    const auto at = std::chrono::steady_clock::now() + std::chrono::milliseconds(dropAfterMs);
                    while (!stop_ && std::chrono::steady_clock::now() < at)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    connectionStop_ = true;
                });
            }
            pbxsim::ServeFd(connection, model_, connectionStop_);
            // Joined before the loop comes round: a late dropper would set connectionStop_ during
            // the next connection and end that too, and destroying a joinable std::thread
            // terminates the program.
            if (dropper.joinable()) dropper.join();
            close(connection);
        }
    }

    // Held by reference, so the model must outlive the server; its ledger runs on across the
    // reconnect.
    pbxsim::ExchangeModel& model_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> connectionStop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

TEST_F(EndToEnd, OverLoopbackTcpWithADropAndAReconnect) {
    FeedOrders();
    pbxsim::ExchangeModel model(BusyExchange(true, 5));
    DroppingServer server(model, 5000);
    TcpSettings settings;
    settings.host = "127.0.0.1";
    settings.port = std::to_string(server.port());
    // The expected console text below spells out this 300, so the two change together.
    settings.firstRetryMs = 300;
    TcpLink link(settings, [this](const std::string& line) { console_.console().Line("link: " + line); });
    ASSERT_TRUE(link.Connect());
    // Two seconds more than kRunSeconds, 16 in all, leave room for the drop at about 5 s and the
    // retry 300 ms later.
    RunFor(link, kRunSeconds + 2);
    server.Stop();
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(link.reconnects(), 1);
    EXPECT_NE(console_.Out().find("connection lost; next try in 300 ms"), std::string::npos) << console_.Out();
    ExpectCallsStoredOnce(model.ledger());
    ExpectOrdersDone(model.ledger());
    ExpectWakeUpReportsStored(model.ledger());
}

std::atomic<bool> gSignalled{false};

TEST_F(EndToEnd, AStopBySignalLosesNothing) {
    FeedOrders();
    std::string error;
    auto sim = SimulatedExchange::Start(BusyExchange(true, 3), nullptr, error);
    ASSERT_TRUE(sim) << error;
    StopOnSignals(gSignalled);
    // The signal comes once a few calls are stored, however slow the machine,
    // so that the stop lands in the middle of a busy line.
    std::atomic<std::int64_t> signalledAt{0};
    std::thread signaller([this, &signalledAt] {
        // After 90 seconds the signal is sent even with fewer than three calls stored, so that
        // run() below can return and the test does not hang.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < giveUp &&
               Rows(db_, "SELECT 1 FROM call_records").size() < 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Taken before kill, so that the measured delay includes the signal's delivery.
        signalledAt = std::chrono::steady_clock::now().time_since_epoch().count();
        kill(getpid(), SIGTERM);
    });
    SessionSettings settings;
    settings.retryInterval = 1;
    settings.readTimeoutMs = 300;
    session_ = std::make_unique<HostSession>(*store_, sim->link(), console_.console(), gSignalled, settings);
    library_.run()(&session_->host());  // returns once the signal has come
    const auto stopped = std::chrono::steady_clock::now().time_since_epoch().count();
    signaller.join();
    EXPECT_TRUE(gSignalled.load());
    EXPECT_LT(std::chrono::steady_clock::duration(stopped - signalledAt.load()), std::chrono::seconds(30))
        << "the driver did not stop after the signal";
    sim->Stop();
    store_.reset();  // the database closed, as at the program's end
    // Orders are not checked here, as the stop may come while some are still open.
    ExpectCallsStoredOnce(sim->model().ledger());
}

}  // namespace
}  // namespace pbxhost::testing
