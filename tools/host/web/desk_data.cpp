#include "web/desk_data.h"

#include "store/sqlite_statement.h"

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
                   SumCallsByRoom(*reader_, filter, sums, why) &&
                   CountCallsByHour(*reader_, filter, view.perHour, why);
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

bool DeskReader::WakeUps(int limit, std::vector<DeskWakeUp>& reports, std::string& error) {
    reports.clear();
    return reader_->Read(
        [&](sqlite3* db, std::string& why) {
            Statement s(db,
                        "SELECT id, received_at, code, extension, wake_up_at, status FROM wake_up_reports"
                        " ORDER BY id DESC LIMIT ?1");
            if (!s.ok()) {
                why = sqlite3_errmsg(db);
                return false;
            }
            s.Bind(1, int64_t{limit});
            int step;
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

}  // namespace pbxhost
