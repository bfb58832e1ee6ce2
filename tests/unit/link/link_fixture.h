// A scripted exchange in virtual time, the trace on and its last entry long ago.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/date_time.h"
#include "common/run_state.h"
#include "support/fake_host.h"

namespace linktest {

constexpr char kTracePath[] = "/opt/hotel/bin/PKT_20240315.TXT";

// One scripted exchange; tables of cases make one per case.
struct Exchange {
    Exchange() {
        platform.SetClock(2024, 3, 15, 14, 3, 7);
        pbx::ResetState(fake.state, pbx::MakeDateTime(2024, 3, 15, 13, 58, 0));
        fake.host.traceEnabled = 1;
    }

    const DriverHost& host() const { return fake.host; }
    pbx::RunContext run() { return fake.Context(); }

    std::string Trace(const std::string& path = kTracePath) const {
        const auto found = platform.files.find(path);
        return found == platform.files.end() ? std::string() : found->second;
    }

    // Writes, reads and log lines, in order.
    std::vector<std::string> Talk() const { return fake.EventsWith({"write", "read", "log"}); }

    static std::vector<std::string> Writes(const std::vector<uint8_t>& bytes) {
        std::vector<std::string> result;
        for (uint8_t b : bytes) result.push_back("write " + pbxtest::Hex({b}));
        return result;
    }

    static std::vector<std::string> Reads(const std::vector<uint8_t>& bytes) {
        std::vector<std::string> result;
        for (uint8_t b : bytes) result.push_back("read " + pbxtest::Hex({b}));
        return result;
    }

    // The platform first: the host records its sleeps.
    pbxtest::VirtualPlatform platform;
    pbxtest::FakeHost fake{&platform};
};

class LinkTest : public ::testing::Test, public Exchange {};

// A row of a table of exchanges: what the exchange answers and which writes
// fail, then what the driver returns, does and traces.
struct TalkCase {
    const char* what;
    std::vector<int> reads;
    std::vector<int32_t> writeResults;
    int32_t result;
    std::vector<std::string> talk;
    std::string trace;

    void Script(Exchange& x) const {
        x.fake.reads.assign(reads.begin(), reads.end());
        x.fake.writeResults.assign(writeResults.begin(), writeResults.end());
    }
};

inline std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> result;
    for (auto& part : parts) result.insert(result.end(), part.begin(), part.end());
    return result;
}

}  // namespace linktest
