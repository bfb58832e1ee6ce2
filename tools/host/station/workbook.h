// Calls as an Excel workbook, for the accountant: the export's columns with
// numbers dialled as text, times as dates, amounts as numbers at the
// currency's minor unit, the totals as formulas over their columns, ready
// to print. Written with libxlsxwriter in its constant-memory mode, so that
// a month of millions of calls takes no more memory than a day's; a build
// without it (PBXLINK_HOST_WORKBOOK=OFF) answers that it has none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "station/csv_export.h"
#include "station/export_words.h"
#include "store/reader.h"

namespace pbxhost {

// A finished workbook, open for reading; its file and the private
// directory it was made in are already removed, so nothing is left behind
// whatever happens to the reader.
class WorkbookFile {
public:
    explicit WorkbookFile(int fd, int64_t size) : fd_(fd), size_(size) {}
    ~WorkbookFile();
    WorkbookFile(const WorkbookFile&) = delete;
    WorkbookFile& operator=(const WorkbookFile&) = delete;

    int64_t size() const { return size_; }
    // Up to n bytes from offset into into: how many, 0 at the end, -1 on an error.
    long ReadAt(int64_t offset, char* into, size_t n) const;
    // The whole file, a piece at a time.
    bool SendTo(const TextSink& sink, std::string& error) const;

private:
    int fd_;
    int64_t size_;
};

struct WorkbookRequest {
    ExportFilter filter;
    const ExportWords* words = &ExportWordsFor("en");
    std::string title;                 // at the head of each printed page
    int64_t linesPerSheet = 1000000;   // a sheet holds 1,048,576 rows: the rest go on the next
};

// False in a build without the writer.
bool WorkbookWriterBuilt();

// The calls of the request's filter, in the order they started, then a
// total line (one per currency). rows: the calls written.
std::unique_ptr<WorkbookFile> WriteCallsWorkbook(Reader& reader, const WorkbookRequest& request, long& rows,
                                                 std::string& error);

}  // namespace pbxhost
