// The module-wide state of a run. Every Run resets it, so one loaded copy of
// the library serves one Run at a time.
#pragma once

#include <cstdint>

#include "common/date_time.h"

namespace pbx {

enum ExchangeVariant : int32_t {
    kHotelCil = 1,
    kCil2 = 2,
    kCil3 = 3,
    kOtherExchange = 4,
};

struct ModuleState {
    int32_t sequenceNumber = 1;
    ExchangeVariant exchangeVariant = kOtherExchange;
    int32_t lastTraceDirection = 0;
    DateTime lastTraceTime{0.0, 0};
    bool traceFailureLogged = false;
};

ModuleState& State();

// Step 1 of a run: numbering from 1, the trace at TX and the given time.
void ResetState(const DateTime& now);

}  // namespace pbx
