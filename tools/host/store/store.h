// Call records, wake-up reports, the log and the command queue in SQLite.
// Every write is its own transaction, committed (WAL, synchronous FULL)
// before the method returns. Safe to use from several threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/order_text.h"
#include "store/call_records.h"
#include "store/station_state.h"
#include "store/wal_watch.h"

struct sqlite3;

namespace pbxhost {

class Statement;

struct WakeUpRow {
    std::optional<std::string> receivedAt;
    std::string code;
    std::string extension;
    std::optional<std::string> wakeUpDate;  // "YYYY-MM-DD"
    std::optional<std::string> wakeUpAt;
    std::string status;
};

struct QueuedCommand {
    int64_t id = 0;
    HostOrder command;
    int64_t attempts = 0;
};

enum class Stored { kNew, kDuplicate, kFailed };
enum class Found { kYes, kNo, kFailed };

// kCreate: the run's database, created and brought up to date as needed.
// kExisting: another command's: it must exist already (upgraded if old).
enum class StoreAccess { kCreate, kExisting };

class Store {
public:
    // Creates the database and its tables if they are missing.
    // The schema version is checked before anything in the file changes.
    static std::unique_ptr<Store> Open(const std::string& path, std::string& error,
                                       StoreAccess access = StoreAccess::kCreate);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // The row's id is not used: the store gives one.
    Stored AddCall(const CallRow& row, std::string& error);
    Stored AddWakeUp(const WakeUpRow& row, std::string& error);
    bool AddLog(const std::optional<std::string>& at, const char* source, const std::string& text, std::string& error);

    bool QueueCommand(const HostOrder& command, int64_t& id, std::string& error);
    // The oldest command not yet finished. Asked at every turn of the
    // driver: while the queue is empty it is read again only once the
    // database has been written or a few seconds have passed.
    Found NextCommand(QueuedCommand& out, std::string& error);
    bool MarkPlaced(int64_t id, const std::string& at, std::string& error);
    bool MarkError(int64_t id, const std::string& code, std::string& error);
    // Done, or failed when an error was given; failed tells which.
    bool MarkFinished(int64_t id, const std::string& at, bool& failed, std::string& error);
    bool CountOpenCommands(int64_t& count, std::string& error);

    bool SaveStationState(const StationStateRow& row, std::string& error);

    // Rows made elsewhere (another system's records, the benchmarks'
    // databases), with their own times, in one transaction. next gives the
    // next call and false when there is none.
    struct ImportedCall {
        CallRow row;
        std::string storedAt;
    };
    using CallSource = std::function<bool(ImportedCall& next)>;
    bool ImportCalls(const CallSource& next, int64_t& added, std::string& error);
    struct ImportedOrder {
        HostOrder order;
        std::string state;  // "queued", "sending", "done", "failed"
        std::string queuedAt;
    };
    bool ImportOrders(const std::vector<ImportedOrder>& orders, std::string& error);
    // SQLite's figures of the tables, for its choice of index, after a large import.
    bool UpdatePlannerFigures(std::string& error);

    // Runs work on the connection under the store's lock, for writes that
    // live beside the store (retention). Readers have a Reader of their own.
    // work returns false with error set when it fails.
    bool WithDatabase(const std::function<bool(sqlite3*, std::string& error)>& work, std::string& error);
    // Called after each new call record or wake-up report is committed (the
    // chain's forwarder wakes by it); empty: none.
    void OnRecordStored(std::function<void()> stored);
    const std::string& path() const { return path_; }

private:
    Store(sqlite3* db, std::string path);
    bool Prepare(std::string& error);
    // An import's rows, all or none; the log folded in after (store.cpp).
    bool InOneTransaction(const std::function<bool(std::string& error)>& work, std::string& error);

    sqlite3* db_;
    std::string path_;
    std::mutex mutex_;
    WalWatch queueWatch_;
    bool queueEmpty_ = false;  // at the last look
    std::function<void()> stored_;
    std::unique_ptr<Statement> addCall_, addWakeUp_, addLog_, queue_, next_, placed_, errorCode_, finished_,
        finishedState_, refuse_, open_, stationState_;
};

}  // namespace pbxhost
