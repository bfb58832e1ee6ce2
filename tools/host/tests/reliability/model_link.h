// The host's byte link to the exchange model, in virtual time: a read that
// finds no byte waits its time-out on the virtual clock.
#pragma once

#include <functional>

#include "exchange_model.h"
#include "link/byte_link.h"
#include "support/virtual_platform.h"

namespace storagesweep {

class ModelLink final : public pbxhost::ByteLink {
public:
    ModelLink(pbxsim::ExchangeModel& model, pbxtest::VirtualPlatform& platform) : model_(model), platform_(platform) {}

    bool ReadByte(uint8_t& byte, int timeoutMs) override;
    bool Write(const uint8_t* bytes, size_t count) override;
    std::string Describe() const override { return "exchange model"; }

    // Called before every read: the turn of the test's clock.
    std::function<void()> onRead;

private:
    pbxsim::ExchangeModel& model_;
    pbxtest::VirtualPlatform& platform_;
};

}  // namespace storagesweep
