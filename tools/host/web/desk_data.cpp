/*
 * Puts the store's queries together into what the desk's pages show. Calls folds sums into rooms
 * and currencies after its transaction has ended. Tonight reads orders and reports in one
 * transaction and lets WakeUpFates work out what became of each wake-up, then keeps those that
 * ring within its window. That judgement needs no database, so it can be made on any orders and
 * reports already read.
 */
#include "web/desk_data.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/host_time.h"
#include "store/order_rows.h"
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
        [&](std::string& why) {
            // Paging applies to the list alone; the sums run over the whole filter, and are
            // skipped when the list fails.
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
        // A new room starts when the extension changes, which relies on the groups of one room
        // standing together. Otherwise a room would appear twice.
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
        // Calls without a price still count in the totals above but bring no money.
        if (group.currency && group.costMicros) {
            const std::string& currency = *group.currency;
            r.cost.push_back(Money{currency, *group.costMicros});
            bool added = false;
            // The rooms share currencies, so 3000000 micros in EUR from one room and 2000000 from
            // the next become one entry of 5000000.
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
    // These point into orders, which saves copying the rows; they are used only within this call.
    std::vector<const OrderRow*> byId;
    // A failed order gets no fate, and neither cancels nor replaces another.
    for (const OrderRow& o : orders)
        if (o.state != "failed") byId.push_back(&o);
    // Sorted by id, the orders after position i are the later ones, which the inner loop relies
    // on.
    std::sort(byId.begin(), byId.end(), [](const OrderRow* a, const OrderRow* b) { return a->id < b->id; });
    std::map<int64_t, WakeUpFate> fates;
    for (size_t i = 0; i < byId.size(); ++i) {
        const OrderRow& w = *byId[i];
        if (w.kind != "wake") continue;
        // Looking the id up creates its entry, so a wake order with nothing against it still has a
        // fate, one that is Open.
        WakeUpFate& fate = fates[w.id];
        const std::string day = WakeUpDay(w.queuedAt, w.wakeUpTime);
        // When the day cannot be told, at stays empty and no report can match.
        if (!day.empty()) fate.at = day + " " + w.wakeUpTime + ":00";
        for (size_t k = i + 1; k < byId.size(); ++k) {
            const OrderRow& later = *byId[k];
            // Only orders for the same room and time matter. A 07:00 wake-up queued at 22:00 is
            // taken back by a cancel queued at 23:00, but not by one queued at 08:00 the next
            // morning, when it has already rung.
            if (!SameRoom(later.extension, w.extension) || later.wakeUpTime != w.wakeUpTime) continue;
            // A cancel takes back the wake-up that had not rung when it was queued.
            if (later.kind == "cancel" && (fate.at.empty() || later.queuedAt < fate.at)) fate.cancelledBy = later.state;
            // The day must match as well: 07:00 ordered again the next evening is another wake-up
            // and leaves this one alone.
            if (later.kind == "wake" && WakeUpDay(later.queuedAt, later.wakeUpTime) == day) fate.replaced = true;
        }
        // Matched to the minute, without seconds. A later match overwrites an earlier one, so the
        // order of reports decides which status stays.
        for (const DeskWakeUp& r : reports)
            if (!fate.at.empty() && SameRoom(r.extension, w.extension) && r.wakeUpAt &&
                fate.at.compare(0, 16, *r.wakeUpAt, 0, 16) == 0)
                fate.status = r.status;
    }
    return fates;
}

namespace {

// "YYYY-MM-DD HH:MM:SS" so many hours on; the text as it is when it is not one.
std::string HoursLater(const std::string& at, int hours) {
    if (at.size() < 19 || !IsIsoDate(at.substr(0, 10))) return at;
    // For 20:15:00 and 24 the hour is 44, which becomes 20 with days 1: the same time on the next
    // day. Minutes and seconds are copied as they are.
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
    // Both reads share one transaction, so a report stored in between cannot appear without its
    // order.
    const bool read = reader_->Read(
        [&](std::string& why) {
            return ReadWakeUpOrdersSince(*reader_, since, orders, why) &&
                   ReadWakeUpReportsBetween(
                       *reader_, first, last, [&reports](const StoredWakeUp& report) { reports.push_back(report); }, why);
        },
        error);
    if (!read) return false;
    const std::map<int64_t, WakeUpFate> fates = WakeUpFates(orders, reports);
    for (const OrderRow& o : orders) {
        const auto fate = fates.find(o.id);
        // Cancels have no fate of their own and end here, as do replaced wake-ups, whose later
        // order stands for them. An empty at sorts before a dated first, so unknown moments drop
        // out too.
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
    LogQuery query;
    // Left unset for an empty filter, so the query does not narrow the lines by text.
    if (!filter.empty()) query.holding = filter;
    query.newestFirst = true;
    query.limit = limit;
    return ReadLogLines(*reader_, query, [&lines](const LogLine& line) { lines.push_back(line); }, error);
}

}  // namespace pbxhost
