// The daily traffic trace file beside the running program.
#pragma once

#include <cstdint>

#include "common/run_context.h"

namespace pbx {

enum TraceDirection : int32_t { kTraceTx = 0, kTraceRx = 1 };

void WriteTrace(const RunContext& run, const uint8_t* bytes, int32_t count, int32_t direction);

}  // namespace pbx
