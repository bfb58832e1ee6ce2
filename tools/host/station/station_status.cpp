/*
 * Gathers the station's state into one StationStatus and renders it as JSON, plain text or
 * metrics. ReadStatus fills it from the database; a caller may then correct it with ApplyLive,
 * from the running host's snapshot, or with NoHostRunning, when no host holds the database. Both
 * change the link fields that ReadStatus sets, so they must come after it and before rendering.
 * The word "stopped" in link is the shared sign that the link is not driven. Ages are worked out
 * from the clock at the time of rendering, not when the status was read.
 */
#include "station/station_status.h"

#include <algorithm>
#include <ctime>

#include "common/host_time.h"
#include "common/json_text.h"
#include "station/money.h"
#include "store/call_records.h"
#include "store/order_rows.h"
#include "store/station_state.h"
#include "store/wake_up_rows.h"

namespace pbxhost {
namespace {

// Milliseconds since 1970 as local "YYYY-MM-DD HH:MM:SS".
std::string MsAsLocal(int64_t ms) {
    // Whole seconds only; the milliseconds are dropped, so 1999 counts as second 1.
    const time_t at = static_cast<time_t>(ms / 1000);
    struct tm local {};
    localtime_r(&at, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace

bool ReadStatus(Reader& reader, StationStatus& status, std::string& error) {
    // Filled apart from the caller's status, which therefore stays as it was when a read fails.
    StationStatus result;
    // Taken once, so the counts below share one day even if midnight passes during the reads.
    result.today = IsoNow().substr(0, 10);
    std::vector<CallSums> today;
    std::optional<StationStateRow> state;
    OrderCounts orders;
    const bool ok = reader.Read(
        [&](std::string& why) {
            // The chain stops at the first query that fails, and that query's message is the one
            // passed on.
            return ReadStationState(reader, state, why) && LatestReportStoredAt(reader, result.lastReportAt, why) &&
                   ReadOutboxSummary(reader, result.central, why) &&
                   SumCallsStoredSince(reader, result.today, today, why) &&
                   CountWakeUpReports(reader, result.today, result.wakeUpsToday, why) &&
                   CountOrders(reader, result.today, orders, why);
        },
        error);
    if (!ok) return false;
    // With no stored row the defaults stay: host not running, link "stopped".
    if (state) {
        result.driverRunning = state->driverRunning;
        result.link = state->link;
        result.linkSince = state->linkSince;
        result.linkDetail = state->linkDetail;
        result.hostPid = state->hostPid;
        result.startedAt = state->startedAt;
        result.updatedAt = state->updatedAt;
        result.hostRunning = result.link != "stopped";
    }
    for (const CallSums& sums : today) {
        result.callsToday += sums.calls;
        result.pulsesToday += sums.pulses;
        // Calls and pulses add up over the rows, but costs stay apart by currency, as amounts in
        // different currencies have no common sum. A row without a price still counts its calls.
        if (sums.costMicros && sums.currency) result.costToday.push_back({*sums.currency, *sums.costMicros});
    }
    result.ordersDoneToday = orders.doneSince;
    result.ordersFailedToday = orders.failedSince;
    result.ordersWaiting = orders.open;
    result.ordersFailed = orders.failed;
    status = std::move(result);
    return true;
}

CentralFigures CentralFiguresOf(const OutboxSummary& summary) {
    CentralFigures figures;
    figures.waiting = summary.waiting;
    // The age stays empty when nothing is queued. The floor of zero covers a clock set back after
    // the entry was queued; otherwise 2500 ms gives 2 seconds.
    if (summary.oldestQueuedMs) figures.oldestSeconds = std::max<int64_t>(0, (NowMs() - *summary.oldestQueuedMs) / 1000);
    return figures;
}

std::string CentralMetricsText(const OutboxSummary& summary) {
    if (!summary.enabled) return "";
    const CentralFigures c = CentralFiguresOf(summary);
    std::string text;
    // Adds one family as three lines: HELP, TYPE, then the sample, such as
    // "pbxlink_central_backlog 4". The line breaks are part of the format.
    auto family = [&text](const char* name, const char* type, const char* help, int64_t value) {
        text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n" + name + " " +
                std::to_string(value) + "\n";
    };
    family("pbxlink_central_backlog", "gauge", "Records waiting to be forwarded to the central database.", c.waiting);
    // A sample needs a number, so no waiting record becomes 0 here, where StatusJson writes null.
    // An entry queued less than a second ago gives 0 as well.
    family("pbxlink_central_oldest_seconds", "gauge", "Age of the oldest record waiting (0: none waits).",
           c.oldestSeconds.value_or(0));
    family("pbxlink_central_sent_total", "counter", "Records the central database has committed.", summary.sentTotal);
    family("pbxlink_central_errors_total", "counter", "Failed tries to reach or write the central database.",
           summary.errorsTotal);
    return text;
}

void NoHostRunning(StationStatus& status) {
    status.hostRunning = false;
    status.driverRunning = false;
    // An orderly stop has left its own time and detail, which are kept. This also makes a second
    // call change nothing more.
    if (status.link == "stopped") return;
    // Built before the fields are overwritten below, since it is the only copy of the last
    // condition: "silent", then its time, then its detail in brackets.
    std::string last = status.link;
    if (!status.linkSince.empty()) last += " since " + status.linkSince;
    if (!status.linkDetail.empty()) last += " (" + status.linkDetail + ")";
    status.link = "stopped";
    status.linkSince.clear();  // when it ended is not known; updated_at is its last word
    status.linkDetail = "the host ended without stopping; it last knew: " + last;
}

void ApplyLive(StationStatus& status, const LiveSnapshot& live) {
    // Follows the link, not the process: a live host that has stopped driving the link counts as
    // not running. The pid, updatedAt and the day's counts keep what ReadStatus stored.
    status.hostRunning = live.link != LinkCondition::kStopped;
    status.driverRunning = live.driverRunning;
    status.link = LinkConditionName(live.link);
    status.linkSince = live.linkSince;
    status.linkDetail = live.linkDetail;
    status.startedAt = live.startedAt;
}

std::string StatusJson(const StationStatus& s) {
    using Json = nlohmann::ordered_json;
    // An unknown time is written as null rather than as an empty string. link_detail does not go
    // through this and may be "".
    auto text = [](const std::string& value) { return value.empty() ? Json(nullptr) : Json(value); };
    // Made an array at once, because a default Json value is null and a day without priced calls
    // should give [].
    Json cost = Json::array();
    for (const BillTotal& total : s.costToday)
        cost.push_back(Json{{"currency", total.currency}, {"amount", FormatMoney(total.costMicros, total.currency)}});
    // ordered_json keeps the order of insertion, so the order of these statements is the order
    // scripts see.
    Json document;
    document["host_running"] = s.hostRunning;
    document["driver_running"] = s.driverRunning;
    document["link"] = s.link;
    document["link_since"] = text(s.linkSince);
    document["link_detail"] = s.linkDetail;
    // Zero stands for no known process.
    document["host_pid"] = s.hostPid > 0 ? Json(s.hostPid) : Json(nullptr);
    document["started_at"] = text(s.startedAt);
    document["updated_at"] = text(s.updatedAt);
    document["last_report_at"] = s.lastReportAt ? Json(*s.lastReportAt) : Json(nullptr);
    document["today"] = s.today;
    document["calls_today"] = s.callsToday;
    document["pulses_today"] = s.pulsesToday;
    document["cost_today"] = cost;
    document["wake_up_reports_today"] = s.wakeUpsToday;
    document["orders_done_today"] = s.ordersDoneToday;
    document["orders_failed_today"] = s.ordersFailedToday;
    document["orders_waiting"] = s.ordersWaiting;
    document["orders_failed"] = s.ordersFailed;
    if (s.central.enabled) {
        const CentralFigures c = CentralFiguresOf(s.central);
        Json central;
        central["waiting"] = c.waiting;
        central["oldest_seconds"] = c.oldestSeconds ? Json(*c.oldestSeconds) : Json(nullptr);
        central["last_sent_at"] = s.central.lastSentMs ? Json(MsAsLocal(*s.central.lastSentMs)) : Json(nullptr);
        central["last_error"] = s.central.lastError ? Json(*s.central.lastError) : Json(nullptr);
        central["last_error_at"] = s.central.lastErrorMs ? Json(MsAsLocal(*s.central.lastErrorMs)) : Json(nullptr);
        central["sent_total"] = s.central.sentTotal;
        central["errors_total"] = s.central.errorsTotal;
        central["retention_held"] = s.central.retentionHeld;
        document["central"] = central;
    } else {
        // The member is present either way, so a reader can tell a station without an outbox by
        // its null.
        document["central"] = nullptr;
    }
    return JsonText(document, JsonLayout::kOneLine);
}

std::string StatusText(const StationStatus& s) {
    // Used twice below: as the link line of a running host, and as the last known condition of one
    // that ended.
    std::string link = s.link;
    if (!s.linkSince.empty()) link += " since " + s.linkSince;
    if (!s.linkDetail.empty()) link += " (" + s.linkDetail + ")";
    std::string text;
    text += "host            " + std::string(s.hostRunning ? "running" : "not running") +
            (s.hostRunning && s.hostPid > 0 ? " (pid " + std::to_string(s.hostPid) + ", since " + s.startedAt + ")" : "") +
            "\n";
    std::string notDriven = "not driven";
    // The order of the cases matters. A stop with a known time is an orderly one. NoHostRunning
    // clears the time and leaves a detail, so its result falls to the second case. The third
    // serves a status that says no host runs but still carries another link condition.
    if (s.link == "stopped" && !s.linkSince.empty()) notDriven += " (the host stopped at " + s.linkSince + ")";
    else if (s.link == "stopped" && !s.linkDetail.empty()) notDriven += " (" + s.linkDetail + ")";
    else if (s.link != "stopped") notDriven += " (the host ended without stopping; it last knew: " + link + ")";
    text += "link            " + (s.hostRunning ? link : notDriven) + "\n";
    text += "last report     " + (s.lastReportAt ? *s.lastReportAt : std::string("none")) + "\n";
    text += "today           " + s.today + ": " + std::to_string(s.callsToday) + " call(s), " +
            std::to_string(s.pulsesToday) + " pulse(s)";
    // One amount per currency, each with its own decimals, as in ", 2.28 EUR, 3 JPY".
    for (const auto& total : s.costToday) text += ", " + FormatMoney(total.costMicros, total.currency) + " " + total.currency;
    text += ", " + std::to_string(s.wakeUpsToday) + " wake-up report(s), " + std::to_string(s.ordersDoneToday) +
            " order(s) done, " + std::to_string(s.ordersFailedToday) + " failed\n";
    text += "orders waiting  " + std::to_string(s.ordersWaiting) + "\n";
    text += "orders failed   " + std::to_string(s.ordersFailed) + "\n";
    if (s.central.enabled) {
        const CentralFigures c = CentralFiguresOf(s.central);
        text += "central         " + std::to_string(c.waiting) + " waiting";
        if (c.oldestSeconds) text += ", the oldest for " + std::to_string(*c.oldestSeconds) + " s";
        text += ", last sent " + (s.central.lastSentMs ? MsAsLocal(*s.central.lastSentMs) : std::string("never")) + "\n";
        // An error is shown only while it is newer than the last send, or when nothing was ever
        // sent: an error at 5000 ms with a send at 9000 ms is over and left out. StatusJson
        // reports the last error regardless.
        if (s.central.lastError && (!s.central.lastSentMs || *s.central.lastErrorMs > *s.central.lastSentMs))
            text += "central error   " + MsAsLocal(*s.central.lastErrorMs) + " " + *s.central.lastError + "\n";
        if (s.central.retentionHeld > 0)
            text += "retention       holds back " + std::to_string(s.central.retentionHeld) +
                    " record(s) the central database does not have yet\n";
    }
    return text;
}

}  // namespace pbxhost
