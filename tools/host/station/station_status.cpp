#include "station/station_status.h"

#include <cstdio>
#include <map>

#include "common/host_time.h"
#include "common/money.h"
#include "store/sqlite_statement.h"

namespace pbxhost {
namespace {

// today binds ?1 where the query has it.
bool One(sqlite3* db, const char* sql, const std::string& today, int64_t& value, std::string& why) {
    Statement select(db, sql);
    if (!select.ok()) {
        why = sqlite3_errmsg(db);
        return false;
    }
    select.Bind(1, today);
    if (select.Step() != SQLITE_ROW) {
        why = sqlite3_errmsg(db);
        return false;
    }
    value = select.Int(0);
    select.Reset();
    return true;
}

}  // namespace

bool ReadStatus(Store& store, StationStatus& status, std::string& error) {
    StationStatus result;
    result.today = IsoNow().substr(0, 10);
    const bool ok = store.WithDatabase(
        [&](sqlite3* db, std::string& why) {
            {
                Statement row(db,
                    "SELECT driver_running, link, link_since, link_detail, host_pid, started_at, updated_at"
                    " FROM station_state WHERE id = 1");
                if (!row.ok()) {
                    why = sqlite3_errmsg(db);
                    return false;
                }
                const int step = row.Step();
                if (step == SQLITE_ROW) {
                    result.driverRunning = row.Int(0) != 0;
                    result.link = row.TextOr(1, "stopped");
                    result.linkSince = row.TextOr(2, "");
                    result.linkDetail = row.TextOr(3, "");
                    result.hostPid = row.Int(4);
                    result.startedAt = row.TextOr(5, "");
                    result.updatedAt = row.TextOr(6, "");
                    result.hostRunning = result.link != "stopped";
                    row.Reset();
                } else if (step != SQLITE_DONE) {
                    why = sqlite3_errmsg(db);
                    return false;
                }
            }
            {
                Statement last(db,
                    "SELECT max(at) FROM (SELECT max(stored_at) AS at FROM call_records"
                    " UNION ALL SELECT max(stored_at) FROM wake_up_reports)");
                if (!last.ok() || last.Step() != SQLITE_ROW) {
                    why = sqlite3_errmsg(db);
                    return false;
                }
                result.lastReportAt = last.Text(0);
                last.Reset();
            }
            {
                Statement calls(db,
                    "SELECT currency, count(*), sum(pulses), sum(cost_micros) FROM call_records"
                    " WHERE stored_at >= ?1 GROUP BY currency ORDER BY currency");
                if (!calls.ok()) {
                    why = sqlite3_errmsg(db);
                    return false;
                }
                calls.Bind(1, result.today);
                int step;
                while ((step = calls.Step()) == SQLITE_ROW) {
                    result.callsToday += calls.Int(1);
                    result.pulsesToday += calls.Int(2);
                    const auto cost = calls.IntOrNull(3);
                    const auto currency = calls.Text(0);
                    if (cost && currency) result.costToday.push_back({*currency, *cost});
                }
                if (step != SQLITE_DONE) {
                    why = sqlite3_errmsg(db);
                    return false;
                }
            }
            return One(db, "SELECT count(*) FROM wake_up_reports WHERE stored_at >= ?1", result.today,
                       result.wakeUpsToday, why) &&
                   One(db, "SELECT count(*) FROM commands WHERE state = 'done' AND finished_at >= ?1", result.today,
                       result.ordersDoneToday, why) &&
                   One(db, "SELECT count(*) FROM commands WHERE state = 'failed' AND finished_at >= ?1", result.today,
                       result.ordersFailedToday, why) &&
                   One(db, "SELECT count(*) FROM commands WHERE state IN ('queued', 'sending')",
                       result.today, result.ordersWaiting, why) &&
                   One(db, "SELECT count(*) FROM commands WHERE state = 'failed'", result.today,
                       result.ordersFailed, why);
        },
        error);
    if (ok) status = std::move(result);
    return ok;
}

void ApplyLive(StationStatus& status, const LiveSnapshot& live) {
    status.hostRunning = live.link != LinkCondition::kStopped;
    status.driverRunning = live.driverRunning;
    status.link = LinkConditionName(live.link);
    status.linkSince = live.linkSince;
    status.linkDetail = live.linkDetail;
    status.startedAt = live.startedAt;
}

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string StatusJson(const StationStatus& s) {
    auto text = [](const std::string& value) { return value.empty() ? std::string("null") : JsonText(value); };
    std::string cost = "[";
    for (size_t i = 0; i < s.costToday.size(); ++i) {
        cost += std::string(i ? "," : "") + "{\"currency\":" + JsonText(s.costToday[i].currency) +
                ",\"amount\":" + JsonText(FormatAmount(s.costToday[i].costMicros)) + "}";
    }
    cost += "]";
    return std::string("{") + "\"host_running\":" + (s.hostRunning ? "true" : "false") +
           ",\"driver_running\":" + (s.driverRunning ? "true" : "false") + ",\"link\":" + JsonText(s.link) +
           ",\"link_since\":" + text(s.linkSince) + ",\"link_detail\":" + JsonText(s.linkDetail) +
           ",\"host_pid\":" + (s.hostPid > 0 ? std::to_string(s.hostPid) : "null") +
           ",\"started_at\":" + text(s.startedAt) + ",\"updated_at\":" + text(s.updatedAt) +
           ",\"last_report_at\":" + (s.lastReportAt ? JsonText(*s.lastReportAt) : "null") +
           ",\"today\":" + JsonText(s.today) + ",\"calls_today\":" + std::to_string(s.callsToday) +
           ",\"pulses_today\":" + std::to_string(s.pulsesToday) + ",\"cost_today\":" + cost +
           ",\"wake_up_reports_today\":" + std::to_string(s.wakeUpsToday) +
           ",\"orders_done_today\":" + std::to_string(s.ordersDoneToday) +
           ",\"orders_failed_today\":" + std::to_string(s.ordersFailedToday) +
           ",\"orders_waiting\":" + std::to_string(s.ordersWaiting) +
           ",\"orders_failed\":" + std::to_string(s.ordersFailed) + "}\n";
}

std::string StatusText(const StationStatus& s) {
    std::string link = s.link;
    if (!s.linkSince.empty()) link += " since " + s.linkSince;
    if (!s.linkDetail.empty()) link += " (" + s.linkDetail + ")";
    std::string text;
    text += "host            " + std::string(s.hostRunning ? "running" : "not running") +
            (s.hostRunning && s.hostPid > 0 ? " (pid " + std::to_string(s.hostPid) + ", since " + s.startedAt + ")" : "") +
            "\n";
    std::string notDriven = "not driven";
    if (s.link == "stopped" && !s.linkSince.empty()) notDriven += " (the host stopped at " + s.linkSince + ")";
    else if (s.link != "stopped") notDriven += " (the host ended without stopping; it last knew: " + link + ")";
    text += "link            " + (s.hostRunning ? link : notDriven) + "\n";
    text += "last report     " + (s.lastReportAt ? *s.lastReportAt : std::string("none")) + "\n";
    text += "today           " + s.today + ": " + std::to_string(s.callsToday) + " call(s), " +
            std::to_string(s.pulsesToday) + " pulse(s)";
    for (const auto& total : s.costToday) text += ", " + FormatAmount(total.costMicros) + " " + total.currency;
    text += ", " + std::to_string(s.wakeUpsToday) + " wake-up report(s), " + std::to_string(s.ordersDoneToday) +
            " order(s) done, " + std::to_string(s.ordersFailedToday) + " failed\n";
    text += "orders waiting  " + std::to_string(s.ordersWaiting) + "\n";
    text += "orders failed   " + std::to_string(s.ordersFailed) + "\n";
    return text;
}

}  // namespace pbxhost
