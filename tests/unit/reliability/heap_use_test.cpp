// The heap a run takes: nothing for an idle poll or a refused frame, exactly
// two blocks (the message and its payload) for a received report, released
// before the next turn; and a long run of reports leaves it as it was.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "heap_count.h"
#include "pbxlink/pbxlink.h"
#include "scripted_exchange.h"
#include "sessions.h"
#include "support/host_wiring.h"
#include "support/virtual_platform.h"

namespace reliability {
namespace {

constexpr uint8_t kNak = 0x15;

// A host with no heap of its own: the exchange answers every poll with the
// same report (or with 'T'), and the host stops after so many reports or polls.
class LeanHost : public pbxtest::QuietHost {
public:
    LeanHost(pbxtest::VirtualPlatform& platform, const std::string& body, long reports, long polls)
        : platform_(platform), wanted_(reports), pollsWanted_(polls) {
        frame_ = body.empty() ? std::string("T") : "t" + Frame(body);
        // Room for the sleeps of one turn, so the platform's record takes no heap as the run goes on.
        platform_.sleeps.reserve(64);
        pbxtest::WireHost(host, *this);
        host.retryInterval = 30;
    }

    DriverHost host{};
    long reports = 0;
    long polls = 0;
    int mostLiveBlocks = 0;
    int liveAtReport = -1;       // blocks held while the host was offered the last report
    long blocksHeldAtStop = 0;   // ShouldStop calls that found a block still held
    int64_t newCallsAtFirstReport = -1;

    // No exchange-type name, no command, and results ignored: as QuietHost has them.
    int32_t ReadByte(unsigned char* byte) { return Read(*byte); }
    int32_t WriteBytes(const unsigned char* bytes, int32_t) { return Write(bytes[0]); }
    int32_t ShouldStop() { return Stop(); }
    int32_t ReportCall(int32_t, const PbxDateTime*, const PbxDateTime*, const PbxSpan*, const char*, int32_t, int32_t,
                       int32_t, const char*) {
        return Reported();
    }
    int32_t ReportWakeUp(const char*, const PbxDateTime*, const PbxDateTime*, const char*, const PbxDateTime*,
                         const char*) {
        return Reported();
    }
    int32_t LogMessage(const PbxDateTime*, const char*) {
        LiveAtCallback();
        return 0;
    }

private:
    void LiveAtCallback() {
        if (platform_.LiveBlocks() > mostLiveBlocks) mostLiveBlocks = platform_.LiveBlocks();
    }

    int32_t Read(unsigned char& byte) {
        LiveAtCallback();
        if (next_ >= end_) return 1;
        byte = static_cast<unsigned char>(frame_[next_++]);
        return 0;
    }

    int32_t Write(uint8_t byte) {
        LiveAtCallback();
        // Answers are slices of frame_: 't' (or the 'T' of an idle exchange), then the frame.
        if (byte == 'T') {
            ++polls;
            next_ = 0;
            end_ = 1;
        } else if (byte == kNak && frame_.size() > 1) {
            next_ = 1;
            end_ = frame_.size();
        }
        return 0;
    }

    int32_t Stop() {
        LiveAtCallback();
        if (platform_.LiveBlocks() != 0 && afterDispatch_) ++blocksHeldAtStop;
        afterDispatch_ = false;
        // The platform's record of sleeps would grow with the run.
        platform_.sleeps.clear();
        return (wanted_ > 0 && reports >= wanted_) || (pollsWanted_ > 0 && polls >= pollsWanted_) ? 1 : 0;
    }

    int32_t Reported() {
        LiveAtCallback();
        liveAtReport = platform_.LiveBlocks();
        if (++reports == 1) newCallsAtFirstReport = NewCalls();
        afterDispatch_ = true;
        return 0;
    }

    pbxtest::VirtualPlatform& platform_;
    long wanted_;
    long pollsWanted_;
    std::string frame_;
    size_t next_ = 0;
    size_t end_ = 0;
    bool afterDispatch_ = false;
};

TEST(HeapUse, IdlePollsTakeNothing) {
    pbxtest::VirtualPlatform platform;
    LeanHost lean(platform, "", 0, 1000);
    const int64_t before = NewCalls();
    ::Run(&lean.host);
    EXPECT_EQ(lean.polls, 1000);
    EXPECT_EQ(platform.allocationAttempts, 0);
    EXPECT_EQ(NewCalls(), before);
}

TEST(HeapUse, ARefusedFrameTakesNothing) {
    for (const std::string& body : {std::string("99") + std::string(30, '9'), CallRecordBody().substr(0, 58),
                                    std::string("4")}) {
        pbxtest::VirtualPlatform platform;
        LeanHost lean(platform, body, 0, 5);
        ::Run(&lean.host);
        EXPECT_EQ(lean.polls, 5);
        EXPECT_EQ(lean.reports, 0);
        EXPECT_EQ(platform.allocationAttempts, 0) << body;
    }
}

TEST(HeapUse, AReceivedReportTakesTwoBlocksReleasedBeforeTheNextTurn) {
    for (const std::string& body : {CallRecordBody(), WakeUpBody("40"), WakeUpBody("42")}) {
        pbxtest::VirtualPlatform platform;
        LeanHost lean(platform, body, 1, 0);
        ::Run(&lean.host);
        ASSERT_EQ(lean.reports, 1) << body.substr(0, 2);
        EXPECT_EQ(lean.liveAtReport, 2);
        EXPECT_EQ(lean.blocksHeldAtStop, 0);
        EXPECT_EQ(platform.allocations, 2);
        EXPECT_EQ(platform.LiveBlocks(), 0);
    }
}

TEST(HeapUse, AMillionReportsLeaveTheHeapAsItWas) {
    constexpr long kReports = 1000000;
    pbxtest::VirtualPlatform platform;
    LeanHost lean(platform, CallRecordBody(), kReports, 0);
    ::Run(&lean.host);
    ASSERT_EQ(lean.reports, kReports);
    EXPECT_EQ(platform.allocations, 2 * kReports);
    EXPECT_EQ(platform.releases, 2 * kReports);
    EXPECT_EQ(platform.LiveBlocks(), 0);
    EXPECT_EQ(lean.mostLiveBlocks, 2);
    EXPECT_EQ(lean.blocksHeldAtStop, 0);
    // Nothing from the C++ heap after the first report either.
    EXPECT_EQ(NewCalls(), lean.newCallsAtFirstReport);
}

}  // namespace
}  // namespace reliability
