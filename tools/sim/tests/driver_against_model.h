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

class DriverAgainstModel {
public:
    explicit DriverAgainstModel(pbxsim::SimSettings settings);
    ~DriverAgainstModel();

    pbxtest::VirtualPlatform platform;
    pbxtest::FakeHost host{&platform};
    pbxsim::ExchangeModel model;
    int64_t readTimeoutMs = 1000;

    // Placed one after another; a command the driver repeats is placed again.
    std::deque<HostCommand> commands;

    // Runs until done() or until limitMs of virtual time have passed.
    void RunUntil(const std::function<bool()>& done, int64_t limitMs = 600000);
    int64_t ElapsedMs() const { return platform.NowMs() - startMs_; }
    // Events of the fake host that are the given word ("done", "retry" ...).
    int Count(const std::string& event) const;

private:
    static int32_t PBX_CALL ReadByte(void* context, unsigned char* byte);
    static int32_t PBX_CALL WriteBytes(void* context, const unsigned char* bytes, int32_t count);
    int32_t PlaceCommand(CommandRecord& record);

    PbxReadByte fakeRead_;
    PbxWriteBytes fakeWrite_;
    int64_t startMs_ = 0;
    HostCommand placed_;
};

}  // namespace simtest
