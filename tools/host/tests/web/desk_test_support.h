// A front desk on a fresh database, and an HTTP client to ask it.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>

#include "station/live_state.h"
#include "store/store.h"
#include "support/host_test_support.h"
#include "web/front_desk.h"

namespace pbxhost::testing {

class DeskTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the desk; token empty: no login.
    void StartDesk(const std::string& address = "127.0.0.1", const std::string& token = "",
                   double burst = 1000, double perSecond = 1000);
    // price: of a pulse in millionths of a euro; none: charged before a price was set.
    void AddCall(const std::string& start, const std::string& extension, const std::string& number, int seconds,
                 int pulses, std::optional<int64_t> price = std::nullopt);
    httplib::Client Client() const;
    long long Queued() const { return Count(db_, "SELECT count(*) FROM commands"); }
    // The session cookie and anti-forgery token of a first page.
    void OpenPage(httplib::Client& client, std::string& cookie, std::string& csrf);

    ScratchDir dir_;
    std::string db_;
    std::unique_ptr<Store> store_;
    CapturedConsole console_;
    std::unique_ptr<FrontDesk> desk_;
    LiveState live_;
    bool tcp_ = false;  // the desk shows TCP reconnects
    FrontLimits limits_;
    double loginPerSecond_ = 0.2;  // wrong access tokens of one address, after the first 5
    DeskLanguage language_ = DeskLanguage::kEnglish;
    std::string hotelName_, hotelAddress_;
    std::vector<std::pair<std::string, std::string>> classNames_;
    RoomList rooms_;
};

// The bytes a connection from the address from (127.x.y.z) gets back for
// request, read until the desk closes it or timeoutMs pass.
std::string RawExchange(int port, const std::string& request, const std::string& from = "127.0.0.1",
                        int timeoutMs = 5000);
// A connection from the address from, left open for the caller (-1: none).
int ConnectFrom(int port, const std::string& from);

// The answer to a request. One that got none fails the test and reads as
// status 0 with an empty body, so that the test goes on instead of crashing.
const httplib::Response& Answered(const httplib::Result& result);

// The value of a Set-Cookie header up to the first ';'.
std::string CookiePair(const httplib::Result& result);

}  // namespace pbxhost::testing
