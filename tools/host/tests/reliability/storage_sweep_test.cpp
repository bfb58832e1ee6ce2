// Storage faults at every file operation of every scripted session: the Nth
// file operation beneath the host's SQLite that a full disk, a lock held
// elsewhere or a failing disk could fail fails so (once, or from there on),
// the host is started again once the fault is mended, and then every report
// the exchange saw acknowledged is stored once, every order is done and went
// out at most once more, the file passes its check, and the operator was told
// of any failure that reached the host in SQLite's own words.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <iostream>
#include <sstream>

#include <unistd.h>

#include "app/subcommands.h"
#include "reliability/storage_sessions.h"
#include "support/host_test_support.h"

namespace storagesweep {
namespace {

namespace faults = storage_faults;

struct FaultMode {
    int code;
    bool fromThereOn;
};
constexpr FaultMode kModes[] = {{SQLITE_FULL, false}, {SQLITE_FULL, true},  {SQLITE_BUSY, false},
                                {SQLITE_BUSY, true},  {SQLITE_IOERR, false}, {SQLITE_IOERR, true}};

std::string ModeName(const FaultMode& mode) {
    return std::string(CodeName(mode.code)) + (mode.fromThereOn ? " from N" : " at N");
}

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "\n    " + line;
    return text;
}

// Counts the file operations of a clean run without failing any.
faults::Plan CountOnly() { return faults::Plan{INT_MAX, SQLITE_OK, false}; }

// The first operation of its kind after arming: a full disk and an I/O
// error fail the insert in SQLite's words, a lock is waited out once.
TEST(StorageFaults, TheNthFileOperationFailsAsARealFailureWould) {
    pbxhost::testing::ScratchDir dir;
    faults::Disarm();
    std::string error;
    auto store = pbxhost::Store::Open(dir.Path("host.db"), error);
    ASSERT_TRUE(store) << error;
    pbxhost::CallRow row;
    row.callStart = "2024-03-15 14:05:00";
    row.callingExtension = "101";
    row.dialledNumber = "021";
    struct Case {
        FaultMode mode;
        bool firstStored, secondStored;
        int injected;  // at the least, from there on
    };
    const Case cases[] = {
        {{SQLITE_FULL, false}, false, true, 1},  {{SQLITE_FULL, true}, false, false, 2},
        {{SQLITE_BUSY, false}, true, true, 1},   {{SQLITE_BUSY, true}, false, false, 2},
        {{SQLITE_IOERR, false}, false, true, 1}, {{SQLITE_IOERR, true}, false, false, 2},
    };
    int stored = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(ModeName(c.mode));
        faults::Arm(faults::Plan{1, c.mode.code, c.mode.fromThereOn});
        for (const bool expected : {c.firstStored, c.secondStored}) {
            row.durationSeconds += 1;
            error.clear();
            EXPECT_EQ(store->AddCall(row, error), expected ? pbxhost::Stored::kNew : pbxhost::Stored::kFailed);
            EXPECT_EQ(error, expected ? "" : sqlite3_errstr(c.mode.code));
            stored += expected ? 1 : 0;
        }
        // From there on, a lock is asked for again each time the busy
        // handler has waited, and fails each time.
        if (c.mode.fromThereOn) {
            EXPECT_GE(faults::Injected(), c.injected);
        } else {
            EXPECT_EQ(faults::Injected(), c.injected);
        }
        faults::Disarm();
    }
    EXPECT_EQ(pbxhost::testing::Count(dir.Path("host.db"), "SELECT count(*) FROM call_records"), stored);
}

// The backup API's writes go through the shim as well: a full disk under the
// copy leaves no copy and says why.
TEST(StorageFaults, ABackupOnAFullDiskLeavesNoCopy) {
    pbxhost::testing::ScratchDir dir;
    faults::Disarm();
    std::string error;
    {
        auto store = pbxhost::Store::Open(dir.Path("host.db"), error);
        ASSERT_TRUE(store) << error;
    }
    pbxhost::BackupOptions options;
    options.database = dir.Path("host.db");
    options.output = dir.Path("copy.db");
    faults::Arm(faults::Plan{1, SQLITE_FULL, true});
    ::testing::internal::CaptureStderr();
    const int status = pbxhost::MakeBackup(options);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const int injected = faults::Injected();
    faults::Disarm();
    EXPECT_EQ(status, 1);
    EXPECT_GT(injected, 0);
    EXPECT_NE(err.find("pbxlink-host backup: "), std::string::npos) << err;
    EXPECT_NE(err.find(sqlite3_errstr(SQLITE_FULL)), std::string::npos) << err;
    for (const char* name : {"copy.db", "copy.db.partial", "copy.db.partial-wal"})
        EXPECT_NE(access(dir.Path(name).c_str(), F_OK), 0) << name;

    faults::Arm(faults::Plan{});
    EXPECT_EQ(pbxhost::MakeBackup(options), 0);
    EXPECT_GT(faults::Counted(SQLITE_FULL), 0);
    faults::Disarm();
}

TEST(StorageFaults, EverySessionRunsCleanWithoutFaults) {
    pbxhost::testing::ScratchDir dir;
    for (const StorageSession& session : StorageSessions()) {
        SCOPED_TRACE(session.name);
        const SweepOutcome clean = RunPass(session, CountOnly(), dir.Path(""));
        EXPECT_TRUE(clean.wrong.empty()) << Join(clean.wrong);
        EXPECT_EQ(clean.faulted.status, 0);
        EXPECT_EQ(clean.faulted.err, "");
        EXPECT_EQ(clean.faulted.counts.callsCharged, session.calls);
        EXPECT_EQ(clean.faulted.counts.commandsDone, static_cast<int64_t>(session.orders.size()));
        EXPECT_GT(clean.full, 10);
        EXPECT_GT(clean.busy, 10);
        EXPECT_GT(clean.io, clean.full);
        // Nothing was left for the second run.
        EXPECT_EQ(clean.mended.counts.callsCharged + clean.mended.counts.commandsSent, 0);
    }
}

TEST(StorageFaults, EveryFileOperationEveryFault) {
    pbxhost::testing::ScratchDir dir;
    struct Row {
        std::string session;
        int operations = 0;
        std::vector<int> runs;
        int failed = 0;
        int notStored = 0;  // runs that ended with status 3
        int repeats = 0;    // runs in which an order went out once more
    };
    std::vector<Row> rows;
    std::vector<std::string> failures;
    int totalRuns = 0, totalFailed = 0;

    for (const StorageSession& session : StorageSessions()) {
        const SweepOutcome clean = RunPass(session, CountOnly(), dir.Path(""));
        ASSERT_TRUE(clean.wrong.empty()) << session.name << Join(clean.wrong);
        Row row{session.name, clean.operations, {}, 0, 0, 0};
        for (const FaultMode& mode : kModes) {
            const int runs = clean.OperationsFor(mode.code);
            for (int at = 1; at <= runs; ++at) {
                const SweepOutcome pass = RunPass(session, faults::Plan{at, mode.code, mode.fromThereOn}, dir.Path(""));
                if (pass.faulted.status == 3) ++row.notStored;
                if (pass.faulted.counts.commandsSent + pass.mended.counts.commandsSent >
                    static_cast<int64_t>(session.orders.size()))
                    ++row.repeats;
                if (!pass.wrong.empty()) {
                    ++row.failed;
                    if (failures.size() < 12)
                        failures.push_back(session.name + ", " + ModeName(mode) + " with N = " + std::to_string(at) +
                                           ":" + Join(pass.wrong));
                }
            }
            row.runs.push_back(runs);
            totalRuns += runs;
        }
        totalFailed += row.failed;
        rows.push_back(row);
    }

    std::ostringstream table;
    char line[256];
    std::snprintf(line, sizeof line, "%-24s %10s", "session", "file ops");
    table << line;
    for (const FaultMode& mode : kModes) {
        std::snprintf(line, sizeof line, " %12s", ModeName(mode).c_str());
        table << line;
    }
    table << "  status 3  repeats  result\n";
    for (const Row& row : rows) {
        std::snprintf(line, sizeof line, "%-24s %10d", row.session.c_str(), row.operations);
        table << line;
        for (int runs : row.runs) {
            std::snprintf(line, sizeof line, " %12d", runs);
            table << line;
        }
        std::snprintf(line, sizeof line, "  %8d  %7d", row.notStored, row.repeats);
        table << line << (row.failed == 0 ? "  all passing" : "  " + std::to_string(row.failed) + " FAILING") << "\n";
    }
    table << rows.size() << " sessions, " << sizeof kModes / sizeof kModes[0] << " faults, " << totalRuns
          << " runs (each file operation a fault could fail a run of its own, then the host started again): "
          << (totalFailed == 0 ? "all passing" : std::to_string(totalFailed) + " failing") << "\n";
    std::cout << "Storage fault sweep (runs per fault, one per file operation it could fail)\n" << table.str();
    RecordProperty("storage_sweep_runs", totalRuns);
    RecordProperty("storage_sweep_failing", totalFailed);
    EXPECT_EQ(totalFailed, 0) << Join(failures);
}

}  // namespace
}  // namespace storagesweep
