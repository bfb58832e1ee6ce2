// What the API and the pages share: the desk's settings, the station it
// shows and queues orders for, a pool of read connections (the forms of a
// request's values and of an answer are desk_forms'). It holds no route: those are desk_gate's,
// desk_api_routes' and desk_page_routes'.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/order_text.h"
#include "station/live_state.h"
#include "station/order_queue.h"
#include "store/store.h"
#include "web/data/desk_data.h"
#include "web/server/desk_forms.h"
#include "web/server/desk_http.h"
#include "web/desk_settings.h"
#include "web/texts/desk_texts.h"

namespace pbxhost {

class DeskContext {
public:
    DeskContext(const DeskSettings& settings, Store& store, LiveState& live, Console& console);
    DeskContext(const DeskContext&) = delete;
    DeskContext& operator=(const DeskContext&) = delete;

    // Runs work on a read connection of the desk's own.
    bool Read(const std::function<bool(DeskReader&, std::string&)>& work, std::string& error);
    // Into the same queue as the queue subcommand's orders, checked again there.
    OrderResult Queue(const DeskRequest& req, const HostOrder& command, int64_t& id, std::string& error);

    const DeskSettings& settings;
    Store& store;
    LiveState& live;
    Console& console;

private:
    std::mutex poolMutex;
    std::vector<std::unique_ptr<DeskReader>> pool;
};

}  // namespace pbxhost
