/*
 * Makes a workbook of the calls that pass the filter and sends it in pieces to a file or to
 * standard output. The workbook is finished before the output is opened, so a failed database read
 * does not touch the output file. Messages, the closing count of records among them, go to
 * standard error, since standard output may be carrying the workbook's bytes.
 */
#include "app/workbook_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/guest_file.h"
#include "station/workbook.h"
#include "store/reader.h"
#include "web/routes/desk_downloads.h"

namespace pbxhost {

int WriteWorkbookOutput(const char* command, const std::string& database, const ExportFilter& filter,
                        DeskLanguage language, const std::string& output) {
    // A workbook is bytes for a program: a terminal would only be garbled.
    if (output.empty() && isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "pbxlink-host %s: a workbook is not written to a terminal: give --output FILE\n", command);
        return 1;
    }
    std::string error;
    auto reader = Reader::Open(database, error);
    if (!reader) {
        std::fprintf(stderr, "pbxlink-host %s: %s: %s\n", command, database.c_str(), error.c_str());
        return 1;
    }
    WorkbookRequest request;
    request.filter = filter;
    // The request holds only the address, so the words must last until WriteCallsWorkbook has
    // returned.
    request.words = &DownloadWords(language);
    request.title = WorkbookTitle(language, filter);
    long rows = 0;
    const std::unique_ptr<WorkbookFile> file = WriteCallsWorkbook(*reader, request, rows, error);
    // The database is let go before sending, so that a slow reader of the pipe does not hold it
    // open.
    reader.reset();
    if (!file) {
        std::fprintf(stderr, "pbxlink-host %s: %s\n", command, error.c_str());
        return 1;
    }
    std::FILE* out = stdout;
    if (!output.empty()) {
        out = OpenGuestFile(output, error);
        if (out == nullptr) {
            std::fprintf(stderr, "pbxlink-host %s: %s\n", command, error.c_str());
            return 1;
        }
    }
    bool ok = file->SendTo(
        [out](const std::string& piece) { return std::fwrite(piece.data(), 1, piece.size(), out) == piece.size(); },
        error);
    // Done even when sending failed, so that the file is closed on both paths; buffered bytes may
    // fail only here.
    const bool closed = out == stdout ? std::fflush(out) == 0 : std::fclose(out) == 0;
    // errno is used only when sending went well; otherwise the message from SendTo is kept.
    if (ok && !closed) {
        error = std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        std::fprintf(stderr, "pbxlink-host %s: %s: %s\n", command, output.empty() ? "the output" : output.c_str(),
                     error.c_str());
        // A workbook cut short is removed from its path; what went to standard output cannot be
        // taken back.
        if (!output.empty()) unlink(output.c_str());
        return 1;
    }
    std::fprintf(stderr, "pbxlink-host %s: %ld call record(s) in the workbook\n", command, rows);
    return 0;
}

}  // namespace pbxhost
