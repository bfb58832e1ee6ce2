// The front desk's answers on a cpp-httplib server of the caller's: the gate,
// the pages and the API, with the state they keep (sessions, rates, read
// connections). The socket, the thread and the port are left to the owner of
// the server: FrontDesk serves it on a port of its own.
#pragma once

#include <httplib.h>

#include "common/console.h"
#include "station/live_state.h"
#include "store/store.h"
#include "web/desk_context.h"
#include "web/desk_gate.h"
#include "web/front_desk.h"

namespace pbxhost {

class DeskService {
public:
    // Orders go into the queue of store; live is the running host's state.
    DeskService(DeskSettings settings, Store& store, LiveState& live, Console& console);
    DeskService(const DeskService&) = delete;
    DeskService& operator=(const DeskService&) = delete;

    // Once: server answers as the desk listening on port. This outlives server.
    void Mount(httplib::Server& server, int port);
    const DeskSettings& settings() const { return settings_; }

private:
    DeskSettings settings_;
    DeskContext context;
    DeskGate gate;
};

}  // namespace pbxhost
