/*
 * Sends the host's state to systemd through sd_notify and reads the watchdog's interval once, on
 * construction.
 */
#include "app/service_manager.h"

#include <systemd/sd-daemon.h>

#include <cstdint>

namespace pbxhost {

ServiceManager::ServiceManager() {
    uint64_t usec = 0;
    // systemd gives microseconds: 30000000 becomes 30000 ms. Without a watchdog, or on an error,
    // the interval stays zero.
    if (sd_watchdog_enabled(0, &usec) > 0) watchdog_ = std::chrono::milliseconds(usec / 1000);
}

void ServiceManager::Ready(const std::string& status) { sd_notify(0, ("READY=1\nSTATUS=" + status).c_str()); }

void ServiceManager::Status(const std::string& status) { sd_notify(0, ("STATUS=" + status).c_str()); }

void ServiceManager::Alive() { sd_notify(0, "WATCHDOG=1"); }

void ServiceManager::Stopping() { sd_notify(0, "STOPPING=1"); }

}  // namespace pbxhost
