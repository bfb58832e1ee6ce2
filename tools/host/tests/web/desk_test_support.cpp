/*
 * Runs a front desk inside the test process over a database in a scratch directory, and gives
 * tests ways to ask it. The store is opened before each test; the desk starts when the test calls
 * StartDesk, with the settings the fixture's members hold at that moment. Requests go over
 * loopback, through an HTTP client or as raw bytes on a socket where the source address matters.
 */
#include "web/desk_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>

#include "common/host_time.h"

namespace pbxhost::testing {

void DeskTest::SetUp() {
    db_ = dir_.Path("host.db");
    std::string error;
    store_ = Store::Open(db_, error);
    ASSERT_TRUE(store_) << error;
    live_.HostStarted(IsoNow());
    live_.DriverStarted();
    live_.ExchangeAnswered(IsoNow());
}

void DeskTest::TearDown() {
    // desk_ is null in a test that started none. Members are destroyed in reverse order, live_
    // before desk_, so the desk is stopped here while both still exist.
    if (desk_) desk_->Stop();
}

void DeskTest::StartDesk(const std::string& address, const std::string& token, double burst, double perSecond) {
    DeskSettings settings;
    settings.where.address = address;
    // Port 0 lets the system pick a free port, so tests do not collide; Client() asks the desk
    // which one it got.
    settings.where.port = 0;
    settings.token = token;
    settings.database = db_;
    settings.burst = burst;
    settings.perSecond = perSecond;
    settings.tcp = tcp_;
    settings.limits = limits_;
    settings.loginPerSecond = loginPerSecond_;
    settings.language = language_;
    settings.hotelName = hotelName_;
    settings.hotelAddress = hotelAddress_;
    settings.classNames = classNames_;
    settings.rooms = rooms_;
    desk_ = std::make_unique<FrontDesk>(settings, *store_, live_, console_.console());
    std::string error;
    ASSERT_TRUE(desk_->Start(error)) << error;
}

void DeskTest::AddCall(const std::string& start, const std::string& extension, const std::string& number, int seconds,
                       int pulses, std::optional<int64_t> price) {
    CallRow row;
    row.callStart = start;
    row.receivedAt = start;
    row.callingExtension = extension;
    row.dialledNumber = number;
    row.durationSeconds = seconds;
    row.pulses = pulses;
    ChargeCall(row, price, "EUR");
    std::string error;
    ASSERT_EQ(store_->AddCall(row, error), Stored::kNew) << error;
}

httplib::Client DeskTest::Client() const {
    httplib::Client client("127.0.0.1", desk_->port());
    client.set_connection_timeout(10);
    client.set_read_timeout(30);
    return client;
}

void DeskTest::OpenPage(httplib::Client& client, std::string& cookie, std::string& csrf) {
    auto page = client.Get("/");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    cookie = CookiePair(page);
    std::smatch m;
    // A failed ASSERT leaves this function, not the test: the caller goes on with csrf unchanged.
    ASSERT_TRUE(std::regex_search(page->body, m, std::regex("name=\"csrf\" value=\"([0-9a-f]{64})\"")));
    csrf = m[1];
}

int ConnectFrom(int port, const std::string& from) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{}, to{};
    source.sin_family = to.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

std::string RawExchange(int port, const std::string& request, const std::string& from, int timeoutMs) {
    const int fd = ConnectFrom(port, from);
    if (fd < 0) return "";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // What the desk refuses early it may close on before all is sent.
    size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test program. The loop then stops, and an answer already sent can
        // still be read.
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    std::string answer;
    char buffer[65536];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        // The wait shrinks as time passes, so an answer that trickles in cannot stretch the
        // reading past the deadline; what has come by then is returned.
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return answer;
}

std::string CookiePair(const httplib::Result& result) {
    const std::string header = result->get_header_value("Set-Cookie");
    // Without a ';' find gives npos, and substr keeps the whole header.
    return header.substr(0, header.find(';'));
}

const httplib::Response& Answered(const httplib::Result& result) {
    static const httplib::Response kNone = [] {
        httplib::Response none;
        none.status = 0;
        return none;
    }();
    if (result) return *result;
    ADD_FAILURE() << "no answer: " << httplib::to_string(result.error());
    return kNone;
}

}  // namespace pbxhost::testing
