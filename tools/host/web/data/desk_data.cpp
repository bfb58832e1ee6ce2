/*
 * Reads calls, wake-up reports, wake-ups to come and log lines for the front desk through the one
 * Reader that a DeskReader owns. The methods that run their own SQL do so inside a reader_->Read
 * callback, which returns false and a reason when a statement cannot be prepared or stepped to its
 * end. Calls then folds per-room sums into rooms and currencies in memory. Tonight replays the
 * stored orders in id order, so that cancels and repeats act on what came before them, and lays
 * the exchange's reports over what is left.
 */
#include "web/data/desk_data.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "common/host_time.h"
#include "store/sqlite_statement.h"
#include "web/texts/desk_language.h"

namespace pbxhost {

std::unique_ptr<DeskReader> DeskReader::Open(const std::string& database, std::string& error) {
    std::unique_ptr<Reader> reader = Reader::Open(database, error);
    if (!reader) {
        // The database path goes in front of the reader's own reason, so the message tells which
        // file could not be opened.
        error = database + ": " + error;
        return nullptr;
    }
    return std::unique_ptr<DeskReader>(new DeskReader(std::move(reader)));
}

// The limit and offset cut only the list of calls. The sums take the filter alone, so total may be
// larger than the number of calls returned.
bool DeskReader::Calls(const ExportFilter& filter, int limit, int offset, CallsView& view, std::string& error) {
    view = CallsView{};
    std::vector<CallSums> sums;
    // One read transaction, so the list and its totals agree.
    const bool ok = reader_->Read(
        [&](sqlite3*, std::string& why) {
            // The && skips the sums when the list fails, so why keeps the reason of the query that
            // went wrong.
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
        // Only the last room is compared, so the groups of one extension must come next to each
        // other. Groups 101 EUR, 101 USD, 102 EUR give two rooms, the first with two sums of
        // money.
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
        // A group without a price has already been counted in calls, seconds and pulses; it just
        // adds no money.
        if (group.currency && group.costMicros) {
            const std::string& currency = *group.currency;
            // A room meets a currency once, so it needs no search. Over the whole period the same
            // currency comes back with other rooms, hence the search through view.cost below.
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
    reports.clear();
    return reader_->Read(
        [&](sqlite3* db, std::string& why) {
            // A null ?2 switches the extension test off, so one statement serves both a single
            // room and the whole house. The highest ids come first, so the limit keeps the newest.
            Statement s(db,
                        "SELECT id, received_at, code, extension, wake_up_at, status FROM wake_up_reports"
                        " WHERE ?2 IS NULL OR extension = ?2 ORDER BY id DESC LIMIT ?1");
            if (!s.ok()) {
                why = sqlite3_errmsg(db);
                return false;
            }
            s.Bind(1, int64_t{limit});
            s.Bind(2, extension);
            int step;
            // The loop ends on the last row and on an error alike; the step value kept after it
            // tells the two apart.
            while ((step = s.Step()) == SQLITE_ROW) {
                DeskWakeUp w;
                w.id = s.Int(0);
                w.receivedAt = s.Text(1);
                w.code = s.TextOr(2, "");
                w.extension = s.TextOr(3, "");
                w.wakeUpAt = s.Text(4);
                w.status = s.TextOr(5, "");
                reports.push_back(std::move(w));
            }
            if (step == SQLITE_DONE) return true;
            why = sqlite3_errmsg(db);
            return false;
        },
        error);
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
    // SQLite numbers its parameters from 1, so texts[0] goes to ?1.
    for (size_t i = 0; i < texts.size(); ++i) s.Bind(static_cast<int>(i + 1), texts[i]);
    int step;
    while ((step = s.Step()) == SQLITE_ROW) row(s);
    // When a later step fails, the rows before it have already gone to the callback, so a caller
    // must not take them for the whole result.
    if (step == SQLITE_DONE) return true;
    why = sqlite3_errmsg(db);
    return false;
}

// "YYYY-MM-DD HH:MM:SS" so many hours on; the text as it is when it is not one.
std::string HoursLater(const std::string& at, int hours) {
    // Nineteen characters make sure that the substr calls for the hour at 11 and for ":MM:SS" at
    // 13 stay within the text.
    if (at.size() < 19 || !IsIsoDate(at.substr(0, 10))) return at;
    // For 05:30:00 and -12 the hour is -7; the first loop makes it 17 and days -1, which gives
    // 17:30:00 on the day before.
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
    // With now at 20:00 the window runs from 08:00 today to 20:00 tomorrow, and since is 08:00
    // yesterday. These fixed-width texts, year first, sort as times, so plain text comparison is
    // enough here and in SQL.
    const std::string first = HoursLater(now, -12), last = HoursLater(now, 24);
    // An order rings at most a day after it was queued, so two days of orders hold every one in the window.
    const std::string since = HoursLater(now, -36);
    // The sort behind the && runs only after a successful read. Being stable, it keeps wake-ups of
    // the same minute in the order they were queued.
    return reader_->Read(
        [&](sqlite3* db, std::string& why) {
            // Holds the wake-ups still standing as the replay goes on. The window is applied after
            // the replay, once cancels and repeats have had their effect.
            std::vector<TonightWakeUp> set;
            const bool ordersRead = EachRow(
                db,
                "SELECT id, kind, extension, wake_up_time, queued_at FROM commands"
                " WHERE kind IN ('wake', 'cancel') AND state <> 'failed' AND queued_at >= ?1 ORDER BY id",
                {since},
                [&](Statement& s) {
                    const std::string kind = s.TextOr(1, ""), extension = s.TextOr(2, ""), time = s.TextOr(3, "");
                    if (kind == "cancel") {
                        // A cancel takes back the wake-ups of that room and time ordered before it.
                        for (auto it = set.begin(); it != set.end();)
                            it = it->extension == extension && it->time == time ? set.erase(it) : it + 1;
                        return;
                    }
                    const std::string day = WakeUpDay(s.TextOr(4, ""), time);
                    // Without a day the ringing moment cannot be worked out, so the order is left
                    // out.
                    if (day.empty()) return;
                    TonightWakeUp w;
                    w.at = day + " " + time + ":00";
                    w.extension = extension;
                    w.time = time;
                    w.orderId = s.Int(0);
                    // The full moment is compared, not just the time: 07:00 today and 07:00
                    // tomorrow for one room are two wake-ups. The iterator continues from what
                    // erase returns, because erase makes the old one invalid.
                    for (auto it = set.begin(); it != set.end();)  // ordered again: one wake-up
                        it = it->extension == extension && it->at == w.at ? set.erase(it) : it + 1;
                    set.push_back(std::move(w));
                },
                why);
            if (!ordersRead) return false;
            for (TonightWakeUp& w : set)
                if (w.at >= first && w.at <= last) list.push_back(std::move(w));
            // With no wake-up to mark, the reports need not be read.
            if (list.empty()) return true;
            return EachRow(
                db,
                "SELECT extension, wake_up_at, status FROM wake_up_reports WHERE wake_up_at >= ?1 AND wake_up_at <= ?2"
                " ORDER BY id",
                {first, last},
                [&](Statement& s) {
                    const std::string extension = s.TextOr(0, ""), at = s.TextOr(1, "");
                    // Sixteen characters cover "YYYY-MM-DD HH:MM", so seconds do not matter.
                    // Reports come by rising id, so the newest one for a wake-up sets its status.
                    for (TonightWakeUp& w : list)
                        if (w.extension == extension && w.at.compare(0, 16, at, 0, 16) == 0) w.status = s.TextOr(2, "");
                },
                why);
        },
        error) && (std::stable_sort(list.begin(), list.end(),
                                    [](const TonightWakeUp& a, const TonightWakeUp& b) { return a.at < b.at; }),
                   true);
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
            // An empty filter is bound as null, which lets every line through in the statement
            // above.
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

std::string WakeUpDay(const std::string& queuedAt, const std::string& time) {
    // An empty result means the day cannot be told; Tonight skips such orders.
    if (queuedAt.size() < 16 || time.size() != 5 || !IsIsoDate(queuedAt.substr(0, 10))) return "";
    const std::string day = queuedAt.substr(0, 10);
    // Both are "HH:MM", so text order is time order. Queued at 22:15, a 07:00 call rings the next
    // day; queued at 06:30, or at 07:00 itself, it rings the same day.
    return time >= queuedAt.substr(11, 5) ? day : NextDay(day);
}

}  // namespace pbxhost
