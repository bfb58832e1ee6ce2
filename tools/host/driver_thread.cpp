/*
 * Keeps the driver running on a thread of its own, starting it again after a pause when a run ends
 * without a stop being asked for. The thread holds session and console by reference, so both must
 * outlive it.
 */
#include "driver_thread.h"

#include <chrono>

namespace pbxhost {

DriverThread::DriverThread(PbxRun run, HostSession& session, Console& console, int restartPauseMs)
    : thread_([this, run, &session, &console, restartPauseMs] { Loop(run, session, console, restartPauseMs); }) {}

DriverThread::~DriverThread() { Join(); }

// This only waits: until the session reports a stop, Loop goes on and the caller blocks.
void DriverThread::Join() {
    if (thread_.joinable()) thread_.join();
}

void DriverThread::Loop(PbxRun run, HostSession& session, Console& console, int restartPauseMs) {
    for (;;) {
        run(&session.host());
        ++runs_;
        if (session.ShouldStop() != 0) break;
        console.Line("host: the driver ended its run by itself (the line failed); starting it again in " +
                     std::to_string(restartPauseMs) + " ms");
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(restartPauseMs);
        // Short sleeps let a stop end the pause early.
        while (session.ShouldStop() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (session.ShouldStop() != 0) break;
    }
    finished_ = true;
}

}  // namespace pbxhost
