// The front desk: the host's page and JSON API, served while the host runs.
// One HTTP server (desk_server) reads each request once and hands it whole
// to the desk's answers (routes/desk_answers): the gate, the pages and the API.
#pragma once

#include <memory>
#include <string>

#include "common/console.h"
#include "station/live_state.h"
#include "store/store.h"
#include "web/desk_settings.h"

namespace pbxhost {

class FrontDesk {
public:
    // Orders go into the queue of store; live is the running host's state.
    FrontDesk(DeskSettings settings, Store& store, LiveState& live, Console& console);
    ~FrontDesk();  // stops
    FrontDesk(const FrontDesk&) = delete;
    FrontDesk& operator=(const FrontDesk&) = delete;

    // Binds and serves on threads of its own; false with a message when the
    // address or the TLS files cannot be had.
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
