// The words a person reads in a download of calls (the spreadsheet's CSV,
// the workbook): the columns' heads, the total, the page. The RFC 4180 CSV
// keeps its own fixed heads, which scripts read.
#pragma once

#include <array>
#include <string>

namespace pbxhost {

struct ExportWords {
    // The export's columns, in its order: id, start, received, extension,
    // number, duration, pulses, cost, currency.
    std::array<const char*, 9> columns;
    const char* total;     // the total line
    const char* calls;     // the workbook's title and sheet
    const char* room;      // "room 101" in a bill's title
    const char* from;      // "from DAY to DAY"
    const char* to;
    const char* page;      // the printed page's number: &P of &N
    const char* dateTime;  // a spreadsheet's format of a time
};

// "hr" gives Croatian; any other code English.
const ExportWords& ExportWordsFor(const std::string& language);

}  // namespace pbxhost
