#include "session/driver_thread.h"

#include <algorithm>
#include <chrono>

namespace pbxhost {

DriverThread::DriverThread(PbxRun run, HostSession& session, Console& console, int restartPauseMs)
    : thread_([this, run, &session, &console, restartPauseMs] { Loop(run, session, console, restartPauseMs); }) {}

DriverThread::~DriverThread() { Join(); }

void DriverThread::Join() {
    if (thread_.joinable()) thread_.join();
}

bool DriverThread::WaitFor(std::chrono::milliseconds time) {
    std::unique_lock<std::mutex> lock(mutex_);
    return ended_.wait_for(lock, time, [this] { return finished_.load(); });
}

void DriverThread::Loop(PbxRun run, HostSession& session, Console& console, int restartPauseMs) {
    using Clock = std::chrono::steady_clock;
    // A line that stays broken ends every run at once: wait longer each
    // time, up to half a minute, and start afresh after a run that lasted.
    constexpr int kLongestPauseMs = 30000;
    const auto kLasted = std::chrono::seconds(30);
    int pauseMs = restartPauseMs;
    // A connection made again that fails soon after is a flapping server:
    // it waits as a failing line does, so that it cannot start runs and
    // alerts every second.
    const auto kFlapped = std::chrono::seconds(10);
    bool reconnected = false;  // this run began on a connection made again
    for (;;) {
        const auto started = Clock::now();
        run(&session.host());
        session.RunEnded();
        ++runs_;
        if (session.ShouldStop() != 0) break;
        const auto lasted = Clock::now() - started;
        if (lasted >= kLasted) pauseMs = restartPauseMs;
        ByteLink& link = session.link();
        if (link.CanReconnect() && !(reconnected && lasted < kFlapped) &&
            !link.AwaitConnection(std::chrono::milliseconds(0))) {
            // The connection is gone: its own back-off paces the tries, and
            // the driver starts the moment it is made again.
            console.Line("host: the driver ended its run by itself (the connection failed); starting it again once "
                         "connected");
            while (session.ShouldStop() == 0 && !link.AwaitConnection(std::chrono::milliseconds(250))) {
            }
            if (session.ShouldStop() != 0) break;
            reconnected = true;
            continue;
        }
        reconnected = false;
        console.Line("host: the driver ended its run by itself (the line failed); starting it again in " +
                     std::to_string(pauseMs) + " ms");
        const auto until = Clock::now() + std::chrono::milliseconds(pauseMs);
        // A stop is seen within a quarter of a second; a long outage costs
        // no more than that in wake-ups.
        while (session.ShouldStop() == 0 && Clock::now() < until)
            std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(250), until - Clock::now()));
        if (session.ShouldStop() != 0) break;
        pauseMs = pauseMs * 2 < kLongestPauseMs ? pauseMs * 2 : kLongestPauseMs;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    ended_.notify_all();
}

}  // namespace pbxhost
