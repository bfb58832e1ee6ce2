/*
 * Keeps an exclusive flock for as long as a StationLock holds its descriptor open, and lets other
 * commands probe for it.
 */
#include "store/station_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pbxhost {

std::unique_ptr<StationLock> StationLock::Take(const std::string& database, std::string& error) {
    // O_CLOEXEC keeps a program started by the host from inheriting the descriptor, and with it
    // the lock.
    const int fd = open(database.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) {
        error = database + ": " + std::strerror(errno);
        return nullptr;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? "another pbxlink-host is running on " + database
                                     : database + ": " + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<StationLock>(new StationLock(fd));
}

StationLock::~StationLock() { close(fd_); }

bool HostHoldsDatabase(const std::string& database) {
    const int fd = open(database.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Only a refusal with EWOULDBLOCK counts as held. A shared lock that is granted goes again
    // with the close.
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

}  // namespace pbxhost
