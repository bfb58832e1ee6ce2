// The front desk's answers: the gate, then the pages' and the API's routes,
// with the state they keep (sessions, rates, read connections). The server
// (desk_server) hands it whole requests; FrontDesk puts the two together.
#pragma once

#include "common/console.h"
#include "station/live_state.h"
#include "store/store.h"
#include "web/routes/desk_context.h"
#include "web/gate/desk_gate.h"
#include "web/server/desk_http.h"
#include "web/routes/desk_routes.h"
#include "web/desk_settings.h"

namespace pbxhost {

class DeskAnswers {
public:
    // Orders go into the queue of store; live is the running host's state.
    DeskAnswers(DeskSettings settings, Store& store, LiveState& live, Console& console);
    DeskAnswers(const DeskAnswers&) = delete;
    DeskAnswers& operator=(const DeskAnswers&) = delete;

    // Once the port is known: the names a page of ours may call the desk by.
    void Listening(int port) { gate.AllowHosts(port); }
    // One whole request; called on the server's answering threads.
    void Answer(DeskRequest& req, DeskResponse& res);
    // The language of a refusal by the server itself (head: null when the
    // request's head was never read).
    DeskLanguage Language(const DeskRequest* head) const;
    const DeskSettings& settings() const { return settings_; }

private:
    DeskSettings settings_;
    DeskContext context;
    DeskGate gate;
    DeskRoutes routes;
};

}  // namespace pbxhost
