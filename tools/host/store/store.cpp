/*
 * Holds the host's writing connection: it opens the file, brings the schema up to date, and stores
 * calls, wake-up reports, log rows, the station's state and the queue of orders. Open ends in
 * Prepare, which compiles the statements the methods reuse; those methods lock mutex_, because
 * bindings, change counts and the last row id belong to the one connection. An order goes from
 * QueueCommand to NextCommand, then MarkPlaced, MarkError if it met an error, and MarkFinished,
 * which settles its state.
 */
#include "store/store.h"

#include <sys/stat.h>

#include "store/connection.h"
#include "store/sqlite_statement.h"
#include "store/store_schema.h"

namespace pbxhost {
namespace {

bool ReadText(sqlite3* db, const char* sql, std::string& value, std::string& error) {
    Statement statement(db, sql);
    return statement.OneRow(
        [&value](const Statement& row, std::string&) {
            value = row.TextOr(0, "");
            return true;
        },
        error);
}

void BindCall(Statement& insert, const CallRow& row) {
    insert.Bind(1, row.receivedAt)
        .Bind(2, row.callStart)
        .Bind(3, row.durationSeconds)
        .Bind(4, row.callingExtension)
        .Bind(5, row.dialledNumber)
        .Bind(6, row.pulses);
    // Without a cost both parameters stay unbound and so NULL, the bindings having been cleared
    // after the last run. Parameter 9 is bound by ImportCalls alone.
    if (row.costMicros) insert.Bind(7, *row.costMicros).Bind(8, row.currency);
}

// After an import: its pages go from the write-ahead log into the file, so
// that readers find them there, as after any writer's last close. Readers
// in the way leave it for a later checkpoint.
void FoldLogIn(sqlite3* db) { sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr); }

// ?1 kind, ?2 extension, ?3 the class (class only), ?4 the time (the others).
void BindOrder(Statement& insert, const HostOrder& order) {
    // Exactly one of ?3 and ?4 carries a value. NextCommand picks the column to read back by the
    // same test on the kind.
    const bool isClass = order.kind == OrderKind::kClass;
    insert.Bind(1, std::string(KindName(order.kind)))
        .Bind(2, order.extension)
        .Bind(3, isClass ? std::optional<std::string>(order.classCode) : std::nullopt)
        .Bind(4, isClass ? std::nullopt : std::optional<std::string>(ClockText(order.hour, order.minute)));
}

}  // namespace

Store::Store(sqlite3* db, std::string path)
    : db_(db), path_(std::move(path)), queueWatch_(path_, std::chrono::seconds(5)) {}

// Every statement goes before the connection: sqlite3_close refuses with SQLITE_BUSY while one is
// left, and the connection would stay open. A statement added to the class needs its line here.
Store::~Store() {
    addCall_.reset();
    addWakeUp_.reset();
    addLog_.reset();
    queue_.reset();
    next_.reset();
    placed_.reset();
    errorCode_.reset();
    finished_.reset();
    finishedState_.reset();
    refuse_.reset();
    open_.reset();
    stationState_.reset();
    sqlite3_close(db_);
}

std::unique_ptr<Store> Store::Open(const std::string& path, std::string& error, StoreAccess access) {
    sqlite3* db =
        OpenConnection(path, access == StoreAccess::kCreate ? Access::kCreate : Access::kReadWrite, error);
    if (db == nullptr) return nullptr;
    // From here the Store owns db, so each early return below closes it.
    std::unique_ptr<Store> store(new Store(db, path));

    // A file this host cannot use must leave here as it came: look before
    // switching it to a write-ahead log.
    int64_t version = 0;
    if (!ReadInt(db, "PRAGMA user_version", version, error) || !SchemaKnown(version, error)) return nullptr;
    std::string mode;
    if (!ReadText(db, "PRAGMA journal_mode=WAL", mode, error)) return nullptr;
    if (mode != "wal") {
        error = "the database cannot use a write-ahead log (journal mode " + mode + ")";
        return nullptr;
    }
    // The log and its index stay when the last writer closes: a reader that
    // may only read the files (status as another user) cannot make them.
    // A size limit makes the last close empty it all the same.
    int persist = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    if (!Exec(db, "PRAGMA journal_size_limit=4194304", error)) return nullptr;
    // synchronous cannot be changed inside a transaction, so it comes before BEGIN. IMMEDIATE
    // takes the write lock at once: of two processes opening an old file, one upgrades while the
    // other is kept out.
    if (!Exec(db, "PRAGMA synchronous=FULL", error) || !Exec(db, "BEGIN IMMEDIATE", error)) return nullptr;
    // Read again under the lock, as another process may have upgraded the file since the first
    // look.
    bool ok = ReadInt(db, "PRAGMA user_version", version, error) && SchemaKnown(version, error);
    if (ok && version == 1) ok = Exec(db, kUpgradeFrom1, error);
    // Nothing is written when the schema is there already (another command
    // opening the running host's database).
    const std::string setVersion = "PRAGMA user_version=" + std::to_string(kSchemaVersion);
    // kUpgradeFrom1 runs before kSchema and kUpgradeFrom2 after it. A file at version 1 gets all
    // three, one at 2 gets kSchema and kUpgradeFrom2, as does a new one at 0; from 3 on kSchema
    // alone runs.
    ok = ok && Exec(db, kSchema, error) && (version >= 3 || Exec(db, kUpgradeFrom2, error)) &&
         (version == kSchemaVersion || Exec(db, setVersion.c_str(), error));
    if (!ok || !Exec(db, "COMMIT", error)) {
        std::string ignored;
        // The version number is part of the transaction and goes back with the rest. The separate
        // string keeps the first error for the caller.
        Exec(db, "ROLLBACK", ignored);
        return nullptr;
    }
    // After the commit, since preparing needs the tables and columns to exist.
    if (!store->Prepare(error)) return nullptr;
    return store;
}

bool Store::Prepare(std::string& error) {
    addCall_ = std::make_unique<Statement>(db_, kInsertCall);
    // The date and time are compared with IS, which matches NULL with NULL; with = a report
    // lacking either would never equal its repeat and would be stored again. A repeat inserts no
    // row, which AddWakeUp sees as zero changes.
    addWakeUp_ = std::make_unique<Statement>(db_,
        "INSERT INTO wake_up_reports (received_at, code, extension, wake_up_date, wake_up_at, status, stored_at)"
        " SELECT ?1, ?2, ?3, ?4, ?5, ?6, strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime')"
        " WHERE NOT EXISTS (SELECT 1 FROM wake_up_reports WHERE extension = ?3 AND code = ?2"
        "   AND wake_up_date IS ?4 AND wake_up_at IS ?5 AND status = ?6)");
    addLog_ = std::make_unique<Statement>(db_, "INSERT INTO log (logged_at, source, text) VALUES (?1, ?2, ?3)");
    queue_ = std::make_unique<Statement>(db_,
        "INSERT INTO commands (kind, extension, class_code, wake_up_time, queued_at)"
        " VALUES (?1, ?2, ?3, ?4, strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'))");
    // Lowest id first, so orders leave in the sequence they were queued.
    next_ = std::make_unique<Statement>(db_,
        "SELECT id, kind, extension, class_code, wake_up_time, attempts FROM commands"
        " WHERE " PBXHOST_OPEN_ORDER " ORDER BY id LIMIT 1");
    // Clearing error_code matters: MarkFinished judges by it, and an error from an earlier attempt
    // must not fail a later one.
    placed_ = std::make_unique<Statement>(db_,
        "UPDATE commands SET state = 'sending', attempts = attempts + 1, last_attempt_at = ?2, error_code = NULL"
        " WHERE id = ?1");
    errorCode_ = std::make_unique<Statement>(db_, "UPDATE commands SET error_code = ?2 WHERE id = ?1");
    // The outcome is whatever error_code holds at this moment. The condition on open orders leaves
    // one already finished as it was, with its first finishing time.
    finished_ = std::make_unique<Statement>(db_,
        "UPDATE commands SET state = CASE WHEN error_code IS NULL THEN 'done' ELSE 'failed' END,"
        " finished_at = ?2 WHERE id = ?1 AND " PBXHOST_OPEN_ORDER);
    finishedState_ = std::make_unique<Statement>(db_, "SELECT state FROM commands WHERE id = ?1");
    refuse_ = std::make_unique<Statement>(db_,
        "UPDATE commands SET state = 'failed', error_code = 'invalid',"
        " finished_at = strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime') WHERE id = ?1");
    open_ = std::make_unique<Statement>(db_, "SELECT count(*) FROM commands WHERE " PBXHOST_OPEN_ORDER);
    stationState_ = std::make_unique<Statement>(db_,
        "INSERT OR REPLACE INTO station_state (id, driver_running, link, link_since, link_detail, host_pid, started_at,"
        " updated_at) VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'))");
    // A statement missing from this list would show its fault only when first used, not when the
    // store opens.
    for (auto* s : {&addCall_, &addWakeUp_, &addLog_, &queue_, &next_, &placed_, &errorCode_, &finished_,
                    &finishedState_, &refuse_, &open_, &stationState_}) {
        if (!(*s)->Prepared(error)) return false;
    }
    return true;
}

Stored Store::AddCall(const CallRow& row, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    BindCall(*addCall_, row);
    if (!addCall_->Run(error)) return Stored::kFailed;
    // Rows inserted by triggers are not counted here, so the outbox entry does not blur the
    // answer: 0 is a duplicate, 1 a new call.
    if (sqlite3_changes(db_) == 0) return Stored::kDuplicate;
    // Runs with mutex_ held, so the callback must not call back into the store: it would wait for
    // itself.
    if (stored_) stored_();
    return Stored::kNew;
}

bool Store::ImportCalls(const CallSource& next, int64_t& added, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    added = 0;
    // One transaction for all calls: a failure undoes the whole import, and added then says
    // nothing of what is in the file. next returning false is the normal end and commits.
    // Duplicates add 0, and stored_ is not called for imported calls.
    return InOneTransaction(
        [&](std::string& why) {
            ImportedCall call;
            while (next(call)) {
                BindCall(*addCall_, call.row);
                addCall_->Bind(9, call.storedAt);
                if (!addCall_->Run(why)) return false;
                added += sqlite3_changes(db_);
            }
            return true;
        },
        error);
}

bool Store::UpdatePlannerFigures(std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Refreshes the statistics by which SQLite's planner chooses indexes; they are written to the
    // database, hence the lock.
    return Exec(db_, "ANALYZE", error);
}

bool Store::ImportOrders(const std::vector<ImportedOrder>& orders, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Unlike queue_, this takes the state and queueing time from the caller, so imported orders
    // keep theirs.
    Statement insert(db_,
                     "INSERT INTO commands (kind, extension, class_code, wake_up_time, state, queued_at)"
                     " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!insert.Prepared(error)) return false;
    return InOneTransaction(
        [&](std::string& why) {
            for (const ImportedOrder& order : orders) {
                BindOrder(insert, order.order);
                if (!insert.Bind(5, order.state).Bind(6, order.queuedAt).Run(why)) return false;
            }
            return true;
        },
        error);
}

// The caller holds mutex_ already; locking it here would deadlock.
bool Store::InOneTransaction(const std::function<bool(std::string& error)>& work, std::string& error) {
    if (!Exec(db_, "BEGIN IMMEDIATE", error)) return false;
    if (work(error) && Exec(db_, "COMMIT", error)) {
        // Only once committed, as a checkpoint cannot run inside the connection's own write
        // transaction. Its result is not looked at: the data is stored either way.
        FoldLogIn(db_);
        return true;
    }
    std::string ignored;
    Exec(db_, "ROLLBACK", ignored);
    return false;
}

Stored Store::AddWakeUp(const WakeUpRow& row, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    addWakeUp_->Bind(1, row.receivedAt)
        .Bind(2, row.code)
        .Bind(3, row.extension)
        .Bind(4, row.wakeUpDate)
        .Bind(5, row.wakeUpAt)
        .Bind(6, row.status);
    if (!addWakeUp_->Run(error)) return Stored::kFailed;
    if (sqlite3_changes(db_) == 0) return Stored::kDuplicate;
    if (stored_) stored_();
    return Stored::kNew;
}

bool Store::AddLog(const std::optional<std::string>& at, const char* source, const std::string& text,
                   std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    addLog_->Bind(1, at).Bind(2, std::string(source)).Bind(3, text);
    return addLog_->Run(error);
}

bool Store::QueueCommand(const HostOrder& command, int64_t& id, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    BindOrder(*queue_, command);
    if (!queue_->Run(error)) return false;
    // Read under the same lock as the insert; another insert on this connection would replace it.
    id = sqlite3_last_insert_rowid(db_);
    // Makes the next NextCommand query the table whatever queueWatch_ says.
    queueEmpty_ = false;
    return true;
}

Found Store::NextCommand(QueuedCommand& out, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An idle station's one read: a read transaction costs more than the
    // rest of its turn.
    const auto now = WalWatch::Clock::now();
    // The query is skipped only when the last one found nothing and the watch reports no change
    // since.
    if (queueEmpty_ && queueWatch_.Unchanged(now)) return Found::kNo;
    // Marked before the query and not after, so that a write arriving in between counts as a
    // change at the next call.
    queueWatch_.Mark(now);
    // Set again only by a query that found no order; a failed one must not pass for an empty
    // queue.
    queueEmpty_ = false;
    const int step = next_->Step();
    if (step == SQLITE_DONE) {
        queueEmpty_ = true;
        return Found::kNo;
    }
    if (step != SQLITE_ROW) {
        error = next_->Error();
        return Found::kFailed;
    }
    QueuedCommand result;
    result.id = next_->Int(0);
    const std::string kind = next_->TextOr(1, "");
    const std::string extension = next_->TextOr(2, "");
    const std::string detail = kind == "class" ? next_->TextOr(3, "") : next_->TextOr(4, "");
    result.attempts = next_->Int(5);
    // Everything needed has been copied out. The reset ends the read before refuse_ may have to
    // write.
    next_->Reset();

    // Rows are checked again as they come back: the file may have been
    // edited since they were queued, and nothing unchecked goes out.
    std::string why;
    OrderFault fault;
    if (ParseOrderFields(kind, extension, detail, result.command, why, fault)) {
        out = result;
        return Found::kYes;
    }
    // Set to failed, or the same row would be the first found at every call and hold up those
    // behind it. The result is kFailed even when this works, with out untouched; error tells which
    // of the two happened.
    refuse_->Bind(1, result.id);
    error = refuse_->Run() ? "command " + std::to_string(result.id) + " in the database is not valid (" + why +
                                 "): set aside as failed"
                           : refuse_->Error();
    return Found::kFailed;
}

bool Store::MarkPlaced(int64_t id, const std::string& at, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    placed_->Bind(1, id).Bind(2, at);
    // An id that is not in the table changes no row and still gives true; the same holds for
    // MarkError.
    return placed_->Run(error);
}

bool Store::MarkError(int64_t id, const std::string& code, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Records the code only. The state is left alone until MarkFinished turns it into failed, or a
    // new MarkPlaced wipes the code.
    errorCode_->Bind(1, id).Bind(2, code);
    return errorCode_->Run(error);
}

bool Store::MarkFinished(int64_t id, const std::string& at, bool& failed, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_->Bind(1, id).Bind(2, at);
    if (!finished_->Run(error)) return false;
    // The state is read back rather than worked out here, so an order finished earlier reports the
    // outcome it got then, and an unknown id is noticed.
    finishedState_->Bind(1, id);
    const int step = finishedState_->Step();
    if (step != SQLITE_ROW) {
        error = step == SQLITE_DONE ? "command " + std::to_string(id) + " is not in the database" : finishedState_->Error();
        return false;
    }
    failed = finishedState_->TextOr(0, "") == "failed";
    // Without this the statement would stay on its row and keep a read open, which hinders
    // checkpoints of the log.
    finishedState_->Reset();
    return true;
}

bool Store::CountOpenCommands(int64_t& count, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_->OneRow(
        [&count](const Statement& row, std::string&) {
            count = row.Int(0);
            return true;
        },
        error);
}

bool Store::SaveStationState(const StationStateRow& row, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Empty times are stored as NULL, and ReadStationState turns them back into empty strings.
    stationState_->Bind(1, row.driverRunning ? 1 : 0)
        .Bind(2, row.link)
        .Bind(3, row.linkSince.empty() ? std::nullopt : std::optional<std::string>(row.linkSince))
        .Bind(4, row.linkDetail)
        .Bind(5, row.hostPid)
        .Bind(6, row.startedAt.empty() ? std::nullopt : std::optional<std::string>(row.startedAt));
    return stationState_->Run(error);
}

void Store::OnRecordStored(std::function<void()> stored) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaced under the lock, so never while AddCall or AddWakeUp is calling it.
    stored_ = std::move(stored);
}

bool Store::WithDatabase(const std::function<bool(sqlite3*, std::string&)>& work, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // work has the connection to itself while it runs, but must not call the store's own methods,
    // which lock the same mutex. Any transaction it begins is its own to end.
    return work(db_, error);
}

}  // namespace pbxhost
