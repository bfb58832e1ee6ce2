/*
 * Exercises the Store on a real database file: opening and upgrading it, storing calls and wake-up
 * reports once each, importing, and the queue of orders. Most tests act through the Store and then
 * look at the tables with Rows or Count, which open the file separately, so they see only what was
 * committed. Where a state cannot be reached through the Store, such as an older schema, a failing
 * insert or a damaged row, Exec writes it straight into the file. Orders go from queued to placed
 * to finished, and the oldest unfinished one is the head.
 */
#include <gtest/gtest.h>

#include "store/store.h"
#include "support/host_test_support.h"

#include <filesystem>

namespace pbxhost {
namespace {

using testing::Count;
using testing::Rows;

// Each test starts with a new, empty database already open in store_; a test that needs another
// state of the file closes the store first with reset().
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_.Path("host.db");
        store_ = Store::Open(path_, error_);
        ASSERT_TRUE(store_) << error_;
    }
    // Opens its own connection, and creates the file when there is none, which the test of the
    // first schema relies on.
    void Exec(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // Two calls made with the same arguments are equal in every field, which is what the tests for
    // duplicates need.
    static CallRow Call(const std::string& extension, const std::string& dialled) {
        CallRow row;
        row.receivedAt = "2024-03-15 14:05:07";
        row.callStart = "2024-03-15 14:02:30";
        row.durationSeconds = 150;
        row.callingExtension = extension;
        row.dialledNumber = dialled;
        row.pulses = 3;
        return row;
    }
    static HostOrder Wake(const std::string& extension, int hour, int minute) {
        HostOrder c;
        c.kind = OrderKind::kWake;
        c.extension = extension;
        c.hour = hour;
        c.minute = minute;
        return c;
    }

    testing::ScratchDir dir_;
    std::string path_;
    std::string error_;
    std::unique_ptr<Store> store_;
};

TEST_F(StoreTest, OpensInWalModeWithItsSchema) {
    // WAL mode is recorded in the file itself, so the separate connection of Rows finds it too.
    EXPECT_EQ(Rows(path_, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(Rows(path_, "PRAGMA user_version"), std::vector<std::string>{"3"});
    EXPECT_EQ(Rows(path_, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              (std::vector<std::string>{"call_hours", "call_records", "call_room_days", "commands", "log", "station_state",
                                        "wake_up_reports"}));
    // Opening again keeps what is there.
    int64_t id;
    // An order left in the queue shows that the second Open neither makes the tables anew nor
    // empties them.
    ASSERT_TRUE(store_->QueueCommand(Wake("101", 6, 30), id, error_));
    store_.reset();
    store_ = Store::Open(path_, error_);
    ASSERT_TRUE(store_) << error_;
    EXPECT_EQ(Count(path_, "SELECT count(*) FROM commands"), 1);
}

TEST_F(StoreTest, AnImportKeepsItsTimesAndIsAllOrNothing) {
    // The third equals the first, start time included, so it is skipped without failing the
    // import: three offered, two added.
    const std::vector<CallRow> calls{Call("101", "021"), Call("102", "021"), Call("101", "021")};  // the last again
    size_t next = 0;
    // Hands over one call at a time; false means there are no more. Each call brings its own
    // storedAt, which must end up in the table in place of the time of the import.
    const auto source = [&](Store::ImportedCall& call) {
        if (next == calls.size()) return false;
        call.row = calls[next++];
        call.storedAt = "2024-03-15 14:05:00";
        return true;
    };
    int64_t added = 0;
    ASSERT_TRUE(store_->ImportCalls(source, added, error_)) << error_;
    EXPECT_EQ(added, 2);
    EXPECT_EQ(Rows(path_, "SELECT DISTINCT stored_at FROM call_records"), std::vector<std::string>{"2024-03-15 14:05:00"});

    std::vector<Store::ImportedOrder> orders(2);
    orders[0] = {Wake("101", 6, 30), "done", "2024-01-01 00:00:00"};
    // A state the store does not know makes the whole import fail, though the order before it is
    // good.
    orders[1] = {Wake("102", 7, 0), "no such state", "2024-01-01 00:00:00"};
    EXPECT_FALSE(store_->ImportOrders(orders, error_));
    EXPECT_EQ(Count(path_, "SELECT count(*) FROM commands"), 0);  // the first went back with the second
    // The same good order now goes in alone, with the state and the queue time it came with.
    orders.pop_back();
    ASSERT_TRUE(store_->ImportOrders(orders, error_)) << error_;
    EXPECT_EQ(Rows(path_, "SELECT state || ' ' || queued_at FROM commands"),
              std::vector<std::string>{"done 2024-01-01 00:00:00"});
}

TEST_F(StoreTest, RefusesADatabaseOfANewerHostOrNoDatabaseAtAll) {
    store_.reset();
    // One above the schema this host knows, which is 3; such a file must be refused, not taken for
    // an old one.
    Exec("PRAGMA user_version = 4");
    EXPECT_FALSE(Store::Open(path_, error_));
    EXPECT_EQ(error_, "the database was made by a newer pbxlink-host (schema 4)");
    // A full page of 'x' has no SQLite header, so it opens as a file but cannot be read as a
    // database.
    testing::WriteFile(dir_.Path("junk.db"), std::string(4096, 'x'));
    EXPECT_FALSE(Store::Open(dir_.Path("junk.db"), error_));
    // SQLite can create a missing file but not the directories above it.
    EXPECT_FALSE(Store::Open(dir_.Path("missing/dir/host.db"), error_));
}

TEST_F(StoreTest, CallRecordsAreStoredOnceWithTheirValues) {
    // The quote and the SQL after it must come back as plain text, which they do only if the
    // number is bound as a value and not pasted into the statement.
    CallRow odd = Call("101", "021'; DROP TABLE call_records; --");
    odd.callStart.reset();  // the exchange sent an impossible date
    EXPECT_EQ(store_->AddCall(Call("101", "021"), error_), Stored::kNew);
    EXPECT_EQ(store_->AddCall(odd, error_), Stored::kNew);
    // Same start, extension and number as the first: nothing is stored, and the caller is told so
    // without it being a failure.
    EXPECT_EQ(store_->AddCall(Call("101", "021"), error_), Stored::kDuplicate);
    // The start and the number are the same, but another extension makes it another call.
    EXPECT_EQ(store_->AddCall(Call("102", "021"), error_), Stored::kNew);
    // Without a start time nothing can say two records are one call: both kept.
    EXPECT_EQ(store_->AddCall(odd, error_), Stored::kNew);
    EXPECT_EQ(Rows(path_, "SELECT received_at, call_start, duration_seconds, calling_extension, dialled_number, pulses"
                          " FROM call_records ORDER BY id"),
              (std::vector<std::string>{
                  "2024-03-15 14:05:07|2024-03-15 14:02:30|150|101|021|3",
                  "2024-03-15 14:05:07|NULL|150|101|021'; DROP TABLE call_records; --|3",
                  "2024-03-15 14:05:07|2024-03-15 14:02:30|150|102|021|3",
                  "2024-03-15 14:05:07|NULL|150|101|021'; DROP TABLE call_records; --|3",
              }));
}

TEST_F(StoreTest, ADatabaseOfTheFirstSchemaIsBroughtUpToDate) {
    store_.reset();
    // The store is closed first, so its connection does not hold on to the file that is replaced
    // here.
    std::filesystem::remove(path_);
    // Exec creates the file anew with the table of schema 1; its version number is what makes
    // Store::Open upgrade it.
    Exec("CREATE TABLE call_records (id INTEGER PRIMARY KEY, received_at TEXT, call_start TEXT,"
         " duration_seconds INTEGER NOT NULL, calling_extension TEXT NOT NULL, dialled_number TEXT NOT NULL,"
         " pulses INTEGER NOT NULL, stored_at TEXT NOT NULL);"
         "INSERT INTO call_records VALUES (1, NULL, '2024-03-15 14:02:30', 150, '101', '021', 3, '2024-03-15');"
         "PRAGMA user_version = 1");
    store_ = Store::Open(path_, error_);
    ASSERT_TRUE(store_) << error_;
    EXPECT_EQ(Rows(path_, "PRAGMA user_version"), std::vector<std::string>{"3"});
    // Calls charged before there were prices keep no cost.
    EXPECT_EQ(Rows(path_, "SELECT id, pulses, cost_micros, currency FROM call_records"),
              std::vector<std::string>{"1|3|NULL|NULL"});
    CallRow priced = Call("102", "021");
    // Charged by the pulse: the 3 pulses of the call at 250000 micros each give the 750000 read
    // back below.
    ChargeCall(priced, 250000, "EUR");
    EXPECT_EQ(store_->AddCall(priced, error_), Stored::kNew);
    EXPECT_EQ(Rows(path_, "SELECT cost_micros, currency FROM call_records WHERE id = 2"),
              std::vector<std::string>{"750000|EUR"});
    // The day's sums hold the old call and the new.
    EXPECT_EQ(Rows(path_, "SELECT calling_extension, priced, calls, costed FROM call_room_days ORDER BY 1"),
              (std::vector<std::string>{"101|0|1|0", "102|1|1|1"}));
}

TEST_F(StoreTest, WakeUpReportsSentAgainAreStoredOnce) {
    WakeUpRow wake;
    wake.receivedAt = "2024-12-31 06:31:02";
    wake.code = "41";
    wake.extension = "1205";
    wake.wakeUpDate = "2024-12-31";
    wake.wakeUpAt = "2024-12-31 06:30:00";
    wake.status = "N";
    // A report whose day could not be read. Here, unlike with calls that have no start, a repeat
    // must still be recognised, although SQL does not treat two NULLs as equal in a unique index.
    WakeUpRow unknownDay = wake;
    unknownDay.wakeUpDate.reset();
    unknownDay.wakeUpAt.reset();
    EXPECT_EQ(store_->AddWakeUp(wake, error_), Stored::kNew);
    EXPECT_EQ(store_->AddWakeUp(unknownDay, error_), Stored::kNew);
    // Sent again later: the time it came differs, the report does not.
    wake.receivedAt = "2024-12-31 06:31:09";
    unknownDay.receivedAt = wake.receivedAt;
    EXPECT_EQ(store_->AddWakeUp(wake, error_), Stored::kDuplicate);
    EXPECT_EQ(store_->AddWakeUp(unknownDay, error_), Stored::kDuplicate);
    // Each field tells reports apart.
    for (auto change : {+[](WakeUpRow& w) { w.code = "40"; }, +[](WakeUpRow& w) { w.extension = "1206"; },
                        +[](WakeUpRow& w) { w.wakeUpDate = "2025-01-01"; },
                        +[](WakeUpRow& w) { w.wakeUpAt = "2024-12-31 06:45:00"; },
                        +[](WakeUpRow& w) { w.status = "Y"; }}) {
        // Starts from the stored report each time and changes one field, so a field left out of
        // the comparison would show up as a duplicate.
        WakeUpRow other = wake;
        change(other);
        EXPECT_EQ(store_->AddWakeUp(other, error_), Stored::kNew);
    }
    // The two first reports and the five that differ in one field; the two repeats added nothing.
    EXPECT_EQ(Count(path_, "SELECT count(*) FROM wake_up_reports"), 7);
}

TEST_F(StoreTest, AFailedInsertIsReported) {
    // The triggers abort each insert with a message of their own, which stands in for a failing
    // disk and must reach the caller as kFailed with that text, not as a duplicate.
    Exec("CREATE TRIGGER full BEFORE INSERT ON call_records BEGIN SELECT RAISE(ABORT, 'disk full'); END;"
         "CREATE TRIGGER full2 BEFORE INSERT ON wake_up_reports BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    EXPECT_EQ(store_->AddCall(Call("101", "021"), error_), Stored::kFailed);
    EXPECT_EQ(error_, "disk full");
    WakeUpRow wake;
    wake.code = "41";
    EXPECT_EQ(store_->AddWakeUp(wake, error_), Stored::kFailed);
    EXPECT_EQ(error_, "disk full");
}

// Follows two orders through the queue: the second is not offered until the first is finished, and
// an error noted along the way decides whether an order ends as done or failed.
TEST_F(StoreTest, CommandsWaitInOrderUntilFinished) {
    int64_t first, second;
    HostOrder cls;
    cls.kind = OrderKind::kClass;
    cls.extension = "102";
    cls.classCode = "31";
    ASSERT_TRUE(store_->QueueCommand(Wake("101", 6, 30), first, error_));
    ASSERT_TRUE(store_->QueueCommand(cls, second, error_));

    QueuedCommand head;
    ASSERT_EQ(store_->NextCommand(head, error_), Found::kYes);
    EXPECT_EQ(head.id, first);
    EXPECT_EQ(Describe(head.command), "wake 101 06:30");
    // Placed, even repeatedly, it stays the head until it is finished.
    ASSERT_TRUE(store_->MarkPlaced(first, "2024-03-15 09:05:00", error_));
    ASSERT_TRUE(store_->MarkPlaced(first, "2024-03-15 09:05:30", error_));
    ASSERT_EQ(store_->NextCommand(head, error_), Found::kYes);
    EXPECT_EQ(head.id, first);
    EXPECT_EQ(head.attempts, 2);

    // Set to the opposite of what is expected, so the check below passes only if MarkFinished
    // writes it.
    bool failed = true;
    ASSERT_TRUE(store_->MarkFinished(first, "2024-03-15 09:06:00", failed, error_));
    EXPECT_FALSE(failed);
    ASSERT_EQ(store_->NextCommand(head, error_), Found::kYes);
    EXPECT_EQ(Describe(head.command), "class 102 31");
    ASSERT_TRUE(store_->MarkPlaced(second, "2024-03-15 09:06:00", error_));
    // An error alone does not finish the order; it is MarkFinished that then reports it as failed
    // and stores that state.
    ASSERT_TRUE(store_->MarkError(second, "0001", error_));
    ASSERT_TRUE(store_->MarkFinished(second, "2024-03-15 09:09:00", failed, error_));
    EXPECT_TRUE(failed);
    EXPECT_EQ(store_->NextCommand(head, error_), Found::kNo);

    // Placing the first order twice counted 2 attempts and kept the later time, 09:05:30. The
    // column that does not belong to an order's kind stays NULL.
    EXPECT_EQ(Rows(path_, "SELECT kind, extension, class_code, wake_up_time, state, attempts, error_code,"
                          " last_attempt_at, finished_at FROM commands ORDER BY id"),
              (std::vector<std::string>{
                  "wake|101|NULL|06:30|done|2|NULL|2024-03-15 09:05:30|2024-03-15 09:06:00",
                  "class|102|31|NULL|failed|1|0001|2024-03-15 09:06:00|2024-03-15 09:09:00",
              }));
    // Starts at -1 so that the 0 must come from the store. Failed orders are closed as well and do
    // not count as open.
    int64_t open = -1;
    ASSERT_TRUE(store_->CountOpenCommands(open, error_));
    EXPECT_EQ(open, 0);
}

// The running host finds nothing queued at most turns; an order that
// another process queues (pbxlink-host queue, a clerk's desk) must still be
// the head at its very next look, also right after the log's file was
// checkpointed or emptied.
TEST_F(StoreTest, AnOrderQueuedByAnotherProcessIsSeenAtTheNextLook) {
    // A second Store with its own connection plays the other process; to SQLite its commits look
    // like those of any other connection.
    auto other = Store::Open(path_, error_, StoreAccess::kExisting);
    ASSERT_TRUE(other) << error_;
    // The rounds take these in turn, ten times each over the 40. PASSIVE copies what it can
    // without waiting, RESTART also makes the next writer begin the log again from its start, and
    // TRUNCATE cuts the log file to nothing.
    const char* between[] = {"", "PRAGMA wal_checkpoint(PASSIVE)", "PRAGMA wal_checkpoint(RESTART)",
                             "PRAGMA wal_checkpoint(TRUNCATE)"};
    QueuedCommand head;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // Looked at twice with nothing queued, so the order arrives after a look that had no
        // change to find, the case in which an outdated answer would be kept.
        ASSERT_EQ(store_->NextCommand(head, error_), Found::kNo);
        ASSERT_EQ(store_->NextCommand(head, error_), Found::kNo);
        if (*between[round % 4]) Exec(between[round % 4]);
        int64_t id = 0;
        ASSERT_TRUE(other->QueueCommand(Wake("101", 6, round % 60), id, error_)) << error_;
        ASSERT_EQ(store_->NextCommand(head, error_), Found::kYes);
        EXPECT_EQ(head.id, id);
        bool failed = true;
        // Finished so that the next round begins with an empty queue again.
        ASSERT_TRUE(store_->MarkFinished(id, "2024-03-15 09:06:00", failed, error_)) << error_;
    }
}

TEST_F(StoreTest, ARowEditedIntoNonsenseIsSetAsideNotSent) {
    int64_t id, next;
    ASSERT_TRUE(store_->QueueCommand(Wake("101", 6, 30), id, error_));
    ASSERT_TRUE(store_->QueueCommand(Wake("102", 7, 0), next, error_));
    // Changed behind the store's back, since the queue must cope with a row that someone edited by
    // hand.
    Exec("UPDATE commands SET wake_up_time = '99:99' WHERE id = " + std::to_string(id));
    QueuedCommand head;
    // The damaged row is reported once and marked as failed in the same look. If it stayed the
    // head, it would hold up all orders behind it.
    EXPECT_EQ(store_->NextCommand(head, error_), Found::kFailed);
    EXPECT_EQ(error_, "command 1 in the database is not valid (no such time of day: '99:99'): set aside as failed");
    // The next look goes straight on to the order behind it.
    ASSERT_EQ(store_->NextCommand(head, error_), Found::kYes);
    EXPECT_EQ(head.id, next);
    EXPECT_EQ(Rows(path_, "SELECT state, error_code FROM commands WHERE id = 1"),
              std::vector<std::string>{"failed|invalid"});
}

}  // namespace
}  // namespace pbxhost
