// The front desk: the host's page and JSON API, served while the host runs.
// This listens: a server on its port and thread. What it answers is
// DeskService's (desk_service): the gate, the pages and the API.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/room_list.h"
#include "station/live_state.h"
#include "store/store.h"
#include "web/desk_front.h"
#include "web/desk_language.h"
#include "web/desk_options.h"

namespace pbxhost {

struct DeskSettings {
    DeskOptions where;
    std::string token;     // empty: no login (allowed on loopback only)
    std::string database;  // read on connections of the desk's own
    bool tcp = false;      // the link is a TCP connection: its reconnects are shown
    // Requests of one client address: a burst, then so many a second.
    double burst = 120, perSecond = 40;
    // Log-in attempts of one client address.
    double loginBurst = 5, loginPerSecond = 0.2;
    int callsShown = 300;  // rows of the page's call table
    // Set when requests come through the desk's own listener (DeskFront):
    // every request must carry it, and its client's address is the front's
    // word. Empty: the server's own peer address counts.
    std::string frontSecret;
    FrontLimits limits;
    DeskLanguage language = DeskLanguage::kEnglish;  // unless the visitor asks for another
    std::string hotelName, hotelAddress;             // at the head of a bill
    std::vector<std::pair<std::string, std::string>> classNames;  // code and name, as the settings give them
    RoomList rooms;                                  // empty: any room
};

// The client of a request as the desk counts it.
std::string ClientAddress(const DeskSettings& settings, const std::string& remoteAddress,
                          const std::string& peerHeader);

class FrontDesk {
public:
    // Orders go into the queue of store; live is the running host's state.
    FrontDesk(DeskSettings settings, Store& store, LiveState& live, Console& console);
    ~FrontDesk();  // stops
    FrontDesk(const FrontDesk&) = delete;
    FrontDesk& operator=(const FrontDesk&) = delete;

    // Binds and serves on a thread of its own; false with a message when the
    // address cannot be had.
    bool Start(std::string& error);
    void Stop();
    int port() const;
    // "http://127.0.0.1:8080/"
    std::string Url() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pbxhost
