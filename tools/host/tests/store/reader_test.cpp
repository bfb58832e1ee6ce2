// The readers' connection: read-only, of one moment, and never in the
// writer's way.
#include <gtest/gtest.h>

#include <filesystem>

#include "store/call_records.h"
#include "store/reader.h"
#include "store/store.h"
#include "support/host_test_support.h"

namespace pbxhost {
namespace {

using testing::Rows;

// Calls from here differ only in their extension, so a list of extensions is enough to tell which
// of them a read saw.
CallRow Call(const std::string& extension) {
    CallRow row;
    row.receivedAt = "2024-03-15 14:05:07";
    row.callStart = "2024-03-15 14:02:30";
    row.durationSeconds = 150;
    row.callingExtension = extension;
    row.dialledNumber = "021";
    row.pulses = 3;
    return row;
}

// Reads through ReadCalls with an empty filter; returning true from the callback asks for the next
// call. A failed read is reported by the expectation, and whatever was seen until then is still
// returned.
std::vector<std::string> Extensions(Reader& reader) {
    std::vector<std::string> seen;
    std::string error;
    EXPECT_TRUE(ReadCalls(reader, CallFilter{}, CallOrder::kAsStarted, std::nullopt, 0,
                          [&](const CallRow& call, std::string&) {
                              seen.push_back(call.callingExtension);
                              return true;
                          },
                          error))
        << error;
    return seen;
}

// Two reads inside one Reader::Read, with a commit by the store between them, must give the same
// calls; a read after it must give the new one too.
TEST(Reader, SeesWhatWasCommittedAndNeverHoldsUpTheWriter) {
    testing::ScratchDir dir;
    const std::string path = dir.Path("host.db");
    std::string error;
    auto store = Store::Open(path, error);
    ASSERT_TRUE(store) << error;
    ASSERT_EQ(store->AddCall(Call("101"), error), Stored::kNew) << error;
    auto reader = Reader::Open(path, error);
    ASSERT_TRUE(reader) << error;

    std::vector<std::string> before, during;
    ASSERT_TRUE(reader->Read(
        [&](std::string&) {
            sqlite3* db = reader->connection();
            // Read before the commit, so there is something to compare the second read with.
            before = Extensions(*reader);
            // A commit while the read goes on: not kept waiting (it would
            // fail as busy after its wait), and not seen by this read.
            EXPECT_EQ(store->AddCall(Call("102"), error), Stored::kNew) << error;
            during = Extensions(*reader);
            // The reader's connection refuses any write, even one made directly on its SQLite
            // handle.
            EXPECT_EQ(sqlite3_exec(db, "DELETE FROM call_records", nullptr, nullptr, nullptr), SQLITE_READONLY);
            return true;
        },
        error))
        << error;
    EXPECT_EQ(before, std::vector<std::string>{"101"});
    EXPECT_EQ(during, std::vector<std::string>{"101"});
    // The same connection's next read is of the moment it starts.
    EXPECT_EQ(Extensions(*reader), (std::vector<std::string>{"101", "102"}));
}

TEST(Reader, OpensOnlyADatabaseThatIsThereAndBringsAnOldOneUpToDate) {
    testing::ScratchDir dir;
    std::string error;
    const std::string typo = dir.Path("typo.db");
    // SQLite creates a missing file by default, so a mistyped path could leave an empty database
    // behind; the check below proves that none was made.
    EXPECT_FALSE(Reader::Open(typo, error));
    EXPECT_EQ(error, "no database at " + typo);
    EXPECT_FALSE(std::filesystem::exists(typo));

    // A database no host has run on since prices came: its calls read, without a cost.
    const std::string old = dir.Path("old.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(old.c_str(), &db), SQLITE_OK);
    // The table as schema 1 had it: no cost_micros or currency column, and nothing yet of the
    // sums.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE call_records (id INTEGER PRIMARY KEY, received_at TEXT, call_start TEXT,"
                           " duration_seconds INTEGER NOT NULL, calling_extension TEXT NOT NULL,"
                           " dialled_number TEXT NOT NULL, pulses INTEGER NOT NULL, stored_at TEXT NOT NULL);"
                           "INSERT INTO call_records VALUES (1, NULL, '2024-03-15 14:02:30', 150, '101', '021', 3,"
                           " '2024-03-15'); PRAGMA user_version = 1",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // No Store has opened this file, so it is Reader::Open itself that has to bring it to the
    // present schema before it can be read.
    auto reader = Reader::Open(old, error);
    ASSERT_TRUE(reader) << error;
    std::vector<CallRow> calls;
    ASSERT_TRUE(ReadCalls(*reader, CallFilter{}, CallOrder::kAsStarted, std::nullopt, 0,
                          [&](const CallRow& call, std::string&) {
                              calls.push_back(call);
                              return true;
                          },
                          error))
        << error;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].pulses, 3);
    // The upgrade adds the columns but makes up no price: the cost and currency stay unset while
    // the 3 pulses are kept.
    EXPECT_FALSE(calls[0].costMicros);
    EXPECT_FALSE(calls[0].currency);
    // Rows looks through a connection of its own, so the upgrade is in the file and not just in
    // the reader's view of it.
    EXPECT_EQ(Rows(old, "PRAGMA user_version"), std::vector<std::string>{"3"});
}

}  // namespace
}  // namespace pbxhost
