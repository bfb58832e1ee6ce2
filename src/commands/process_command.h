// The outbound pass of each turn: fetching, attempting and finishing commands.
#pragma once

#include <cstdint>

#include "common/run_context.h"

namespace pbx {

enum CommandPassResult : int32_t {
    kPassStop = -1,
    kPassNothing = 0,
    kPassDealt = 1,
};

// One pass: a pending command waits for retryInterval, then is counted as a
// repeat; every pass that goes on asks GetNextCommand and sends what the
// record then holds.
CommandPassResult ProcessCommand(const RunContext& run, CommandRecord& record);

// Counts a repeat of the pending command; past five repeats the command is
// given up ("0001", CommandDone). Sets lastAttemptTime either way.
void NoteAttempt(const RunContext& run, CommandRecord& record);

}  // namespace pbx
