#include "app/workbook_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "station/workbook.h"
#include "store/reader.h"
#include "web/desk_downloads.h"

namespace pbxhost {
namespace {

bool WriteAll(int fd, const std::string& piece) {
    for (size_t done = 0; done < piece.size();) {
        const ssize_t n = write(fd, piece.data() + done, piece.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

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
    request.words = &DownloadWords(language);
    request.title = WorkbookTitle(language, filter);
    long rows = 0;
    const std::unique_ptr<WorkbookFile> file = WriteCallsWorkbook(*reader, request, rows, error);
    reader.reset();
    if (!file) {
        std::fprintf(stderr, "pbxlink-host %s: %s\n", command, error.c_str());
        return 1;
    }
    int fd = STDOUT_FILENO;
    if (!output.empty()) {
        fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
        if (fd < 0 || fchmod(fd, 0640) != 0) {
            std::fprintf(stderr, "pbxlink-host %s: %s: %s\n", command, output.c_str(), std::strerror(errno));
            if (fd >= 0) close(fd);
            return 1;
        }
    }
    bool ok = file->SendTo([fd](const std::string& piece) { return WriteAll(fd, piece); }, error);
    if (fd != STDOUT_FILENO && close(fd) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        std::fprintf(stderr, "pbxlink-host %s: %s: %s\n", command, output.empty() ? "the output" : output.c_str(),
                     error.c_str());
        if (!output.empty()) unlink(output.c_str());
        return 1;
    }
    std::fprintf(stderr, "pbxlink-host %s: %ld call record(s) in the workbook\n", command, rows);
    return 0;
}

}  // namespace pbxhost
