/*
 * Opens a file for writing and limits its permissions through the descriptor, before any content
 * is written.
 */
#include "app/guest_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pbxhost {

std::FILE* OpenGuestFile(const std::string& path, std::string& error) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
    struct stat info {};
    // The mode given to open counts only for a new file; the mask cuts an old 0664 to 0640 and
    // leaves 0600 alone.
    if (fd < 0 || fstat(fd, &info) != 0 || (S_ISREG(info.st_mode) && fchmod(fd, info.st_mode & 0640) != 0)) {
        error = path + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return nullptr;
    }
    std::FILE* out = fdopen(fd, "wb");
    if (out == nullptr) {
        error = path + ": " + std::strerror(errno);
        close(fd);
    }
    return out;
}

}  // namespace pbxhost
