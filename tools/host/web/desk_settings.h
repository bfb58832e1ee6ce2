// What the front desk is started with: every room of web/ may include this,
// and it includes none of them but the options and the server's limits.
#pragma once

#include <string>

#include "web/desk_language.h"
#include "web/desk_options.h"
#include "web/desk_request_reader.h"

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
    ServerLimits limits;
    DeskLanguage language = DeskLanguage::kEnglish;  // unless the visitor asks for another
    std::string hotelName, hotelAddress;             // at the head of a bill
};

}  // namespace pbxhost
