/*
 * Answers /metrics with the station's condition and counts as Prometheus text. The route takes the
 * live snapshot, reads the status and the counts from the database, gathers them in one
 * StationMetrics and passes it to MetricsText, which only formats. Within the text a Family header
 * comes before the Sample lines of the same metric. When the database cannot be read the answer is
 * a 500 without any metrics.
 */
#include "web/desk_metrics.h"

#include <cstdio>
#include <ctime>

#include "station/station_status.h"
#include "store/call_records.h"
#include "store/order_rows.h"
#include "store/wake_up_rows.h"

namespace pbxhost {
namespace {

// These must equal the names LinkConditionName returns. A condition whose name is not listed would
// show 0 in every sample.
const char* const kStates[] = {"starting", "answering", "silent", "reconnecting", "stopped"};

// The help text is written unescaped, so it must hold no line break or backslash.
void Family(std::string& text, const char* name, const char* type, const char* help) {
    text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

// The name may already carry its labels, since the caller builds the part in braces.
void Sample(std::string& text, const std::string& name, int64_t value) {
    text += name + " " + std::to_string(value) + "\n";
}

// A stored local time as seconds since the epoch; in the hour that comes
// twice in autumn it may be an hour out.
std::optional<time_t> LocalSeconds(const std::string& text) {
    struct tm at {};
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &at.tm_year, &at.tm_mon, &at.tm_mday, &at.tm_hour,
                    &at.tm_min, &at.tm_sec) != 6)
        return std::nullopt;
    // A struct tm counts years from 1900 and months from 0. The -1 leaves it to mktime to work out
    // whether summer time applied.
    at.tm_year -= 1900;
    at.tm_mon -= 1;
    at.tm_isdst = -1;
    const time_t seconds = mktime(&at);
    if (seconds == static_cast<time_t>(-1)) return std::nullopt;
    return seconds;
}

// The counts share one Read call, and && stops at the first that fails. By then m may be partly
// filled, so it must not be used after false.
bool ReadCounts(Reader& reader, StationMetrics& m, std::string& error) {
    return reader.Read(
        [&](std::string& why) {
            return CountCallRecords(reader, m.callRecords, why) &&
                   CountWakeUpReports(reader, std::nullopt, m.wakeUpReports, why) &&
                   CountOrdersByState(reader, m.ordersByState, why);
        },
        error);
}

}  // namespace

std::string MetricsText(const StationMetrics& m) {
    std::string text;
    Family(text, "pbxlink_link_state", "gauge", "The link's condition: 1 for the one it is in.");
    // Each listed state gets a sample, so a condition that has ended drops to 0 instead of
    // vanishing from the output.
    for (const char* state : kStates)
        Sample(text, std::string("pbxlink_link_state{state=\"") + state + "\"}",
               LinkConditionName(m.live.link) == std::string(state) ? 1 : 0);
    Family(text, "pbxlink_driver_running", "gauge", "1 while the driver runs, 0 while it waits to start again.");
    Sample(text, "pbxlink_driver_running", m.live.driverRunning ? 1 : 0);
    // Without a report the metric is left out, as an age of 0 would look like a report that has
    // just come in.
    if (m.secondsSinceLastReport) {
        Family(text, "pbxlink_last_report_age_seconds", "gauge",
               "Seconds since the newest call record or wake-up report was stored.");
        Sample(text, "pbxlink_last_report_age_seconds", *m.secondsSinceLastReport);
    }
    Family(text, "pbxlink_call_records_stored_total", "counter", "Call records in the database.");
    Sample(text, "pbxlink_call_records_stored_total", m.callRecords);
    Family(text, "pbxlink_wake_up_reports_stored_total", "counter", "Wake-up reports in the database.");
    Sample(text, "pbxlink_wake_up_reports_stored_total", m.wakeUpReports);
    Family(text, "pbxlink_orders", "gauge", "Orders in the queue by state.");
    for (const auto& [state, count] : m.ordersByState) Sample(text, "pbxlink_orders{state=\"" + state + "\"}", count);
    Family(text, "pbxlink_reconnects_total", "counter", "TCP connections made after the first.");
    // The first connection is no reconnect: 0 or 1 made gives 0, and 4 made gives 3.
    Sample(text, "pbxlink_reconnects_total", m.live.connectionsMade > 1 ? m.live.connectionsMade - 1 : 0);
    Family(text, "pbxlink_store_errors_total", "counter", "Writes the database refused in this run.");
    Sample(text, "pbxlink_store_errors_total", m.storeErrors);
    Family(text, "pbxlink_driver_runs_total", "counter", "Runs of the driver started in this run of the host.");
    Sample(text, "pbxlink_driver_runs_total", m.live.driverRuns);
    text += CentralMetricsText(m.central);
    return text;
}

void AddMetricsRoute(httplib::Server& server, DeskContext& desk) {
    // The handler holds a reference to desk, so desk must live as long as the server can call it.
    server.Get("/metrics", [&desk](const httplib::Request&, httplib::Response& res) {
        StationMetrics m;
        m.live = desk.live.Snapshot();
        m.storeErrors = desk.live.storeErrors();
        StationStatus status;
        std::string error;
        // The counts are read only when the status could be, and both run within one desk.Read.
        const bool ok = desk.Read(
            [&](DeskReader& r, std::string& e) { return ReadStatus(r.reader(), status, e) && ReadCounts(r.reader(), m, e); },
            error);
        m.central = status.central;
        if (!ok) {
            Plain(res, 500, "the database cannot be read: " + error);
            return;
        }
        if (status.lastReportAt) {
            // A stored time that cannot be parsed only leaves the age out; the other metrics are
            // still served.
            if (const auto at = LocalSeconds(*status.lastReportAt)) {
                const int64_t age = static_cast<int64_t>(time(nullptr) - *at);
                // The repeated autumn hour or a clock set back can put the report in the future,
                // and the age is then held at 0.
                m.secondsSinceLastReport = age > 0 ? age : 0;
            }
        }
        res.set_content(MetricsText(m), "text/plain; version=0.0.4; charset=utf-8");
    });
}

}  // namespace pbxhost
