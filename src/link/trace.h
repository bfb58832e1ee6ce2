// The daily traffic trace file beside the running program.
#pragma once

#include <cstdint>

#include "common/run_context.h"

namespace pbx {

enum TraceDirection : int32_t { kTraceTx = 0, kTraceRx = 1 };

// Appends the bytes to today's file when the host has the trace on.
void WriteTrace(const RunContext& run, const uint8_t* bytes, int32_t count, int32_t direction);

// The run no longer writes to the trace: a run after it may go on with the
// line it left, as a run after a run always has.
void EndTrace(const RunContext& run);

// One byte of the link. The flag is tested here, so that with the trace off
// a byte costs no call.
inline void TraceByte(const RunContext& run, uint8_t byte, TraceDirection direction) {
    if (run.host.traceEnabled != 0) WriteTrace(run, &byte, 1, direction);
}

}  // namespace pbx
