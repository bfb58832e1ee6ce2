// ProcessCommand and NoteAttempt pass by pass, where the record's fields
// after each pass are the point.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "command_host.h"
#include "commands/process_command.h"
#include "common/run_state.h"

namespace {

using commandtest::CommandHost;
using Events = std::vector<std::string>;

// Nothing is pending and the texts are empty rather than null, so a test sets just the fields it
// is about.
CommandRecord EmptyRecord() {
    CommandRecord record;
    std::memset(&record, 0, sizeof record);
    record.commandCode = "";
    record.extension = "";
    record.classCode = "";
    return record;
}

TEST(ProcessCommand, ResultOfGetNextCommandWithNothingPlaced) {
    struct Case {
        int32_t next;
        int32_t pass;
    };
    // Any negative result means that there is no command and the pass ends normally with 0. A
    // positive result ends it with -1.
    for (const Case c : {Case{-1, 0}, Case{-7, 0}, Case{INT32_MIN, 0}, Case{1, -1}, Case{5, -1}}) {
        CommandHost h;
        h.SetClock(42);
        h.fake.getNextCommand = [&](CommandRecord&) { return c.next; };
        CommandRecord record = EmptyRecord();
        EXPECT_EQ(pbx::ProcessCommand(h.fake.Context(), record), c.pass) << c.next;
        // The clock is followed whether or not anything is sent.
        EXPECT_EQ(h.SecondsFromStart(record.lastAttemptTime), 42) << c.next;
        EXPECT_EQ(h.fake.events, (Events{"next", "stop? 0"})) << c.next;
        EXPECT_EQ(record.pending, 0);
    }
}

TEST(ProcessCommand, StopAfterAPlacedCommandLeavesTheRecordAsTheHostLeftIt) {
    CommandHost h;
    pbx::ResetState(h.fake.state, h.platform.Now());
    h.commands.push_back(commandtest::Make("64", "101"));
    // The very first stop check answers yes, and it falls between placing the command and encoding
    // it.
    h.fake.stopAfterChecks = 0;
    CommandRecord record = EmptyRecord();
    // A marker that no clock reading here would produce, so a changed time would show. It is exact
    // in binary, which allows the plain comparison below.
    record.lastAttemptTime = pbx::DateTime{123.5, 0};
    EXPECT_EQ(pbx::ProcessCommand(h.fake.Context(), record), -1);
    EXPECT_EQ(h.fake.events, (Events{"next", "stop? 1"}));
    EXPECT_EQ(record.pending, 1);
    EXPECT_EQ(record.lastAttemptTime.days, 123.5);
    EXPECT_EQ(h.fake.state.sequenceNumber, 1);
}

TEST(ProcessCommand, ClockSetBackWaitsUntilTheIntervalHasPassedSinceTheLastAttempt) {
    CommandHost h;
    h.fake.host.retryInterval = 10;
    h.fake.getNextCommand = [](CommandRecord&) { return -1; };
    CommandRecord record = EmptyRecord();
    record.pending = 1;
    record.lastAttemptTime = pbx::MakeDateTime(2024, 3, 14, 9, 5, 0);
    struct Step {
        int clock;
        int32_t pass;
        int nextCalls;
    };
    // Early passes must leave the last attempt time alone. Were it moved back to -3600, the pass
    // at -1 would already look 3599 seconds late. Only at 10 is the retry due, and NoteAttempt's
    // count and the next fetch follow in that pass.
    for (const Step step : {Step{-3600, 0, 0}, Step{-1, 0, 0}, Step{9, 0, 0}, Step{10, 0, 1}}) {
        h.SetClock(step.clock);
        EXPECT_EQ(pbx::ProcessCommand(h.fake.Context(), record), step.pass) << step.clock;
        EXPECT_EQ(h.fake.getNextCommandCalls, step.nextCalls) << step.clock;
    }
    EXPECT_EQ(h.fake.EventsWith({"retry", "next"}), (Events{"retry", "next"}));
    EXPECT_EQ(record.attemptCount, 1);
}

TEST(NoteAttempt, CountsRepeatsAndGivesUpPastFive) {
    struct Case {
        int32_t before;
        int32_t after;
        bool givenUp;
    };
    // The new count decides: 5 still repeats and 6 gives up, which reports error 0001 and clears
    // pending. INT32_MAX stays as it is, since adding one would overflow. A negative count from
    // the host simply counts up.
    const Case cases[] = {{0, 1, false},  {4, 5, false},  {5, 6, true},
                          {6, 7, true},   {-3, -2, false}, {INT32_MAX, INT32_MAX, true}};
    for (const Case& c : cases) {
        CommandHost h;
        h.SetClock(77);
        CommandRecord record = EmptyRecord();
        record.pending = 1;
        record.attemptCount = c.before;
        pbx::NoteAttempt(h.fake.Context(), record);
        EXPECT_EQ(record.attemptCount, c.after) << c.before;
        const Events expected = c.givenUp ? Events{"error 0001", "done"} : Events{"retry"};
        EXPECT_EQ(h.fake.events, expected) << c.before;
        EXPECT_EQ(record.pending, c.givenUp ? 0 : 1) << c.before;
        // The attempt time is set in both outcomes, whether the command is repeated or given up.
        EXPECT_EQ(h.SecondsFromStart(record.lastAttemptTime), 77) << c.before;
    }
}

}  // namespace
