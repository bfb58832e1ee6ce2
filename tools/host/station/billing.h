// A room's calls between two days with their cost, for the bill.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/call_records.h"
#include "station/csv_export.h"
#include "store/reader.h"

namespace pbxhost {

struct BillTotal {
    std::string currency;
    int64_t costMicros = 0;
};

struct Bill {
    std::string extension;
    std::string from, to;           // "YYYY-MM-DD", both days included
    std::vector<CallRow> calls;     // in the order they started
    int64_t pulses = 0;
    int64_t durationSeconds = 0;
    std::vector<BillTotal> totals;  // one per currency, by its code
    int64_t callsWithoutCost = 0;
};

// A call belongs to the day it started (to the day it was received when
// its start is unknown), as in the export.
bool ReadBill(Reader& reader, const std::string& extension, const std::string& from, const std::string& to, Bill& bill,
              std::string& error);

// Aligned columns and the total, for a person.
std::string BillText(const Bill& bill);
// The export's CSV, in either of its forms: the calls, then a total line
// per currency (its word in words's language in the spreadsheet's form).
std::string BillCsv(const Bill& bill, CsvForm form = CsvForm::kRfc4180, const ExportWords& words = ExportWordsFor("en"));

}  // namespace pbxhost
