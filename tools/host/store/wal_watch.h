// Whether a database may have been written since the last look, told from
// its write-ahead log's file alone: every commit, from any process, writes
// to it. A hint that saves an idle reader its read transactions; the caller
// still looks now and then, since two commits within one tick of the file
// clock after a log restart can leave the file's size and time as they were.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <string>

namespace pbxhost {

class WalWatch {
public:
    using Clock = std::chrono::steady_clock;
    WalWatch(std::string databasePath, Clock::duration longest);

    // True when the log's file is as it was at the last Mark, which is less
    // than the longest time ago. False when the file cannot be seen.
    bool Unchanged(Clock::time_point now) const;
    // Notes the file as it is now; called just before a look, so that a
    // commit during the look shows as a change.
    void Mark(Clock::time_point now);

private:
    struct FileState {
        bool seen = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        struct timespec modified {};
        bool operator==(const FileState& o) const;
    };
    FileState Now() const;

    std::string walPath_;
    Clock::duration longest_;
    bool marked_ = false;
    FileState state_;
    Clock::time_point markedAt_;
};

}  // namespace pbxhost
