/*
 * Turns the desk's rows and totals into the JSON texts of its answers. Each public function builds
 * one document from the values it is given, with the small helpers deciding how absent values and
 * money appear, and passes it to Dump, which fixes the layout for all of them. Nothing is queried,
 * filtered or kept here. nlohmann::json sorts an object's keys by name, so the order of the pairs
 * in the code does not matter to the result.
 */
#include "web/renderers/desk_json.h"

#include "common/json_text.h"
#include "station/money.h"

namespace pbxhost {
namespace {

using nlohmann::json;

// Only an absent value becomes null; a text that is present but empty stays "".
json Nullable(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }
// Amounts as decimal texts at the currency's minor unit, "0.75", never as binary fractions.
json Amount(const std::optional<int64_t>& micros, const std::string& currency) {
    // Tests whether there is an amount, not its size: a cost of 0 is still formatted, and only a
    // missing one is null.
    return micros ? json(FormatMoney(*micros, currency)) : json(nullptr);
}

json Sums(const std::vector<Money>& sums) {
    // Starts as an array so that no sums give [] and not null; the other lists here do the same.
    json list = json::array();
    for (const Money& m : sums) list.push_back(json{{"currency", m.currency}, {"amount", FormatMoney(m.micros, m.currency)}});
    return list;
}

std::string Dump(const json& document) { return JsonText(document, JsonLayout::kIndented); }

// One key depends on the kind: a "class" order carries class_code, and an order of any other kind
// carries time. A reader must look at kind before expecting either.
json OrderJson(const OrderRow& o) {
    // These row fields are plain strings, where empty stands for no value; unlike Nullable, this
    // turns "" into null.
    auto text = [](const std::string& t) { return t.empty() ? json(nullptr) : json(t); };
    return json{{"id", o.id},
                {"kind", o.kind},
                {"extension", o.extension},
                {o.kind == "class" ? "class_code" : "time", o.kind == "class" ? o.classCode : o.wakeUpTime},
                {"order", o.text},
                {"state", o.state},
                {"attempts", o.attempts},
                {"error_code", text(o.errorCode)},
                {"queued_at", o.queuedAt},
                {"last_attempt_at", text(o.lastAttemptAt)},
                {"finished_at", text(o.finishedAt)}};
}

}  // namespace

std::string CallsJson(const DeskPeriod& period, const CallsView& view, int limit, int offset) {
    json calls = json::array();
    for (const CallRow& c : view.calls) {
        // The currency is null both when absent and when empty. The value_or test comes first, so
        // the optional is dereferenced only when it holds a text.
        calls.push_back(json{{"id", c.id},
                             {"call_start", Nullable(c.callStart)},
                             {"received_at", Nullable(c.receivedAt)},
                             {"calling_extension", c.callingExtension},
                             {"dialled_number", c.dialledNumber},
                             {"duration_seconds", c.durationSeconds},
                             {"pulses", c.pulses},
                             {"cost", Amount(c.costMicros, c.currency.value_or(""))},
                             {"currency", c.currency.value_or("").empty() ? json(nullptr) : json(*c.currency)}});
    }
    json rooms = json::array();
    for (const RoomTotal& r : view.rooms) {
        rooms.push_back(json{{"extension", r.extension},
                             {"calls", r.calls},
                             {"duration_seconds", r.seconds},
                             {"pulses", r.pulses},
                             {"cost", Sums(r.cost)}});
    }
    // offset and limit are only repeated from the arguments; they do not cut view.calls, which is
    // written out whole. The totals are likewise taken from view and not added up from the rows
    // listed.
    return Dump(json{{"from", Nullable(period.filter.from)},
                     {"to", Nullable(period.filter.to)},
                     {"extension", Nullable(period.filter.extension)},
                     {"total", view.total},
                     {"pulses", view.pulses},
                     {"cost", Sums(view.cost)},
                     {"offset", offset},
                     {"limit", limit},
                     {"calls", calls},
                     {"rooms", rooms},
                     {"per_hour", view.perHour}});
}

std::string OrdersJson(const std::vector<OrderRow>& orders) {
    json list = json::array();
    for (const OrderRow& o : orders) list.push_back(OrderJson(o));
    return Dump(json{{"orders", list}});
}

std::string WakeUpsJson(const std::vector<DeskWakeUp>& reports) {
    json list = json::array();
    for (const DeskWakeUp& w : reports) {
        // answered is derived from status: "Y" gives true, "N" gives false and any other status
        // gives null, so null must not be read as unanswered. The status itself is sent beside it.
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

std::string ErrorJson(const std::string& message) { return Dump(json{{"error", message}}); }

// error is in English whatever the visitor's language, so a program can compare it; message says
// the same in the language given. The overload above has a ready text and sends error alone.
std::string ErrorJson(const DeskSay& say, DeskLanguage language) {
    return Dump(json{{"error", MessageText(DeskLanguage::kEnglish, say)}, {"message", MessageText(language, say)}});
}

// The state is a fixed word and not read from a row, so call this only for an order that has just
// been queued.
std::string QueuedJson(int64_t id, const std::string& order) {
    return Dump(json{{"id", id}, {"order", order}, {"state", "queued"}});
}

}  // namespace pbxhost
