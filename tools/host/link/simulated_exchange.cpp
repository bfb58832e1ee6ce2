/*
 * Runs the exchange model on its own thread at one end of a socket pair, with an FdLink at the
 * other, so the driver's side reads and writes it like a real line. Start finishes the model, the
 * account hook and both ends before the thread begins, as the thread uses them from then on. Stop
 * ends the thread and closes the simulator's end; link_ keeps its own end until the object goes.
 */
#include "link/simulated_exchange.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "link/fd_link.h"
#include "sim/fd_server.h"

namespace pbxhost {

pbxsim::SimSettings SimSettingsFor(const SimulatorChoice& choice, const std::string& exchangeType) {
    pbxsim::SimSettings s;
    s.exchangeType = exchangeType;
    s.seed = choice.seed;
    s.callsAtStart = choice.callsAtStart;
    s.callEveryMs = choice.callEveryMs;
    s.wakeUpReportsAtOnce = choice.wakeUpAtOnce;
    s.wakeUpCodes = {"40", "41", "42"};
    // One seed feeds both the model and its faults.
    s.faults.seed = choice.seed;
    if (choice.faults) {
        using pbxsim::FaultKind;
        for (FaultKind kind : {FaultKind::kNoAnswer, FaultKind::kNoise, FaultKind::kCorruptByte, FaultKind::kWrongBcc,
                               FaultKind::kCutShort, FaultKind::kNakEnq, FaultKind::kNakCommand})
            s.faults[kind].rate = 0.08;
    }
    return s;
}

SimulatedExchange::SimulatedExchange(const pbxsim::SimSettings& settings) : model_(settings) {}

std::unique_ptr<SimulatedExchange> SimulatedExchange::Start(const pbxsim::SimSettings& settings, Console* account,
                                                            std::string& error) {
    std::unique_ptr<SimulatedExchange> sim(new SimulatedExchange(settings));
    if (!sim->model_.SetupError().empty()) {
        error = sim->model_.SetupError();
        return nullptr;
    }
    // The hook keeps the bare pointer, so the Console must outlive the simulator.
    if (account != nullptr) sim->model_.onAccount = [account](const std::string& line) { account->Line("sim: " + line); };
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        error = std::string("socketpair: ") + std::strerror(errno);
        return nullptr;
    }
    sim->link_ = std::make_unique<FdLink>(fds[0], "simulator (exchange type " + settings.exchangeType + ")");
    sim->simulatorFd_ = fds[1];
    // The thread holds the object's address, which stays the same when the unique_ptr is moved to
    // the caller.
    SimulatedExchange* self = sim.get();
    sim->thread_ = std::thread([self] { pbxsim::ServeFd(self->simulatorFd_, self->model_, self->stop_); });
    return sim;
}

std::unique_ptr<SimulatedExchange> SimulatedExchange::Start(const SimulatorChoice& choice,
                                                            const std::string& exchangeType, Console& console,
                                                            std::string& error) {
    return Start(SimSettingsFor(choice, exchangeType), choice.verbose ? &console : nullptr, error);
}

// The join comes before the close because the thread still uses the descriptor until it ends. A
// second call finds nothing to join and -1 in simulatorFd_, so it does nothing more.
void SimulatedExchange::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (simulatorFd_ >= 0) {
        close(simulatorFd_);
        simulatorFd_ = -1;
    }
}

// Destroying a std::thread that is still joinable would end the program. This also covers a Start
// that failed before the thread existed.
SimulatedExchange::~SimulatedExchange() { Stop(); }

}  // namespace pbxhost
