// The outbox toward the chain's central database (outbox_schema.h): made
// on the run's database, read in order in batches, marked sent once the
// central database has committed a batch, and summed for status. The
// forwarder has a connection of its own, so the driver's commits never
// wait for a batch being read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/call_records.h"
#include "store/reader.h"
#include "store/store.h"

struct sqlite3;

namespace pbxhost {

class Statement;

// Makes the outbox if it is missing (then every record stored so far is
// queued) and gives the station's local identity.
bool EnableOutbox(Store& store, std::string& localId, std::string& error);

struct OutboxWakeUp {
    int64_t id = 0;
    std::optional<std::string> receivedAt;
    std::string code, extension;
    std::optional<std::string> wakeUpDate, wakeUpAt;
    std::string status;
};

// Entries in order; lastEntry is the newest of them. A record that is no
// longer in the database (the file edited by hand) is counted in gone.
struct OutboxBatch {
    int64_t firstEntry = 0, lastEntry = 0;
    int64_t oldestQueuedMs = 0;
    std::vector<CallRow> calls;
    std::vector<OutboxWakeUp> wakeUps;
    int64_t gone = 0;
    size_t size() const { return calls.size() + wakeUps.size() + static_cast<size_t>(gone); }
};

struct OutboxSummary {
    bool enabled = false;  // the station has ever run with a central database
    int64_t waiting = 0;
    std::optional<int64_t> oldestQueuedMs;  // of those waiting
    std::optional<int64_t> lastSentMs;
    std::optional<std::string> lastError;
    std::optional<int64_t> lastErrorMs;
    int64_t sentTotal = 0, errorsTotal = 0;
    int64_t retentionHeld = 0;  // at the last pruning
};

class Outbox {
public:
    static std::unique_ptr<Outbox> Open(const std::string& path, std::string& error);
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // Up to limit entries waiting, oldest first; an empty batch when none.
    bool Next(int limit, OutboxBatch& batch, std::string& error);
    // The batch's entries sent, in one transaction with the counts.
    bool MarkSent(const OutboxBatch& batch, std::string& error);
    // An error of the central side, kept for status (never a password).
    bool NoteError(const std::string& text, std::string& error);
    bool Summary(OutboxSummary& summary, std::string& error);

private:
    explicit Outbox(sqlite3* db);
    bool Prepare(std::string& error);
    sqlite3* db_;
    std::unique_ptr<Statement> next_, markSent_, counted_, noted_;
};

// For status and /metrics in any process: nothing when the station has
// never had a central database.
bool ReadOutboxSummary(Reader& reader, OutboxSummary& summary, std::string& error);

// Entries sent before cutoffMs (those waiting stay, whatever their age);
// held gives how many waiting entries are older than that, also kept for
// status.
bool PruneSentEntries(sqlite3* db, int64_t cutoffMs, int64_t& pruned, int64_t& held, std::string& error);

int64_t NowMs();

}  // namespace pbxhost
