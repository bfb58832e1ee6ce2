// The exchange simulator in this process, on one end of a socket pair; the
// driver's link is the other end.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "common/console.h"
#include "link/byte_link.h"
#include "link/simulator_choice.h"
#include "sim/exchange_model.h"

namespace pbxhost {

// The simulator's settings for the host's options.
pbxsim::SimSettings SimSettingsFor(const SimulatorChoice& choice, const std::string& exchangeType);

class SimulatedExchange {
public:
    // account, when given, receives the simulator's running account.
    static std::unique_ptr<SimulatedExchange> Start(const pbxsim::SimSettings& settings, Console* account,
                                                    std::string& error);
    static std::unique_ptr<SimulatedExchange> Start(const SimulatorChoice& choice, const std::string& exchangeType,
                                                    Console& console, std::string& error);
    ~SimulatedExchange();

    ByteLink& link() { return *link_; }
    // Ends the simulator's thread; its ledger is final then.
    void Stop();
    const pbxsim::ExchangeModel& model() const { return model_; }
    std::string Summary() const { return model_.Summary(); }

private:
    explicit SimulatedExchange(const pbxsim::SimSettings& settings);

    pbxsim::ExchangeModel model_;
    std::unique_ptr<ByteLink> link_;
    int simulatorFd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace pbxhost
