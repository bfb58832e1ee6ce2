/*
 * Queues stored calls and wake-up reports for a central database and tracks what became of them.
 * EnableOutbox makes the tables and must come before Outbox::Open, whose prepared statements need
 * them. A sender then takes a batch from Next, delivers it and passes the same batch to MarkSent,
 * or records a failure with NoteError. Next changes nothing in the database, so a batch not marked
 * is handed out again and delivery must bear repeats. The summary and the pruning treat a missing
 * outbox as empty.
 */
#include "store/outbox.h"

#include <sqlite3.h>

#include <chrono>

#include "store/connection.h"
#include "store/outbox_schema.h"
#include "store/sqlite_statement.h"

namespace pbxhost {
namespace {

bool TableExists(sqlite3* db, const char* name, bool& exists, std::string& error) {
    Statement look(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
    if (!look.ok()) {
        error = sqlite3_errmsg(db);
        return false;
    }
    look.Bind(1, std::string(name));
    // count(*) gives one row even when nothing matches, so anything but a row is an error.
    if (look.Step() != SQLITE_ROW) {
        error = sqlite3_errmsg(db);
        return false;
    }
    exists = look.Int(0) > 0;
    look.Reset();
    return true;
}

constexpr char kSummarySql[] =
    "SELECT (SELECT count(*) FROM central_outbox WHERE sent_ms IS NULL),"
    " (SELECT min(queued_ms) FROM central_outbox WHERE sent_ms IS NULL),"
    " last_sent_ms, last_error, last_error_ms, sent_total, errors_total, retention_held FROM central_state WHERE id = 1";

bool ReadSummary(sqlite3* db, OutboxSummary& summary, std::string& error) {
    bool exists = false;
    if (!TableExists(db, "central_state", exists, error)) return false;
    summary = OutboxSummary{};
    // No table, or further down no row with id 1, is a success with enabled left false.
    if (!exists) return true;
    Statement read(db, kSummarySql);
    if (!read.ok()) {
        error = sqlite3_errmsg(db);
        return false;
    }
    const int step = read.Step();
    if (step == SQLITE_DONE) return true;
    if (step != SQLITE_ROW) {
        error = sqlite3_errmsg(db);
        return false;
    }
    summary.enabled = true;
    summary.waiting = read.Int(0);
    // min over no waiting entries is null, so the oldest time stays unset rather than 0.
    summary.oldestQueuedMs = read.IntOrNull(1);
    summary.lastSentMs = read.IntOrNull(2);
    summary.lastError = read.Text(3);
    summary.lastErrorMs = read.IntOrNull(4);
    summary.sentTotal = read.Int(5);
    summary.errorsTotal = read.Int(6);
    summary.retentionHeld = read.Int(7);
    read.Reset();
    return true;
}

}  // namespace

// Wall-clock milliseconds since 1970, the scale of sent_ms, so a cutoff for pruning must use it
// too.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool EnableOutbox(Store& store, std::string& localId, std::string& error) {
    return store.WithDatabase(
        [&](sqlite3* db, std::string& why) {
            // The write lock is taken at once, so no other process can make or fill the tables
            // between the look and the fill.
            if (!Exec(db, "BEGIN IMMEDIATE", why)) return false;
            bool had = false;
            // The look must come before the schema, which would make the table and hide that it
            // was missing. The schema runs on every call, so its statements must bear repetition;
            // the first fill runs just when the table was missing.
            bool ok = TableExists(db, "central_identity", had, why) && Exec(db, kOutboxSchema, why) &&
                      (had || Exec(db, kOutboxFirstFill, why));
            if (ok) {
                Statement read(db, "SELECT local_id FROM central_identity WHERE id = 1");
                ok = read.ok() && read.Step() == SQLITE_ROW;
                if (ok) localId = read.TextOr(0, "");
                else why = sqlite3_errmsg(db);
                read.Reset();
            }
            if (!ok || !Exec(db, "COMMIT", why)) {
                // The rollback's own message goes to ignored, so why keeps the first failure.
                std::string ignored;
                Exec(db, "ROLLBACK", ignored);
                return false;
            }
            return true;
        },
        error);
}

std::unique_ptr<Outbox> Outbox::Open(const std::string& path, std::string& error) {
    sqlite3* db = OpenConnection(path, Access::kReadWrite, error);
    if (db == nullptr) return nullptr;
    std::unique_ptr<Outbox> outbox(new Outbox(db));
    // outbox already owns db, so an early return closes it. FULL makes a commit reach the disk
    // before it returns, so a batch marked sent stays marked after a power cut.
    if (!Exec(db, "PRAGMA synchronous=FULL", error) || !outbox->Prepare(error)) return nullptr;
    return outbox;
}

Outbox::Outbox(sqlite3* db) : db_(db) {}

Outbox::~Outbox() {
    // The statements go first: sqlite3_close refuses a connection with unfinalized ones, and the
    // members would otherwise be destroyed only after this body.
    next_.reset();
    markSent_.reset();
    counted_.reset();
    noted_.reset();
    sqlite3_close(db_);
}

bool Outbox::Prepare(std::string& error) {
    // A call and a report may share an id, so kind picks the table: an entry of kind 2 with record
    // 12 joins report 12, and columns 4 to 11, the call's, stay null. The 1 and 2 here must match
    // kOutboxCall and kOutboxWakeUp, and the column order must match the indexes in Next.
    next_ = std::make_unique<Statement>(db_,
        "SELECT o.id, o.kind, o.record_id, o.queued_ms,"
        " c.received_at, c.call_start, c.duration_seconds, c.calling_extension, c.dialled_number, c.pulses,"
        " c.cost_micros, c.currency,"
        " w.received_at, w.code, w.extension, w.wake_up_date, w.wake_up_at, w.status"
        " FROM central_outbox o"
        " LEFT JOIN call_records c ON o.kind = 1 AND c.id = o.record_id"
        " LEFT JOIN wake_up_reports w ON o.kind = 2 AND w.id = o.record_id"
        " WHERE o.sent_ms IS NULL ORDER BY o.id LIMIT ?1");
    markSent_ = std::make_unique<Statement>(db_,
        "UPDATE central_outbox SET sent_ms = ?3 WHERE id BETWEEN ?1 AND ?2 AND sent_ms IS NULL");
    counted_ = std::make_unique<Statement>(db_,
        "UPDATE central_state SET last_sent_ms = ?1, sent_total = sent_total + ?2 WHERE id = 1");
    noted_ = std::make_unique<Statement>(db_,
        "UPDATE central_state SET last_error = ?1, last_error_ms = ?2, errors_total = errors_total + 1 WHERE id = 1");
    for (auto* s : {&next_, &markSent_, &counted_, &noted_}) {
        if (!(*s)->ok()) {
            error = sqlite3_errmsg(db_);
            return false;
        }
    }
    return true;
}

bool Outbox::Next(int limit, OutboxBatch& batch, std::string& error) {
    batch = OutboxBatch{};
    // One read transaction: the entries and their rows of one moment.
    if (!Exec(db_, "BEGIN", error)) return false;
    next_->Bind(1, static_cast<int64_t>(limit));
    int step;
    while ((step = next_->Step()) == SQLITE_ROW) {
        const int64_t entry = next_->Int(0);
        if (batch.firstEntry == 0) batch.firstEntry = entry, batch.oldestQueuedMs = next_->Int(3);
        batch.lastEntry = entry;
        const int64_t kind = next_->Int(1);
        // A left join without a match gives nulls, so a null extension here, or a null code below,
        // sends the entry to gone.
        if (kind == kOutboxCall && next_->Text(7)) {
            CallRow call;
            call.id = next_->Int(2);
            call.receivedAt = next_->Text(4);
            call.callStart = next_->Text(5);
            call.durationSeconds = next_->Int(6);
            call.callingExtension = next_->TextOr(7, "");
            call.dialledNumber = next_->TextOr(8, "");
            call.pulses = next_->Int(9);
            call.costMicros = next_->IntOrNull(10);
            call.currency = next_->Text(11);
            batch.calls.push_back(std::move(call));
        } else if (kind == kOutboxWakeUp && next_->Text(13)) {
            OutboxWakeUp report;
            report.id = next_->Int(2);
            report.receivedAt = next_->Text(12);
            report.code = next_->TextOr(13, "");
            report.extension = next_->TextOr(14, "");
            report.wakeUpDate = next_->Text(15);
            report.wakeUpAt = next_->Text(16);
            report.status = next_->TextOr(17, "");
            batch.wakeUps.push_back(std::move(report));
        } else {
            // Still counted in size(), so MarkSent takes a batch of nothing but such entries off
            // the queue instead of leaving it to come back.
            ++batch.gone;
        }
    }
    std::string ignored;
    if (step != SQLITE_DONE) {
        error = sqlite3_errmsg(db_);
        Exec(db_, "ROLLBACK", ignored);
        return false;
    }
    return Exec(db_, "COMMIT", error);
}

bool Outbox::MarkSent(const OutboxBatch& batch, std::string& error) {
    if (batch.size() == 0) return true;
    const int64_t now = NowMs();
    if (!Exec(db_, "BEGIN IMMEDIATE", error)) return false;
    // The whole id range is marked: a batch of 5, 6 and 8 covers 5 to 8. Entries already sent keep
    // their first time and stay out of the count.
    markSent_->Bind(1, batch.firstEntry).Bind(2, batch.lastEntry).Bind(3, now);
    bool ok = markSent_->Run();
    // Read before counted_ runs, whose own update would replace the number.
    const int64_t marked = sqlite3_changes(db_);
    if (ok) {
        counted_->Bind(1, now).Bind(2, marked);
        ok = counted_->Run();
    }
    if (!ok) error = sqlite3_errmsg(db_);
    std::string ignored;
    if (!ok || !Exec(db_, "COMMIT", error)) {
        Exec(db_, "ROLLBACK", ignored);
        return false;
    }
    return true;
}

bool Outbox::NoteError(const std::string& text, std::string& error) {
    noted_->Bind(1, text).Bind(2, NowMs());
    if (noted_->Run()) return true;
    error = sqlite3_errmsg(db_);
    return false;
}

bool Outbox::Summary(OutboxSummary& summary, std::string& error) { return ReadSummary(db_, summary, error); }

bool ReadOutboxSummary(Reader& reader, OutboxSummary& summary, std::string& error) {
    return reader.Read([&](std::string& why) { return ReadSummary(reader.connection(), summary, why); }, error);
}

// Begins no transaction itself: the delete and the note in central_state stand or fall together
// only inside one of the caller's. Both comparisons are strict, so an entry sent exactly at the
// cutoff stays.
bool PruneSentEntries(sqlite3* db, int64_t cutoffMs, int64_t& pruned, int64_t& held, std::string& error) {
    pruned = held = 0;
    bool exists = false;
    if (!TableExists(db, "central_outbox", exists, error)) return false;
    if (!exists) return true;
    Statement prune(db, "DELETE FROM central_outbox WHERE sent_ms IS NOT NULL AND sent_ms < ?1");
    Statement count(db, "SELECT count(*) FROM central_outbox WHERE sent_ms IS NULL AND queued_ms < ?1");
    if (!prune.ok() || !count.ok()) {
        error = sqlite3_errmsg(db);
        return false;
    }
    prune.Bind(1, cutoffMs);
    if (!prune.Run()) {
        error = sqlite3_errmsg(db);
        return false;
    }
    pruned = sqlite3_changes(db);
    count.Bind(1, cutoffMs);
    if (count.Step() != SQLITE_ROW) {
        error = sqlite3_errmsg(db);
        return false;
    }
    held = count.Int(0);
    count.Reset();
    Statement note(db, "UPDATE central_state SET retention_held = ?1 WHERE id = 1");
    if (!note.ok() || !note.Bind(1, held).Run()) {
        error = sqlite3_errmsg(db);
        return false;
    }
    return true;
}

}  // namespace pbxhost
