#include "station/csv_export.h"

#include "common/money.h"
#include "shared/civil_date.h"

namespace pbxhost {
namespace {

std::string Text(const std::optional<std::string>& value) { return value ? CsvText(*value) : std::string(); }

std::string Line(const CallRow& call) {
    const auto& cost = call.costMicros;
    return std::to_string(call.id) + "," + Text(call.callStart) + "," + Text(call.receivedAt) + "," +
           CsvText(call.callingExtension) + "," + CsvText(call.dialledNumber) + "," +
           std::to_string(call.durationSeconds) + "," + std::to_string(call.pulses) + "," +
           (cost ? FormatMoney(*cost, call.currency.value_or("")) : "") + "," + (cost ? Text(call.currency) : "") + "\r\n";
}

}  // namespace

bool ExportCalls(Reader& reader, const ExportFilter& filter, const TextSink& sink, long& rows, std::string& error) {
    rows = 0;
    if ((filter.from && !IsIsoDate(*filter.from)) || (filter.to && !IsIsoDate(*filter.to))) {
        error = "dates are written YYYY-MM-DD";
        return false;
    }
    constexpr char kNotWritten[] = "the export could not be written";
    return reader.Read(
        [&](sqlite3*, std::string& why) {
            if (!sink("id,call_start,received_at,calling_extension,dialled_number,duration_seconds,pulses,cost,"
                      "currency\r\n")) {
                why = kNotWritten;
                return false;
            }
            return ReadCalls(reader, filter, CallOrder::kAsStarted, std::nullopt, 0,
                             [&](const CallRow& call, std::string& stop) {
                                 if (!sink(Line(call))) {
                                     stop = kNotWritten;
                                     return false;
                                 }
                                 ++rows;
                                 return true;
                             },
                             why);
        },
        error);
}

bool ExportCalls(const std::string& database, const ExportFilter& filter, std::FILE* out, long& rows,
                 std::string& error) {
    rows = 0;
    std::unique_ptr<Reader> reader = Reader::Open(database, error);
    if (!reader) {
        error = database + ": " + error;
        return false;
    }
    bool ok = ExportCalls(*reader, filter, [out](const std::string& text) { return std::fputs(text.c_str(), out) >= 0; },
                          rows, error);
    if (std::fflush(out) != 0 || std::ferror(out)) {
        if (ok) error = "the export could not be written";
        ok = false;
    }
    return ok;
}

}  // namespace pbxhost
