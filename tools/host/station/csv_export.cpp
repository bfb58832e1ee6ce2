#include "station/csv_export.h"

#include <sqlite3.h>

#include "common/money.h"
#include "shared/civil_date.h"
#include "store/sqlite_statement.h"

namespace pbxhost {

bool ExportCalls(Store& store, const ExportFilter& filter, const TextSink& sink, long& rows, std::string& error) {
    rows = 0;
    if ((filter.from && !IsIsoDate(*filter.from)) || (filter.to && !IsIsoDate(*filter.to))) {
        error = "dates are written YYYY-MM-DD";
        return false;
    }
    return store.WithDatabase(
        [&](sqlite3* db, std::string& why) {
            Statement select(db,
                "SELECT id, call_start, received_at, calling_extension, dialled_number, duration_seconds, pulses,"
                " cost_micros, currency FROM call_records"
                " WHERE (?1 IS NULL OR coalesce(call_start, received_at) >= ?1)"
                "   AND (?2 IS NULL OR coalesce(call_start, received_at) < date(?2, '+1 day'))"
                "   AND (?3 IS NULL OR calling_extension = ?3)"
                " ORDER BY coalesce(call_start, received_at), id");
            if (!select.ok()) {
                why = sqlite3_errmsg(db);
                return false;
            }
            select.Bind(1, filter.from).Bind(2, filter.to).Bind(3, filter.extension);
            if (!sink("id,call_start,received_at,calling_extension,dialled_number,duration_seconds,pulses,cost,"
                      "currency\r\n")) {
                why = "the export could not be written";
                return false;
            }
            int step;
            while ((step = select.Step()) == SQLITE_ROW) {
                auto text = [&](int column) {
                    const auto value = select.Text(column);
                    return value ? CsvText(*value) : std::string();
                };
                const auto cost = select.IntOrNull(7);
                const std::string line = std::to_string(select.Int(0)) + "," + text(1) + "," + text(2) + "," +
                                         text(3) + "," + text(4) + "," + std::to_string(select.Int(5)) + "," +
                                         std::to_string(select.Int(6)) + "," + (cost ? FormatAmount(*cost) : "") +
                                         "," + (cost ? text(8) : "") + "\r\n";
                if (!sink(line)) {
                    select.Reset();
                    why = "the export could not be written";
                    return false;
                }
                ++rows;
            }
            if (step != SQLITE_DONE) {
                why = sqlite3_errmsg(db);
                return false;
            }
            return true;
        },
        error);
}

bool ExportCalls(const std::string& database, const ExportFilter& filter, std::FILE* out, long& rows,
                 std::string& error) {
    rows = 0;
    std::unique_ptr<Store> store = Store::Open(database, error, StoreAccess::kExisting);
    if (!store) {
        error = database + ": " + error;
        return false;
    }
    bool ok = ExportCalls(*store, filter, [out](const std::string& text) { return std::fputs(text.c_str(), out) >= 0; },
                          rows, error);
    if (std::fflush(out) != 0 || std::ferror(out)) {
        if (ok) error = "the export could not be written";
        ok = false;
    }
    return ok;
}

}  // namespace pbxhost
