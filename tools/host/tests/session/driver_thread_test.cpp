#include <gtest/gtest.h>

#include "session/driver_thread.h"
#include "support/host_test_support.h"

namespace pbxhost {
namespace {

class NoLink final : public ByteLink {
public:
    bool ReadByte(uint8_t&, int) override { return false; }
    bool Write(const uint8_t*, size_t) override { return false; }
    std::string Describe() const override { return "none"; }
};

std::atomic<int> gRuns{0};
std::atomic<bool>* gStopAfterThird = nullptr;

// A driver whose every run ends at once, as on a line that cannot be written.
int32_t PBX_CALL EndsAtOnce(DriverHost* host) {
    // The third run raises the stop flag before it returns, so two restarts happen and no fourth
    // run follows.
    if (++gRuns == 3) gStopAfterThird->store(true);
    char name[255] = {};
    host->GetExchangeType(host->context, name, 255);
    return 0;
}

// A store, and three runs of EndsAtOnce on link, the first pause 10 ms;
// what they printed.
class DriverThreadTest : public ::testing::Test {
protected:
    std::string ThreeRuns(ByteLink& link) {
        std::string error;
        auto store = Store::Open(dir_.Path("host.db"), error);
        EXPECT_TRUE(store) << error;
        if (!store) return "";
        std::atomic<bool> stop{false};
        gRuns = 0;
        gStopAfterThird = &stop;
        HostSession session(*store, link, console_.console(), stop, SessionSettings{});
        {
            DriverThread driver(EndsAtOnce, session, console_.console(), 10);
            driver.Join();
            EXPECT_TRUE(driver.finished());
            EXPECT_EQ(driver.runs(), 3);
        }
        return console_.Out();
    }

    testing::ScratchDir dir_;
    testing::CapturedConsole console_;
};

TEST_F(DriverThreadTest, ARunThatEndsByItselfIsStartedAgainAfterLongerPauses) {
    NoLink link;
    const std::string out = ThreeRuns(link);
    EXPECT_NE(out.find("starting it again in 10 ms\n"), std::string::npos) << out;
    EXPECT_NE(out.find("starting it again in 20 ms\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("starting it again in 40 ms\n"), std::string::npos) << out;  // the host stopped it
}

// A TCP link whose server takes each connection and drops it again at once:
// down at the end of every run, connected again at the next try.
class FlappingLink final : public ByteLink {
public:
    bool ReadByte(uint8_t&, int) override { return false; }
    bool Write(const uint8_t*, size_t) override { return false; }
    std::string Describe() const override { return "flapping"; }
    bool CanReconnect() const override { return true; }
    // Odd calls find the link down, even ones find it up, whatever the time-out.
    bool AwaitConnection(std::chrono::milliseconds) override { return ++tries_ % 2 == 0; }

private:
    int tries_ = 0;
};

TEST_F(DriverThreadTest, ALostConnectionRestartsOnceConnectedButAFlappingOneWaitsAsALineDoes) {
    FlappingLink link;
    const std::string out = ThreeRuns(link);
    const std::string once = "host: the driver ended its run by itself (the connection failed); starting it again once "
                             "connected\n";
    const size_t first = out.find(once);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(once, first + 1), std::string::npos) << out;
    EXPECT_NE(out.find("starting it again in 10 ms\n", first), std::string::npos) << out;
}

}  // namespace
}  // namespace pbxhost
