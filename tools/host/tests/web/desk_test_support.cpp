#include "web/desk_test_support.h"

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
    if (desk_) desk_->Stop();
}

void DeskTest::StartDesk(const std::string& address, const std::string& token, double burst, double perSecond) {
    DeskSettings settings;
    settings.where.address = address;
    settings.where.port = 0;
    settings.token = token;
    settings.database = db_;
    settings.burst = burst;
    settings.perSecond = perSecond;
    settings.tcp = tcp_;
    settings.language = language_;
    settings.hotelName = hotelName_;
    settings.hotelAddress = hotelAddress_;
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
    ASSERT_TRUE(std::regex_search(page->body, m, std::regex("name=\"csrf\" value=\"([0-9a-f]{64})\"")));
    csrf = m[1];
}

std::string CookiePair(const httplib::Result& result) {
    const std::string header = result->get_header_value("Set-Cookie");
    return header.substr(0, header.find(';'));
}

}  // namespace pbxhost::testing
