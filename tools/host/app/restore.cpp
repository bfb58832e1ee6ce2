#include "app/restore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "common/host_time.h"
#include "store/database_copy.h"
#include "store/station_lock.h"
#include "store/station_state.h"
#include "store/store.h"

namespace pbxhost {
namespace {

int Refuse(const std::string& message) {
    std::fprintf(stderr, "pbxlink-host restore: %s\n", message.c_str());
    return 1;
}

void RemoveDatabaseFiles(const std::string& path) {
    for (const char* end : {"", "-wal", "-shm"}) unlink((path + end).c_str());
}

// Reading a file of a write-ahead log makes its side files; those that were
// not there before go again.
class SideFiles {
public:
    explicit SideFiles(std::string path) : path_(std::move(path)) {
        wal_ = access((path_ + "-wal").c_str(), F_OK) == 0;
        shm_ = access((path_ + "-shm").c_str(), F_OK) == 0;
    }
    ~SideFiles() {
        if (!wal_) unlink((path_ + "-wal").c_str());
        if (!shm_) unlink((path_ + "-shm").c_str());
    }

private:
    std::string path_;
    bool wal_, shm_;
};

// A copy of the database at path into target, checked.
bool CopyChecked(const std::string& path, const std::string& target, unsigned mode, std::string& error) {
    const bool ok = CopyDatabase(path, target, mode, error) && CheckCopy(target, error);
    if (!ok) RemoveDatabaseFiles(target);
    unlink((target + "-wal").c_str());
    unlink((target + "-shm").c_str());
    return ok;
}

}  // namespace

int RestoreDatabase(const RestoreOptions& options) {
    const std::string& database = options.database;
    std::string error;
    const SideFiles backupsOwn(options.from);
    if (!CheckCopy(options.from, error)) return Refuse(options.from + " is not a sound backup: " + error);
    struct stat old {};
    const bool hadDatabase = stat(database.c_str(), &old) == 0 && old.st_size > 0;
    // Held to the end: no host starts on the database meanwhile.
    std::unique_ptr<StationLock> lock = StationLock::Take(database, error);
    if (!lock) {
        return Refuse(error + (error.find("another pbxlink-host") == 0 ? ": stop it first" : ""));
    }
    const unsigned mode = hadDatabase ? (old.st_mode & 0777) : 0640;
    std::string kept;
    if (hadDatabase) {
        std::string stamp = IsoNow();
        for (char& c : stamp)
            if (c == ' ' || c == ':') c = c == ' ' ? '-' : '.';
        kept = database + ".before-restore-" + stamp;
        if (access(kept.c_str(), F_OK) == 0) return Refuse(kept + " exists already; it is not overwritten");
        if (!CopyChecked(database, kept, mode, error)) return Refuse("the old database cannot be kept: " + error);
    }
    const std::string incoming = database + ".restoring";
    RemoveDatabaseFiles(incoming);
    if (!CopyChecked(options.from, incoming, mode, error)) return Refuse(error);
    // The backup's own state row tells of the host that was running when it
    // was made; the station is stopped now, and restored.
    {
        std::unique_ptr<Store> store = Store::Open(incoming, error, StoreAccess::kExisting);
        StationStateRow row;
        row.link = "stopped";
        row.linkDetail = "restored from " + options.from + " at " + IsoNow();
        if (!store || !store->SaveStationState(row, error)) {
            RemoveDatabaseFiles(incoming);
            return Refuse(incoming + ": " + error);
        }
    }
    // Closed, the log is in the file; its emptied side files go.
    unlink((incoming + "-wal").c_str());
    unlink((incoming + "-shm").c_str());
    // The old log would be played into the new file: the old rows are in the kept copy.
    unlink((database + "-wal").c_str());
    unlink((database + "-shm").c_str());
    if (rename(incoming.c_str(), database.c_str()) != 0) {
        error = std::strerror(errno);
        RemoveDatabaseFiles(incoming);
        return Refuse(database + ": " + error + (kept.empty() ? "" : "; the old database is in " + kept));
    }
    std::printf("%s restored from %s and checked", database.c_str(), options.from.c_str());
    if (!kept.empty()) std::printf("; the old database is kept in %s", kept.c_str());
    std::printf("\n");
    return 0;
}

}  // namespace pbxhost
