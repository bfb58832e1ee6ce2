// Call records for billing as CSV (RFC 4180: CRLF, every text quoted).
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "common/host_time.h"
#include "shared/csv_text.h"
#include "station/export_words.h"
#include "store/call_records.h"
#include "store/reader.h"

namespace pbxhost {

using ExportFilter = CallFilter;

// A call belongs to the day it started; one whose start the exchange sent
// as an impossible date belongs to the day it was received.
// Columns: id, call_start, received_at, calling_extension, dialled_number,
// duration_seconds, pulses, cost, currency (cost empty when not priced).
bool ExportCalls(const std::string& database, const ExportFilter& filter, std::FILE* out, long& rows,
                 std::string& error);

// RFC 4180 for scripts; or for a spreadsheet of a decimal-comma locale:
// ';' between fields, a decimal comma, and a UTF-8 byte-order mark first.
enum class CsvForm { kRfc4180, kSpreadsheet };

// The pieces of the export, for other CSV of calls (the bill): the first
// line (with the mark in the spreadsheet's form, and its heads in words's
// language there), a call's line, the field separator, an amount.
std::string CsvHead(CsvForm form, const ExportWords& words = ExportWordsFor("en"));
std::string CsvLine(const CallRow& call, CsvForm form);
const char* CsvSeparator(CsvForm form);
std::string CsvAmount(int64_t micros, const std::string& currency, CsvForm form);

// Receives the CSV a piece at a time; false stops the export with an error.
using TextSink = std::function<bool(const std::string& text)>;
// The same from an open reader, to any sink (a file, a web response).
bool ExportCalls(Reader& reader, const ExportFilter& filter, const TextSink& sink, long& rows, std::string& error,
                 CsvForm form = CsvForm::kRfc4180, const ExportWords& words = ExportWordsFor("en"));

// Every text field the host writes: quoted, and safe from formulas in a spreadsheet.
inline std::string CsvText(const std::string& text) { return pbxcsv::CsvCellText(text); }

}  // namespace pbxhost
