/*
 * Names the downloads, titles the workbooks and makes a workbook for a query. MakeDeskWorkbook
 * goes from the query to a period, has the file written on one of the desk's readers, and derives
 * title and name from the same filter.
 */
#include "web/routes/desk_downloads.h"

namespace pbxhost {
namespace {

// Works byte by byte, so a letter of two bytes in UTF-8 becomes two underscores. The name stands
// between quotes in a header, and neither a quote nor a line end gets past this.
std::string SafeFileName(std::string text) {
    for (char& c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) c = '_';
    return text;
}

}  // namespace

std::string DownloadName(const ExportFilter& filter, bool bill) {
    std::string name = bill ? "bill-" + filter.extension.value_or("") : std::string("calls");
    if (filter.from) name += "-" + *filter.from;
    // A single day is named once: "bill-101-2026-12-01", not the date twice.
    if (filter.to && filter.to != filter.from) name += "-" + *filter.to;
    return SafeFileName(name);
}

const ExportWords& DownloadWords(DeskLanguage language) { return ExportWordsFor(LanguageCode(language)); }

std::string WorkbookTitle(DeskLanguage language, const ExportFilter& filter) {
    const ExportWords& words = DownloadWords(language);
    std::string title = words.calls;
    if (filter.extension) title += std::string(", ") + words.room + " " + *filter.extension;
    if (filter.from && filter.to && *filter.from == *filter.to) return title + ", " + LocalDate(language, *filter.from);
    // The comma comes only if a day follows; without either day the title ends after the calls or
    // the room.
    if (filter.from || filter.to) title += ",";
    if (filter.from) title += std::string(" ") + words.from + " " + LocalDate(language, *filter.from);
    if (filter.to) title += std::string(" ") + words.to + " " + LocalDate(language, *filter.to);
    return title;
}

// The query is checked before the writer, so a bad period gives 400 even where workbooks cannot be
// made. file and name are ready for use only with 200. Here bill decides what the query must
// contain and how the file is named; the rows are written by the same call either way.
int MakeDeskWorkbook(DeskContext& desk, const QueryValue& query, DeskLanguage language, bool bill,
                     std::unique_ptr<WorkbookFile>& file, std::string& name, DeskSay& fault) {
    DeskPeriod period;
    if (!PeriodFromQuery(query, Today(), period, fault)) return 400;
    if (bill && (!period.filter.extension || !period.filter.from || !period.filter.to)) {
        fault = {&DeskMessages::billNeeds, {}};
        return 400;
    }
    if (!WorkbookWriterBuilt()) {
        fault = {&DeskMessages::noWorkbook, {}};
        return 501;
    }
    WorkbookRequest request;
    request.filter = period.filter;
    request.words = &DownloadWords(language);
    request.title = WorkbookTitle(language, period.filter);
    long rows = 0;
    std::string error;
    // On a read connection of the desk's own, so that a long month never holds up the host's commits.
    if (!desk.Read(
            [&](DeskReader& r, std::string& e) {
                file = WriteCallsWorkbook(r.reader(), request, rows, e);
                // Turns a missing file into a failed read, so that Read returns false and the
                // error reaches the 500.
                return file != nullptr;
            },
            error)) {
        fault = {&DeskMessages::workbookFailed, {error}};
        return 500;
    }
    // The ending is added after DownloadName, which would have turned its dot into an underscore.
    name = DownloadName(period.filter, bill) + ".xlsx";
    return 200;
}

}  // namespace pbxhost
