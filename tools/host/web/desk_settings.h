// What the front desk is started with: every room of web/ may include this,
// and it includes none of them but the language's name.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "common/room_list.h"

#include "web/texts/desk_language.h"
#include "web/desk_options.h"

namespace pbxhost {

// What one connection and all of them may cost the desk's server.
struct ServerLimits {
    size_t longestHead = 16 * 1024;  // the request line and all headers
    size_t longestLine = 8 * 1024;   // the request line, or one header
    size_t mostHeaders = 64;
    size_t longestBody = 16 * 1024;  // Content-Length only: other codings are refused
    int handshakeSeconds = 5;        // TLS: from the connection's start to the end of its handshake
    int headSeconds = 10;            // from the head's first byte to its end
    int bodySeconds = 10;            // from the head's end to the body's end
    int idleSeconds = 5;             // a kept-alive connection with no new request
    int writeSeconds = 10;           // an answer's reader that takes nothing for so long is dropped
    int perAddress = 8;              // connections of one client address at a time
    int connections = 4096;          // in all: more than a /24 of addresses at the per-address cap
    int workers = 4;                 // threads that answer whole requests
};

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
    std::vector<std::pair<std::string, std::string>> classNames;  // code and name, as the settings give them
    RoomList rooms;                                  // empty: any room
};

}  // namespace pbxhost
