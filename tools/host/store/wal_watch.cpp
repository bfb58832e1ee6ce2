/*
 * Compares two stats of a database's -wal file: Mark keeps one with its time, and Unchanged takes
 * a fresh one and holds it against that. Before the first Mark, Unchanged answers false.
 */
#include "store/wal_watch.h"

#include <sys/stat.h>

#include <utility>

namespace pbxhost {

WalWatch::WalWatch(std::string databasePath, Clock::duration longest)
    : walPath_(std::move(databasePath) + "-wal"), longest_(longest) {}

// Two states whose stat failed are unequal, so a missing file never passes for an unchanged one.
bool WalWatch::FileState::operator==(const FileState& o) const {
    return seen && o.seen && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
}

WalWatch::FileState WalWatch::Now() const {
    FileState s;
    struct stat info {};
    if (stat(walPath_.c_str(), &info) != 0) return s;
    s.seen = true;
    s.device = info.st_dev;
    s.inode = info.st_ino;
    s.size = info.st_size;
    s.modified = info.st_mtim;
    return s;
}

bool WalWatch::Unchanged(Clock::time_point now) const {
    return marked_ && now - markedAt_ < longest_ && Now() == state_;
}

void WalWatch::Mark(Clock::time_point now) {
    state_ = Now();
    markedAt_ = now;
    marked_ = true;
}

}  // namespace pbxhost
