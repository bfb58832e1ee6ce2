// What the gate, the API and the pages share: the desk's settings, the
// station it shows and queues orders for, a pool of read connections, and
// the forms of an answer. It holds no route: those are desk_gate's,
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
#include "web/desk_data.h"
#include "web/desk_http.h"
#include "web/desk_settings.h"
#include "web/desk_texts.h"

namespace pbxhost {

std::string Today();
bool StartsWith(const std::string& text, const char* prefix);

std::optional<std::string> Param(const DeskRequest& req, const std::string& name);
// True when the parameter is absent or a whole number from low to high (then
// in value); false with a message for the client otherwise.
bool NumberParam(const DeskRequest& req, const char* name, int low, int high, int& value, DeskSay& error);

// The visitor's language, chosen as ChooseLanguage says from the request.
DeskLanguage RequestLanguage(const DeskRequest& req, DeskLanguage fallback);

// A line of plain text.
void Plain(DeskResponse& res, int status, const std::string& text);
void Json(DeskResponse& res, int status, const std::string& body);
void SeeOther(DeskResponse& res, const std::string& where);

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
