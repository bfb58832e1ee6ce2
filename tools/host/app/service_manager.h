// What systemd hears from a host it runs as Type=notify: ready, stopping,
// a line of status and the watchdog's pings. Outside systemd (no
// NOTIFY_SOCKET) every call does nothing.
#pragma once

#include <chrono>
#include <string>

namespace pbxhost {

class ServiceManager {
public:
    ServiceManager();
    // The watchdog's interval (WatchdogSec=); zero when there is none.
    std::chrono::milliseconds watchdog() const { return watchdog_; }
    void Ready(const std::string& status);
    void Status(const std::string& status);
    void Alive();
    void Stopping();

private:
    std::chrono::milliseconds watchdog_{0};
};

}  // namespace pbxhost
