// Fault injection at every callback of every scripted session: each run must
// end with Run returning 0, nothing left on the heap, no callback after a stop
// beyond those a stop allows, and every acknowledged report offered to the
// host. A failure given by a callback whose result is ignored must change
// nothing at all.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sessions.h"
#include "sweep_run.h"

namespace reliability {
namespace {

// The order here is the order of the table's columns: the sweep fills each row's run counts in
// this sequence and the header is printed from the same array.
constexpr FaultKind kKinds[] = {FaultKind::kStopOnce,         FaultKind::kStopFromHere,
                                FaultKind::kFailOnce,         FaultKind::kLinkFailFromHere,
                                FaultKind::kShouldStopFromHere, FaultKind::kRefuseOnce,
                                FaultKind::kRefuseThenStop,   FaultKind::kNoMemory,
                                FaultKind::kByteLost,         FaultKind::kByteGarbled};
constexpr int kCleanBudget = 100000;

// A faulted run may need retries, so it gets three times the clean run's callbacks and a fixed 300
// that matters for short sessions: 10 callbacks give 330, 200 give 900.
int BudgetFor(const Outcome& clean) { return clean.callbacks * 3 + 300; }

// The milestones occur in order among the events.
bool InOrder(const std::vector<std::string>& events, const std::vector<std::string>& milestones) {
    // One pass with a single cursor: other events may lie between milestones, and each event meets
    // at most one, so a milestone listed twice needs two events. For A, B the events A, X, B pass
    // and B, A fail. An empty milestone list passes.
    size_t next = 0;
    for (const std::string& event : events)
        if (next < milestones.size() && event == milestones[next]) ++next;
    return next == milestones.size();
}

// Every line brings its own line break in front, so the result can follow a colon directly and is
// empty for an empty list.
std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "\n    " + line;
    return text;
}

TEST(FaultSweep, EverySessionRunsCleanWithoutFaults) {
    for (const Session& session : Sessions()) {
        SCOPED_TRACE(session.name);
        const Outcome clean = RunSession(session, Fault{}, kCleanBudget);
        EXPECT_EQ(clean.result, 0);
        EXPECT_EQ(clean.liveBlocks, 0);
        EXPECT_TRUE(clean.violations.empty()) << Join(clean.violations);
        EXPECT_TRUE(InOrder(clean.events, session.milestones)) << "events:" << Join(clean.events);
        EXPECT_LT(clean.callbacks, 1000) << "the session did not end when its script was done";
        // Two blocks for every report the driver accepted, none for a refused frame.
        size_t accepted = 0;
        // A report the exchange gives up on after refusals is never accepted and counts nothing;
        // one that is sent again and then accepted counts once. Three reports with one given up
        // make 2 accepted and 4 allocation attempts.
        for (const QueuedReport& report : session.reports) accepted += report.dropAfterRefusals < 0 ? 1 : 0;
        EXPECT_EQ(clean.allocationAttempts, static_cast<int>(2 * accepted));
    }
}

TEST(FaultSweep, EveryCallbackEveryFault) {
    struct Row {
        std::string session;
        int callbacks = 0;
        std::vector<int> runs;
        int failed = 0;
    };
    std::vector<Row> rows;
    std::vector<std::string> failures;
    int totalRuns = 0;
    int totalFailed = 0;

    for (const Session& session : Sessions()) {
        // The fault-free run is the measure for all the others: it gives the number of injection
        // points, the budget, the list of calls and the trace to compare with. If it has
        // violations the whole test stops here, as the sweep would mean nothing.
        const Outcome clean = RunSession(session, Fault{}, kCleanBudget);
        ASSERT_TRUE(clean.violations.empty()) << session.name << Join(clean.violations);
        const int budget = BudgetFor(clean);
        Row row{session.name, clean.callbacks, {}, 0};

        for (FaultKind kind : kKinds) {
            // Memory faults are numbered by allocation attempt, the other kinds by callback, so a
            // session that allocates nothing gets no memory runs.
            const int points = kind == FaultKind::kNoMemory ? clean.allocationAttempts : clean.callbacks;
            for (int at = 1; at <= points; ++at) {
                const Outcome run = RunSession(session, Fault{kind, at}, budget);
                std::vector<std::string> wrong = run.violations;
                if (run.result != 0) wrong.push_back("Run returned " + std::to_string(run.result));
                if (run.liveBlocks != 0) wrong.push_back(std::to_string(run.liveBlocks) + " blocks left");
                // Injection points count from 1, the recorded calls from 0. The kind is tested
                // first, so the call list is indexed only where the point is a callback number.
                // The whole trace must match, not just the outcome.
                if (kind == FaultKind::kFailOnce && ResultIgnored(clean.calls[at - 1]) && run.trace != clean.trace)
                    wrong.push_back(std::string("a failure of ") + pbxtest::CallName(clean.calls[at - 1]) +
                                    ", whose result is ignored, changed the run");
                // A run counts as one failure however many things went wrong in it. Only the first
                // 20 are described, while the counting goes on.
                if (!wrong.empty()) {
                    ++row.failed;
                    if (failures.size() < 20)
                        failures.push_back(session.name + ", " + FaultName(kind) + " at " + std::to_string(at) +
                                           ":" + Join(wrong));
                }
            }
            row.runs.push_back(points);
            totalRuns += points;
        }
        totalFailed += row.failed;
        rows.push_back(row);
    }

    std::ostringstream table;
    char line[256];
    // The widths 30, 9 and 12 are repeated in the rows below and must change together, or the
    // columns no longer line up.
    std::snprintf(line, sizeof line, "%-30s %9s", "session", "callbacks");
    table << line;
    for (FaultKind kind : kKinds) {
        std::snprintf(line, sizeof line, " %12s", FaultName(kind));
        table << line;
    }
    table << "  result\n";
    for (const Row& row : rows) {
        std::snprintf(line, sizeof line, "%-30s %9d", row.session.c_str(), row.callbacks);
        table << line;
        for (int runs : row.runs) {
            std::snprintf(line, sizeof line, " %12d", runs);
            table << line;
        }
        table << (row.failed == 0 ? "  all passing" : "  " + std::to_string(row.failed) + " FAILING") << "\n";
    }
    table << rows.size() << " sessions, " << sizeof kKinds / sizeof kKinds[0] << " faults, " << totalRuns
          << " runs (each injection point a run of its own): "
          << (totalFailed == 0 ? "all passing" : std::to_string(totalFailed) + " failing") << "\n";
    // Printed before the final check, so the table appears for a passing sweep as well as a
    // failing one.
    std::cout << "Fault sweep (runs per fault, one per injection point)\n" << table.str();
    RecordProperty("sweep_sessions", static_cast<int>(rows.size()));
    RecordProperty("sweep_runs", totalRuns);
    RecordProperty("sweep_failing", totalFailed);

    // The sweep is judged once, at the end, so one bad injection point does not hide the results
    // of the rest.
    EXPECT_EQ(totalFailed, 0) << Join(failures);
}

}  // namespace
}  // namespace reliability
