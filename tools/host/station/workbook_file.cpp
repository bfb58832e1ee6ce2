/*
 * Serves a finished workbook from its open descriptor: SendTo walks the file in 64 KiB pieces
 * through ReadAt, which names its offset on each read and so leaves the descriptor's own position
 * alone.
 */
#include "station/workbook.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pbxhost {

WorkbookFile::~WorkbookFile() {
    if (fd_ >= 0) close(fd_);
}

long WorkbookFile::ReadAt(int64_t offset, char* into, size_t n) const {
    for (;;) {
        const ssize_t got = pread(fd_, into, n, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR) return static_cast<long>(got);
    }
}

bool WorkbookFile::SendTo(const TextSink& sink, std::string& error) const {
    std::string piece(64 * 1024, '\0');
    for (int64_t offset = 0; offset < size_;) {
        const long got = ReadAt(offset, piece.data(), piece.size());
        // A read of 0 before size_ is reached means the file is shorter than when it was measured;
        // without this stop the loop would never advance.
        if (got <= 0) {
            error = std::string("the workbook could not be read back: ") + (got < 0 ? std::strerror(errno) : "cut short");
            return false;
        }
        if (!sink(piece.substr(0, static_cast<size_t>(got)))) {
            error = "the workbook could not be written";
            return false;
        }
        offset += got;
    }
    return true;
}

}  // namespace pbxhost
