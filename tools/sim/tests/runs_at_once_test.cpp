// Two Runs at once in one process, on threads of their own, each with its own
// host record, link and exchange of another variant.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver_against_model.h"

using namespace pbxsim;
using namespace simtest;

namespace {

// Holds every run at its first ShouldStop until all have chosen their
// variant and started their numbering, so that each run goes on in the
// others' company.
class StartLine {
public:
    explicit StartLine(int runs) : waiting_(runs) {}

    void Arrive() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (--waiting_ == 0) {
            ready_.notify_all();
            return;
        }
        // Bounded, so that a run that never comes fails the test instead of hanging it.
        ready_.wait_for(lock, std::chrono::seconds(10), [this] { return waiting_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    int waiting_;
};

struct Exchange {
    const char* type;
    std::vector<std::string> extensions;
};

struct Seen {
    std::vector<pbxtest::ReportedCall> calls;
    std::vector<ReportEntry> acknowledgedCalls;
    std::vector<CommandEntry> commands;
    std::vector<ProtocolViolation> violations;
    std::string summary;
};

constexpr int kCalls = 8;
constexpr int kCommands = 3;

void RunOne(const Exchange& exchange, StartLine& start, Seen& seen) {
    SimSettings settings;
    settings.exchangeType = exchange.type;
    settings.extensions = exchange.extensions;
    settings.callsAtStart = kCalls;
    settings.callTypes = "a";
    DriverAgainstModel link(settings);
    for (int i = 0; i < kCommands; ++i) link.commands.push_back(HostCommand{"63", exchange.extensions[0], "1"});

    bool started = false;
    link.RunUntil([&] {
        if (!started) {
            started = true;
            start.Arrive();
        }
        return link.host.calls.size() >= kCalls && link.Count("done") >= kCommands && link.model.QueuedReports() == 0;
    });

    seen.calls = link.host.calls;
    for (const ReportEntry& report : link.model.ledger().reports)
        if (report.code == "00" && report.outcome == ReportOutcome::kAcknowledged) seen.acknowledgedCalls.push_back(report);
    seen.commands = link.model.ledger().commands;
    seen.violations = link.model.ledger().violations;
    seen.summary = link.model.Summary();
}

TEST(RunsAtOnce, TwoExchangesOfDifferentVariantsEachGetExactlyTheirOwnCalls) {
    const Exchange exchanges[2] = {{"HOTELCIL", {"201", "202"}}, {"CIL2", {"301", "302"}}};
    Seen seen[2];
    StartLine start(2);
    std::thread first(RunOne, std::cref(exchanges[0]), std::ref(start), std::ref(seen[0]));
    std::thread second(RunOne, std::cref(exchanges[1]), std::ref(start), std::ref(seen[1]));
    first.join();
    second.join();

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(exchanges[i].type);
        const Seen& s = seen[i];
        ASSERT_EQ(s.acknowledgedCalls.size(), static_cast<size_t>(kCalls)) << s.summary;
        ASSERT_EQ(s.calls.size(), static_cast<size_t>(kCalls)) << s.summary;
        for (size_t k = 0; k < s.calls.size(); ++k) {
            ExpectCallMatches(s.acknowledgedCalls[k], s.calls[k], std::string(exchanges[i].type) == "CIL2");
            EXPECT_TRUE(s.calls[k].callingExtension == exchanges[i].extensions[0] ||
                        s.calls[k].callingExtension == exchanges[i].extensions[1])
                << s.calls[k].callingExtension;
        }
        // Each run numbers its own commands from 1.
        ASSERT_EQ(s.commands.size(), static_cast<size_t>(kCommands)) << s.summary;
        for (int k = 0; k < kCommands; ++k) {
            EXPECT_EQ(s.commands[k].sequence, k + 1);
            EXPECT_TRUE(s.commands[k].acknowledged);
        }
        EXPECT_TRUE(s.violations.empty()) << s.summary;
    }
}

}  // namespace
