// The running host as the front desk shows it at a glance.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace pbxhost {

struct DeskLive {
    bool running = false;            // a host runs the driver on this database
    bool answering = false;
    std::optional<std::string> silentSince;
    std::optional<std::string> lastReport;
    bool tcp = false;
    long tcpReconnects = 0;
    bool restarting = false;         // the driver waits to be started again
    std::string link;                // how the exchange is reached
};

using DeskLiveSource = std::function<DeskLive()>;

}  // namespace pbxhost
