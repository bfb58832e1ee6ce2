/*
 * Streams stored calls as CSV text into a sink, piece by piece. The sink form of ExportCalls
 * checks the filter's dates, then sends the head and one line per call inside a single
 * Reader::Read. The path form opens the reader itself and supplies a sink that writes to a FILE.
 * Head and lines take the same CsvForm, which keeps their separators alike.
 */
#include "station/csv_export.h"

#include "station/money.h"
#include "shared/civil_date.h"

namespace pbxhost {
namespace {

std::string Text(const std::optional<std::string>& value) { return value ? CsvText(*value) : std::string(); }

}  // namespace

const char* CsvSeparator(CsvForm form) { return form == CsvForm::kSpreadsheet ? ";" : ","; }

std::string CsvAmount(int64_t micros, const std::string& currency, CsvForm form) {
    std::string text = FormatMoney(micros, currency);
    // FormatMoney groups no thousands, so the only point is the decimal one: 2275000 EUR gives
    // 2.28, then 2,28. The ';' between fields keeps that comma from splitting the amount.
    if (form == CsvForm::kSpreadsheet)
        for (char& c : text)
            if (c == '.') c = ',';
    return text;
}

std::string CsvLine(const CallRow& call, CsvForm form) {
    const auto& cost = call.costMicros;
    const std::string s = CsvSeparator(form);
    // An unpriced call leaves cost and currency both empty but keeps their separator, so the line
    // still has nine fields.
    return std::to_string(call.id) + s + Text(call.callStart) + s + Text(call.receivedAt) + s +
           CsvText(call.callingExtension) + s + CsvText(call.dialledNumber) + s +
           std::to_string(call.durationSeconds) + s + std::to_string(call.pulses) + s +
           (cost ? CsvAmount(*cost, call.currency.value_or(""), form) : "") + s + (cost ? Text(call.currency) : "") +
           "\r\n";
}

std::string CsvHead(CsvForm form, const ExportWords& words) {
    if (form == CsvForm::kRfc4180)
        return "id,call_start,received_at,calling_extension,dialled_number,duration_seconds,pulses,cost,currency\r\n";
    std::string head = "\xEF\xBB\xBF";
    // The mark is three bytes long, so a longer head already holds a column; the first column gets
    // no ';' before it.
    for (const char* column : words.columns) head += (head.size() > 3 ? ";" : "") + CsvText(column);
    return head + "\r\n";
}

bool ExportCalls(Reader& reader, const ExportFilter& filter, const TextSink& sink, long& rows, std::string& error,
                 CsvForm form, const ExportWords& words) {
    rows = 0;
    // Checked before the head goes out, so a bad date leaves the sink untouched.
    if ((filter.from && !IsIsoDate(*filter.from)) || (filter.to && !IsIsoDate(*filter.to))) {
        error = "dates are written YYYY-MM-DD";
        return false;
    }
    constexpr char kNotWritten[] = "the export could not be written";
    return reader.Read(
        [&](std::string& why) {
            if (!sink(CsvHead(form, words))) {
                why = kNotWritten;
                return false;
            }
            return ReadCalls(reader, filter, CallOrder::kAsStarted, std::nullopt, 0,
                             [&](const CallRow& call, std::string& stop) {
                                 if (!sink(CsvLine(call, form))) {
                                     stop = kNotWritten;
                                     return false;
                                 }
                                 // Counted after the sink took the line, so a stopped export
                                 // reports the calls accepted until then.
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
    // fputs may only fill the buffer, so a full disk can first show at the flush. An earlier error
    // keeps its own message.
    if (std::fflush(out) != 0 || std::ferror(out)) {
        if (ok) error = "the export could not be written";
        ok = false;
    }
    return ok;
}

}  // namespace pbxhost
