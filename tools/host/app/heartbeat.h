// The running host's regular word to others: the station's row gets a
// fresh updated_at, so that status and scripts can tell a live host from
// a stale row, and systemd's watchdog is fed while the driver's thread
// shows signs of life. A thread that hangs goes unfed and systemd restarts
// the host.
#pragma once

#include <chrono>
#include <cstdint>

#include "app/service_manager.h"
#include "common/console.h"
#include "session/host_session.h"
#include "station/live_state.h"
#include "store/store.h"

namespace pbxhost {

class Heartbeat {
public:
    using Clock = std::chrono::steady_clock;
    Heartbeat(Store& store, const LiveState& live, const HostSession& session, ServiceManager& service,
              Console& console, int64_t hostPid, int readTimeoutMs);
    Clock::time_point Due() const { return next_; }
    void BeatIfDue(Clock::time_point now);

private:
    Store& store_;
    const LiveState& live_;
    const HostSession& session_;
    ServiceManager& service_;
    Console& console_;
    int64_t hostPid_;
    Clock::duration interval_;
    Clock::duration hungAfter_;
    Clock::time_point started_;
    Clock::time_point next_;
    bool hungShown_ = false;
};

}  // namespace pbxhost
