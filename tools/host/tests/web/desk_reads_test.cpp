// The desk reads on connections of its own: a commit in progress holds up
// none of its answers, and they show only what was committed.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "common/host_time.h"
#include "web/desk_test_support.h"

namespace pbxhost::testing {
namespace {

TEST_F(DeskTest, ItsReadsGoOnWhileTheStoreIsInTheMiddleOfAWrite) {
    const std::string today = IsoNow().substr(0, 10);
    AddCall(today + " 09:00:00", "101", "0911111", 60, 3, 250000);
    StartDesk();

    std::promise<void> held, release;
    std::thread writer([&] {
        std::string error;
        store_->WithDatabase(
            [&](sqlite3* db, std::string&) {
                // The store's lock and SQLite's write lock, a call not yet committed.
                EXPECT_EQ(sqlite3_exec(db,
                                       "BEGIN IMMEDIATE; INSERT INTO call_records (call_start, duration_seconds,"
                                       " calling_extension, dialled_number, pulses, stored_at)"
                                       " VALUES (datetime('now', 'localtime'), 5, '101', '0999999', 1, 'now')",
                                       nullptr, nullptr, nullptr),
                          SQLITE_OK)
                    << sqlite3_errmsg(db);
                held.set_value();
                release.get_future().wait();
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                return true;
            },
            error);
    });
    held.get_future().wait();

    auto client = Client();
    // Long enough for any read; a read that waited for the writer would wait for ever.
    client.set_read_timeout(10);
    for (const std::string path : {"/", "/live", "/api/status", "/api/calls", "/api/orders", "/api/wakeups",
                                   "/calls.csv", "/bill.csv?extension=101"}) {
        auto answer = client.Get(path);
        if (!answer) {
            ADD_FAILURE() << path << " was not answered while the store was writing";
            continue;
        }
        EXPECT_EQ(answer->status, 200) << path << ": " << answer->body;
        if (path == "/calls.csv" || path == "/bill.csv?extension=101" || path == "/api/calls") {
            EXPECT_NE(answer->body.find("0911111"), std::string::npos) << path;
            EXPECT_EQ(answer->body.find("0999999"), std::string::npos) << path;
        }
    }
    release.set_value();
    writer.join();
}

}  // namespace
}  // namespace pbxhost::testing
