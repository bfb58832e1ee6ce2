// Run on a thread of its own, as the driver's contract asks of a host.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/console.h"
#include "pbxlink/pbxlink.h"
#include "session/host_session.h"

namespace pbxhost {

// The driver ends a run by itself when the line fails under it (the poll
// byte cannot be written); the host then starts it again after a pause, so
// that only the host's own stop ends the work.
class DriverThread {
public:
    DriverThread(PbxRun run, HostSession& session, Console& console, int restartPauseMs = 1000);
    ~DriverThread();  // joins
    bool finished() const { return finished_.load(); }
    // Waits until the work is over or the time has passed; true when over.
    bool WaitFor(std::chrono::milliseconds time);
    int runs() const { return runs_.load(); }
    void Join();

private:
    void Loop(PbxRun run, HostSession& session, Console& console, int restartPauseMs);

    std::atomic<bool> finished_{false};
    std::mutex mutex_;
    std::condition_variable ended_;
    std::atomic<int> runs_{0};
    std::thread thread_;
};

}  // namespace pbxhost
