// One host per database: the run holds an advisory lock (flock) on the
// database file for as long as it runs; other commands can tell it runs.
// Take it before the database is opened with SQLite, and release it after
// that is closed: closing a descriptor of the file drops the process's
// SQLite locks on it.
#pragma once

#include <memory>
#include <string>

namespace pbxhost {

class StationLock {
public:
    // Null with a message when another process holds it or the file cannot
    // be opened; the file is created empty when missing.
    static std::unique_ptr<StationLock> Take(const std::string& database, std::string& error);
    ~StationLock();
    StationLock(const StationLock&) = delete;
    StationLock& operator=(const StationLock&) = delete;

private:
    explicit StationLock(int fd) : fd_(fd) {}
    int fd_;
};

// True when a running host holds the database. Call it before opening the
// database in this process (see above); false when there is no file.
bool HostHoldsDatabase(const std::string& database);

}  // namespace pbxhost
