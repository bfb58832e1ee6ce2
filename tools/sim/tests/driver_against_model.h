// The real driver's Run against the exchange model, in virtual time: the
// fake host's link callbacks are routed to the model, everything else the
// fake host records as usual. A read that finds no byte waits the host's
// read time-out on the virtual clock, so wake-up times and generated calls
// come due as they would on a real line.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "exchange_model.h"
#include "support/fake_host.h"
#include "support/virtual_platform.h"

namespace simtest {

struct HostCommand {
    std::string code;       // "63", "64", "65"
    std::string extension;
    std::string classCode;
    int hour = 0;           // of the wake-up
    int minute = 0;
};

// The fake host with its link to the model in place of its scripted reads.
class ModelHost : public pbxtest::FakeHost {
public:
    ModelHost(pbxtest::VirtualPlatform& platform, pbxsim::ExchangeModel& model, const int64_t& readTimeoutMs);

    int32_t ReadByte(unsigned char* byte);
    int32_t WriteBytes(const unsigned char* bytes, int32_t count);

private:
    pbxtest::VirtualPlatform& platform_;
    pbxsim::ExchangeModel& model_;
    const int64_t& readTimeoutMs_;
};

// Everything a run needs is its own, so runs on threads of their own go on at
// once; the platform is put in on the thread that makes the object.
class DriverAgainstModel {
public:
    explicit DriverAgainstModel(pbxsim::SimSettings settings);

    pbxtest::VirtualPlatform platform;
    pbxsim::ExchangeModel model;
    int64_t readTimeoutMs = 1000;
    ModelHost host{platform, model, readTimeoutMs};

    // Placed one after another; a command the driver repeats is placed again.
    std::deque<HostCommand> commands;

    // Runs until done() or until limitMs of virtual time have passed.
    void RunUntil(const std::function<bool()>& done, int64_t limitMs = 600000);
    int64_t ElapsedMs() const { return platform.NowMs() - startMs_; }
    // Events of the fake host that are the given word ("done", "retry" ...).
    int Count(const std::string& event) const;

private:
    int32_t PlaceCommand(CommandRecord& record);

    int64_t startMs_ = 0;
    HostCommand placed_;
};

// Expects the host's call to be the acknowledged record's, field by field.
void ExpectCallMatches(const pbxsim::ReportEntry& report, const pbxtest::ReportedCall& call, bool cil2);

}  // namespace simtest
