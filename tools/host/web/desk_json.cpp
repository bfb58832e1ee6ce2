/*
 * Turns the desk's data into the JSON documents of the API. Each public function builds one json
 * object from values the caller has already read and hands it to Dump, the one place where text is
 * produced. Optional values go through Nullable, so a missing one appears as null and its key
 * stays in the document. Nothing is kept between calls.
 */
#include "desk_json.h"

#include <nlohmann/json.hpp>

namespace pbxhost {
namespace {

using nlohmann::json;

// A text that is present but empty stays "", and only an absent one becomes null, so a client can
// tell the two apart.
json Nullable(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }
json Nullable(const std::optional<double>& amount) { return amount ? json(*amount) : json(nullptr); }

// Texts from the database may hold anything: what is not UTF-8 is replaced.
std::string Dump(const json& document) { return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n"; }

// The key for o.detail depends on the kind: an order of kind class puts it under class_code, any
// other kind under time. A client must look at kind before it reads the value.
json OrderJson(const DeskOrder& o) {
    return json{{"id", o.id},
                {"kind", o.kind},
                {"extension", o.extension},
                {o.kind == "class" ? "class_code" : "time", o.detail},
                {"state", o.state},
                {"attempts", o.attempts},
                {"error_code", Nullable(o.errorCode)},
                {"queued_at", o.queuedAt},
                {"last_attempt_at", Nullable(o.lastAttemptAt)},
                {"finished_at", Nullable(o.finishedAt)}};
}

}  // namespace

std::string StatusJson(const DeskLive& live, const CallsView& today, int64_t ordersWaiting, int64_t ordersFailed,
                       const std::string& now) {
    json link{{"answering", live.answering},
              {"silent_since", Nullable(live.silentSince)},
              {"last_report", Nullable(live.lastReport)},
              {"description", live.link}};
    // The key exists only for a TCP link, so its absence says something different from a count of
    // 0.
    if (live.tcp) link["tcp_reconnects"] = live.tcpReconnects;
    // The driver text is decided in this order: a host that is not running gives stopped even when
    // restarting is set, then restarting, then running.
    return Dump(json{{"time", now},
                     {"running", live.running},
                     {"driver", !live.running ? "stopped" : live.restarting ? "restarting" : "running"},
                     {"link", link},
                     {"today", {{"calls", today.total}, {"pulses", today.pulses}, {"cost", Nullable(today.cost)}}},
                     {"orders_waiting", ordersWaiting},
                     {"orders_failed", ordersFailed}});
}

// Limit and offset are only echoed here, so the caller must already have cut view.calls to that
// window. The total is the view's own number: with limit 50 and total 120 a client would page with
// offsets 0, 50 and 100.
std::string CallsJson(const DeskPeriod& period, const CallsView& view, int limit, int offset,
                      const std::string& currency) {
    // A default json value is null; starting from an empty array makes a period without calls give
    // [] instead.
    json calls = json::array();
    for (const DeskCall& c : view.calls) {
        calls.push_back(json{{"id", c.id},
                             {"call_start", Nullable(c.start)},
                             {"received_at", Nullable(c.received)},
                             {"calling_extension", c.extension},
                             {"dialled_number", c.number},
                             {"duration_seconds", c.durationSeconds},
                             {"pulses", c.pulses},
                             {"cost", Nullable(c.cost)}});
    }
    json rooms = json::array();
    for (const RoomTotal& r : view.rooms) {
        rooms.push_back(json{{"extension", r.extension},
                             {"calls", r.calls},
                             {"duration_seconds", r.seconds},
                             {"pulses", r.pulses},
                             {"cost", Nullable(r.cost)}});
    }
    // A bound or extension that was not set is echoed as null, and an empty currency becomes null
    // too.
    return Dump(json{{"from", Nullable(period.filter.from)},
                     {"to", Nullable(period.filter.to)},
                     {"extension", Nullable(period.filter.extension)},
                     {"currency", currency.empty() ? json(nullptr) : json(currency)},
                     {"total", view.total},
                     {"pulses", view.pulses},
                     {"cost", Nullable(view.cost)},
                     {"offset", offset},
                     {"limit", limit},
                     {"calls", calls},
                     {"rooms", rooms},
                     {"per_hour", view.perHour}});
}

std::string OrdersJson(const std::vector<DeskOrder>& orders) {
    json list = json::array();
    for (const DeskOrder& o : orders) list.push_back(OrderJson(o));
    return Dump(json{{"orders", list}});
}

// The answered value is derived from the status: Y gives true, N gives false, and other texts give
// null. The raw status stays beside it for those cases.
std::string WakeUpsJson(const std::vector<DeskWakeUp>& reports) {
    json list = json::array();
    for (const DeskWakeUp& w : reports) {
        list.push_back(json{{"id", w.id},
                            {"code", w.code},
                            {"extension", w.extension},
                            {"wake_up_at", Nullable(w.wakeUpAt)},
                            {"status", w.status},
                            {"answered", w.status == "Y" ? json(true) : w.status == "N" ? json(false) : json(nullptr)},
                            {"received_at", Nullable(w.receivedAt)}});
    }
    return Dump(json{{"wake_up_reports", list}});
}

// A message that quotes malformed bytes still gives a document, because Dump does not use the
// library's strict handler, which throws.
std::string ErrorJson(const std::string& message) { return Dump(json{{"error", message}}); }

// The state is a constant and not looked up, so this answer fits only an order that has just
// entered the queue.
std::string QueuedJson(int64_t id, const std::string& order) {
    return Dump(json{{"id", id}, {"order", order}, {"state", "queued"}});
}

}  // namespace pbxhost
