/*
 * Carries out the one-shot commands on a station's database. Queueing an order opens a Store
 * through OpenExisting; status, backup and the text or CSV bill open a Reader through OpenReader,
 * while a workbook bill is handed whole to WriteWorkbookOutput. Both openers print the reason
 * themselves and return null, so a caller has only to return 1. Status and bill text leaves
 * through WriteOut, and messages about failures go to standard error.
 */
#include "app/subcommands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/guest_file.h"
#include "app/workbook_output.h"
#include "station/billing.h"
#include "station/order_queue.h"
#include "station/station_status.h"
#include "store/connection.h"
#include "store/database_copy.h"
#include "store/reader.h"
#include "store/station_lock.h"
#include "store/store.h"
#include "store/store_schema.h"

namespace pbxhost {
namespace {

std::unique_ptr<Store> OpenExisting(const char* command, const std::string& database) {
    std::string error;
    auto store = Store::Open(database, error, StoreAccess::kExisting);
    if (!store) std::fprintf(stderr, "pbxlink-host %s: %s: %s\n", command, database.c_str(), error.c_str());
    return store;
}

std::unique_ptr<Reader> OpenReader(const char* command, const std::string& database) {
    // The note goes to standard error, so that JSON or CSV on standard output stays parseable.
    if (OnReadOnlyMedia(database))
        std::fprintf(stderr, "pbxlink-host %s: %s is on read-only media: read as a frozen copy\n", command,
                     database.c_str());
    std::string error;
    auto reader = Reader::Open(database, error);
    if (!reader) std::fprintf(stderr, "pbxlink-host %s: %s: %s\n", command, database.c_str(), error.c_str());
    return reader;
}

bool WriteOut(const char* command, const std::string& path, const std::string& text) {
    std::string error;
    // An empty path means standard output, which is flushed below but not closed.
    std::FILE* out = path.empty() ? stdout : OpenGuestFile(path, error);
    if (out == nullptr) {
        std::fprintf(stderr, "pbxlink-host %s: %s\n", command, error.c_str());
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // fwrite may only fill a buffer, so a full disk can show first at the flush or close, and its
    // result counts too. It stands before "&& ok" so that the file is closed even after a short
    // write.
    ok = (out == stdout ? std::fflush(out) == 0 : std::fclose(out) == 0) && ok;
    if (!ok) std::fprintf(stderr, "pbxlink-host %s: %s could not be written\n", command, path.empty() ? "the output" : path.c_str());
    return ok;
}

// An empty file at path with the permission bits of model.
bool CreateLike(const std::string& model, const std::string& path, std::string& error) {
    struct stat info {};
    if (stat(model.c_str(), &info) != 0) {
        error = model + ": " + std::strerror(errno);
        return false;
    }
    // Only read and write bits are carried over: a model of 0755 gives 0644.
    const mode_t mode = info.st_mode & 0666;
    // O_EXCL refuses a path that exists already. The file starts at 0600, so nobody else can open
    // it before fchmod sets the final mode, which the umask does not cut.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    const bool ok = fchmod(fd, mode) == 0;
    // Taken before close and unlink, either of which may change errno.
    if (!ok) error = path + ": " + std::strerror(errno);
    close(fd);
    if (!ok) unlink(path.c_str());
    return ok;
}

}  // namespace

int QueueOrderLine(const QueueOptions& options) {
    auto store = OpenExisting("queue", options.database);
    if (!store) return 1;
    int64_t id = 0;
    std::string message;
    switch (QueueOrder(*store, options.order, id, message)) {
        case OrderResult::kQueued:
            std::printf("command %lld (%s) queued\n", static_cast<long long>(id), options.order.c_str());
            return 0;
        case OrderResult::kBad:
            std::fprintf(stderr, "pbxlink-host queue: '%s': %s\n", options.order.c_str(), message.c_str());
            return 2;
        case OrderResult::kFailed:
            std::fprintf(stderr, "pbxlink-host queue: cannot queue '%s': %s\n", options.order.c_str(), message.c_str());
            return 1;
    }
    // The cases above all return; this answers for a value outside them, which an enum can hold.
    return 1;
}

int ShowStatus(const StatusOptions& options) {
    // Asked before the database is opened here (see station_lock.h).
    const bool running = HostHoldsDatabase(options.database);
    auto reader = OpenReader("status", options.database);
    if (!reader) return 1;
    StationStatus status;
    std::string error;
    if (!ReadStatus(*reader, status, error)) {
        std::fprintf(stderr, "pbxlink-host status: %s\n", error.c_str());
        return 1;
    }
    // Set after ReadStatus has filled the status, so that the answer from the lock is the one
    // shown.
    status.hostRunning = running;
    if (!running) NoHostRunning(status);
    return WriteOut("status", "", options.json ? StatusJson(status) : StatusText(status)) ? 0 : 1;
}

int MakeBackup(const BackupOptions& options) {
    struct stat info {};
    // Asked first because rename replaces an existing file without a word.
    if (stat(options.output.c_str(), &info) == 0) {
        std::fprintf(stderr, "pbxlink-host backup: %s exists already; it is not overwritten\n", options.output.c_str());
        return 1;
    }
    auto reader = OpenReader("backup", options.database);
    if (!reader) return 1;
    // The copy grows beside its final name, hotel.db.partial for hotel.db, so that rename stays
    // within one directory. A leftover from an interrupted backup has to go first, or O_EXCL in
    // CreateLike would fail on it.
    const std::string partial = options.output + ".partial";
    unlink(partial.c_str());
    std::string error;
    // The copy holds the guests' numbers as the database does: it gets the
    // database's permissions, whatever the umask.
    if (!CreateLike(options.database, partial, error)) {
        std::fprintf(stderr, "pbxlink-host backup: %s\n", error.c_str());
        return 1;
    }
    struct stat made {};
    if (stat(partial.c_str(), &made) != 0) {
        std::fprintf(stderr, "pbxlink-host backup: %s: %s\n", partial.c_str(), std::strerror(errno));
        return 1;
    }
    // One step: the whole database as of one moment, while the host goes on
    // writing beside it.
    const bool copied = CopyDatabase(*reader, partial, made.st_mode & 07777, error);
    reader.reset();
    // The order matters: the copy is checked under its partial name and takes the final name only
    // once it has passed. A failure at any step skips the rest and falls through to the cleanup.
    if (copied && CheckCopy(partial, error) && rename(partial.c_str(), options.output.c_str()) == 0) {
        // SQLite names its side files after the database's name, so those of the partial name
        // belong to nothing once the copy is renamed.
        unlink((partial + "-wal").c_str());
        unlink((partial + "-shm").c_str());
        std::printf("backup of %s written to %s and checked\n", options.database.c_str(), options.output.c_str());
        return 0;
    }
    // A failed rename sets only errno, so the message is taken from there, before the unlinks
    // below can change it.
    if (error.empty()) error = std::strerror(errno);
    // The empty ending stands for the partial copy itself.
    for (const char* end : {"", "-wal", "-shm"}) unlink((partial + end).c_str());
    std::fprintf(stderr, "pbxlink-host backup: %s\n", error.c_str());
    return 1;
}

int PrintBill(const BillOptions& options) {
    // Tested first, so --xlsx wins when csv is set as well.
    if (options.xlsx)
        return WriteWorkbookOutput("bill", options.database, {options.from, options.to, options.extension},
                                   options.language, options.output);
    auto reader = OpenReader("bill", options.database);
    if (!reader) return 1;
    Bill bill;
    std::string error;
    if (!ReadBill(*reader, options.extension, options.from, options.to, bill, error)) {
        std::fprintf(stderr, "pbxlink-host bill: %s\n", error.c_str());
        return 1;
    }
    return WriteOut("bill", options.output, options.csv ? BillCsv(bill) : BillText(bill)) ? 0 : 1;
}

}  // namespace pbxhost
