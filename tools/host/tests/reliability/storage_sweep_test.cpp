// Storage faults at every statement of every scripted session: the host's
// Nth SQLite statement fails (disk full, database locked, I/O error; once,
// or from there on), the host is started again once the fault is mended, and
// then every report the exchange saw acknowledged is stored once, every
// order is done and went out at most once more, the file passes its check,
// and the operator was told of the failure in SQLite's own words.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "reliability/storage_sessions.h"
#include "support/host_test_support.h"

namespace storagesweep {
namespace {

namespace faults = pbxhost::storage_faults;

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

// Counts the statements of a clean run without failing any.
faults::Plan CountOnly() { return faults::Plan{INT_MAX, SQLITE_OK, false}; }

TEST(StorageFaults, TheNthStatementFailsAsARealFailureWould) {
    pbxhost::testing::TempDir dir;
    std::string error;
    auto store = pbxhost::Store::Open(dir.Path("host.db"), error);
    ASSERT_TRUE(store) << error;
    pbxhost::CallRow row;
    row.callStart = "2024-03-15 14:05:00";
    row.callingExtension = "101";
    row.dialledNumber = "021";
    for (const FaultMode& mode : kModes) {
        SCOPED_TRACE(ModeName(mode));
        faults::Arm(faults::Plan{2, mode.code, mode.fromThereOn});
        int64_t id = 0;
        pbxhost::HostOrder order;
        std::string message;
        ASSERT_EQ(pbxhost::ParseOrderLine("wake 101 06:30", order, message), pbxhost::ParseResult::kOrder);
        EXPECT_TRUE(store->QueueCommand(order, id, error)) << error;
        EXPECT_EQ(store->AddCall(row, error), pbxhost::Stored::kFailed);
        EXPECT_EQ(error, sqlite3_errstr(mode.code));
        row.durationSeconds += 1;
        EXPECT_EQ(store->AddCall(row, error), mode.fromThereOn ? pbxhost::Stored::kFailed : pbxhost::Stored::kNew);
        EXPECT_EQ(faults::Started(), 3);
        EXPECT_EQ(faults::Injected(), mode.fromThereOn ? 2 : 1);
        faults::Disarm();
    }
    EXPECT_EQ(pbxhost::testing::Count(dir.Path("host.db"), "SELECT count(*) FROM call_records"), 3);
}

TEST(StorageFaults, EverySessionRunsCleanWithoutFaults) {
    pbxhost::testing::TempDir dir;
    for (const StorageSession& session : StorageSessions()) {
        SCOPED_TRACE(session.name);
        const SweepOutcome clean = RunPass(session, CountOnly(), dir.Path(""));
        EXPECT_TRUE(clean.wrong.empty()) << Join(clean.wrong);
        EXPECT_EQ(clean.faulted.status, 0);
        EXPECT_EQ(clean.faulted.err, "");
        EXPECT_EQ(clean.faulted.counts.callsCharged, session.calls);
        EXPECT_EQ(clean.faulted.counts.commandsDone, static_cast<int64_t>(session.orders.size()));
        EXPECT_GT(clean.statements, 10);
        // Nothing was left for the second run.
        EXPECT_EQ(clean.mended.counts.callsCharged + clean.mended.counts.commandsSent, 0);
    }
}

TEST(StorageFaults, EveryStatementEveryFault) {
    pbxhost::testing::TempDir dir;
    struct Row {
        std::string session;
        int statements = 0;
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
        Row row{session.name, clean.statements, {}, 0, 0, 0};
        for (const FaultMode& mode : kModes) {
            for (int at = 1; at <= clean.statements; ++at) {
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
            row.runs.push_back(clean.statements);
            totalRuns += clean.statements;
        }
        totalFailed += row.failed;
        rows.push_back(row);
    }

    std::ostringstream table;
    char line[256];
    std::snprintf(line, sizeof line, "%-24s %10s", "session", "statements");
    table << line;
    for (const FaultMode& mode : kModes) {
        std::snprintf(line, sizeof line, " %12s", ModeName(mode).c_str());
        table << line;
    }
    table << "  status 3  repeats  result\n";
    for (const Row& row : rows) {
        std::snprintf(line, sizeof line, "%-24s %10d", row.session.c_str(), row.statements);
        table << line;
        for (int runs : row.runs) {
            std::snprintf(line, sizeof line, " %12d", runs);
            table << line;
        }
        std::snprintf(line, sizeof line, "  %8d  %7d", row.notStored, row.repeats);
        table << line << (row.failed == 0 ? "  all passing" : "  " + std::to_string(row.failed) + " FAILING") << "\n";
    }
    table << rows.size() << " sessions, " << sizeof kModes / sizeof kModes[0] << " faults, " << totalRuns
          << " runs (each statement a run of its own, then the host started again): "
          << (totalFailed == 0 ? "all passing" : std::to_string(totalFailed) + " failing") << "\n";
    std::cout << "Storage fault sweep (runs per fault, one per statement)\n" << table.str();
    RecordProperty("storage_sweep_runs", totalRuns);
    RecordProperty("storage_sweep_failing", totalFailed);
    EXPECT_EQ(totalFailed, 0) << Join(failures);
}

}  // namespace
}  // namespace storagesweep
