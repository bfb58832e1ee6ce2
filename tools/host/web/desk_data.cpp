#include "web/desk_data.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "common/host_time.h"
#include "store/sqlite_statement.h"
#include "web/desk_language.h"
#include "web/desk_page.h"

namespace pbxhost {

std::unique_ptr<DeskReader> DeskReader::Open(const std::string& database, std::string& error) {
    std::unique_ptr<Reader> reader = Reader::Open(database, error);
    if (!reader) {
        error = database + ": " + error;
        return nullptr;
    }
    return std::unique_ptr<DeskReader>(new DeskReader(std::move(reader)));
}

bool DeskReader::Calls(const ExportFilter& filter, int limit, int offset, CallsView& view, std::string& error) {
    view = CallsView{};
    std::vector<CallSums> sums;
    // One read transaction, so the list and its totals agree.
    const bool ok = reader_->Read(
        [&](sqlite3*, std::string& why) {
            return ReadCalls(*reader_, filter, CallOrder::kNewestFirst, int64_t{limit}, offset,
                             [&view](const CallRow& call, std::string&) {
                                 view.calls.push_back(call);
                                 return true;
                             },
                             why) &&
                   SumCallsByRoomAndHour(*reader_, filter, sums, view.perHour, why);
        },
        error);
    if (!ok) return false;
    // One group per room and currency (none for calls charged without a price).
    for (const CallSums& group : sums) {
        if (view.rooms.empty() || view.rooms.back().extension != group.extension) {
            view.rooms.emplace_back();
            view.rooms.back().extension = group.extension;
        }
        RoomTotal& r = view.rooms.back();
        r.calls += group.calls;
        r.seconds += group.seconds;
        r.pulses += group.pulses;
        view.total += group.calls;
        view.pulses += group.pulses;
        if (group.currency && group.costMicros) {
            const std::string& currency = *group.currency;
            r.cost.push_back(Money{currency, *group.costMicros});
            bool added = false;
            for (Money& m : view.cost)
                if (m.currency == currency) m.micros += *group.costMicros, added = true;
            if (!added) view.cost.push_back(Money{currency, *group.costMicros});
        }
    }
    return true;
}

bool DeskReader::LastReport(std::optional<std::string>& at, std::string& error) {
    return NewestReportStoredAt(*reader_, at, error);
}

bool DeskReader::WakeUps(int limit, std::vector<DeskWakeUp>& reports, std::string& error,
                         const std::optional<std::string>& extension) {
    return ReadWakeUpReports(*reader_, limit, extension, reports, error);
}

std::map<int64_t, WakeUpFate> WakeUpFates(const std::vector<OrderRow>& orders, const std::vector<DeskWakeUp>& reports) {
    std::vector<const OrderRow*> byId;
    for (const OrderRow& o : orders)
        if (o.state != "failed") byId.push_back(&o);
    std::sort(byId.begin(), byId.end(), [](const OrderRow* a, const OrderRow* b) { return a->id < b->id; });
    std::map<int64_t, WakeUpFate> fates;
    for (size_t i = 0; i < byId.size(); ++i) {
        const OrderRow& w = *byId[i];
        if (w.kind != "wake") continue;
        WakeUpFate& fate = fates[w.id];
        const std::string day = WakeUpDay(w.queuedAt, w.wakeUpTime);
        if (!day.empty()) fate.at = day + " " + w.wakeUpTime + ":00";
        for (size_t k = i + 1; k < byId.size(); ++k) {
            const OrderRow& later = *byId[k];
            if (!SameRoom(later.extension, w.extension) || later.wakeUpTime != w.wakeUpTime) continue;
            // A cancel takes back the wake-up that had not rung when it was queued.
            if (later.kind == "cancel" && (fate.at.empty() || later.queuedAt < fate.at)) fate.cancelledBy = later.state;
            if (later.kind == "wake" && WakeUpDay(later.queuedAt, later.wakeUpTime) == day) fate.replaced = true;
        }
        for (const DeskWakeUp& r : reports)
            if (!fate.at.empty() && SameRoom(r.extension, w.extension) && r.wakeUpAt &&
                fate.at.compare(0, 16, *r.wakeUpAt, 0, 16) == 0)
                fate.status = r.status;
    }
    return fates;
}

namespace {

// Runs sql with its text parameters, row by row; false with why.
bool EachRow(sqlite3* db, const char* sql, const std::vector<std::optional<std::string>>& texts,
             const std::function<void(Statement&)>& row, std::string& why) {
    Statement s(db, sql);
    if (!s.ok()) {
        why = sqlite3_errmsg(db);
        return false;
    }
    for (size_t i = 0; i < texts.size(); ++i) s.Bind(static_cast<int>(i + 1), texts[i]);
    int step;
    while ((step = s.Step()) == SQLITE_ROW) row(s);
    if (step == SQLITE_DONE) return true;
    why = sqlite3_errmsg(db);
    return false;
}

// "YYYY-MM-DD HH:MM:SS" so many hours on; the text as it is when it is not one.
std::string HoursLater(const std::string& at, int hours) {
    if (at.size() < 19 || !IsIsoDate(at.substr(0, 10))) return at;
    int hour = std::atoi(at.substr(11, 2).c_str()) + hours;
    int days = 0;
    while (hour < 0) hour += 24, --days;
    while (hour >= 24) hour -= 24, ++days;
    char text[4];
    std::snprintf(text, sizeof text, "%02d", hour);
    return AddDays(at.substr(0, 10), days) + " " + text + at.substr(13, 6);
}

}  // namespace

bool DeskReader::Tonight(const std::string& now, std::vector<TonightWakeUp>& list, std::string& error) {
    list.clear();
    const std::string first = HoursLater(now, -12), last = HoursLater(now, 24);
    // An order rings at most a day after it was queued, so two days of orders hold every one in the window.
    const std::string since = HoursLater(now, -36);
    std::vector<OrderRow> orders;
    std::vector<DeskWakeUp> reports;
    const bool read = reader_->Read(
        [&](sqlite3* db, std::string& why) {
            return EachRow(
                       db,
                       "SELECT id, kind, extension, wake_up_time, queued_at, state FROM commands"
                       " WHERE kind IN ('wake', 'cancel') AND state <> 'failed' AND queued_at >= ?1 ORDER BY id",
                       {since},
                       [&](Statement& s) {
                           OrderRow o;
                           o.id = s.Int(0);
                           o.kind = s.TextOr(1, "");
                           o.extension = s.TextOr(2, "");
                           o.wakeUpTime = s.TextOr(3, "");
                           o.queuedAt = s.TextOr(4, "");
                           o.state = s.TextOr(5, "");
                           orders.push_back(std::move(o));
                       },
                       why) &&
                   ReadWakeUpReportsBetween(*reader_, first, last, reports, why);
        },
        error);
    if (!read) return false;
    const std::map<int64_t, WakeUpFate> fates = WakeUpFates(orders, reports);
    for (const OrderRow& o : orders) {
        const auto fate = fates.find(o.id);
        if (fate == fates.end() || fate->second.replaced || fate->second.at < first || fate->second.at > last) continue;
        TonightWakeUp w;
        w.at = fate->second.at;
        w.extension = o.extension;
        w.time = o.wakeUpTime;
        w.orderId = o.id;
        w.state = o.state;
        w.fate = fate->second;
        list.push_back(std::move(w));
    }
    std::stable_sort(list.begin(), list.end(), [](const TonightWakeUp& a, const TonightWakeUp& b) { return a.at < b.at; });
    return true;
}

bool DeskReader::Log(const std::string& filter, int limit, std::vector<LogLine>& lines, std::string& error) {
    lines.clear();
    return reader_->Read(
        [&](sqlite3* db, std::string& why) {
            // instr, not LIKE: a clerk's % or _ is a character to find.
            Statement s(db,
                        "SELECT logged_at, source, text FROM log WHERE ?1 IS NULL OR instr(text, ?1) > 0"
                        " OR instr(source, ?1) > 0 ORDER BY id DESC LIMIT ?2");
            if (!s.ok()) {
                why = sqlite3_errmsg(db);
                return false;
            }
            s.Bind(1, filter.empty() ? std::nullopt : std::optional<std::string>(filter));
            s.Bind(2, int64_t{limit});
            int step;
            while ((step = s.Step()) == SQLITE_ROW) {
                LogLine line;
                line.loggedAt = s.Text(0);
                line.source = s.TextOr(1, "");
                line.text = s.TextOr(2, "");
                lines.push_back(std::move(line));
            }
            if (step == SQLITE_DONE) return true;
            why = sqlite3_errmsg(db);
            return false;
        },
        error);
}

}  // namespace pbxhost
