#include "app/stop_signals.h"

#include <signal.h>

namespace pbxhost {
namespace {

std::atomic<bool>* gFlag = nullptr;

extern "C" void OnStopSignal(int) {
    if (gFlag != nullptr) gFlag->store(true);
}

}  // namespace

void StopOnSignals(std::atomic<bool>& flag) {
    static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");
    gFlag = &flag;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;  // the second signal takes its default course
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A dropped connection shows as a failed write, not as a signal.
    signal(SIGPIPE, SIG_IGN);
    // Started in the background of a shell, the host must not be stopped
    // for reading its terminal: the read fails and commands come from files.
    signal(SIGTTIN, SIG_IGN);
}

}  // namespace pbxhost
