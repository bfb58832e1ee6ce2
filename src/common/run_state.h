// What a run keeps from turn to turn besides the command record. Each Run has
// its own, so several Runs at once, each with its own host record and link,
// never see each other's numbering, variant or trace.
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

struct RunState {
    int32_t sequenceNumber = 1;
    ExchangeVariant exchangeVariant = kOtherExchange;
    int32_t lastTraceDirection = 0;
    DateTime lastTraceTime{0.0, 0};
    bool traceFailureLogged = false;
};

// The start of a run: numbering from 1, the trace at TX and the given time.
inline void ResetState(RunState& state, const DateTime& now) {
    state = RunState{};
    state.lastTraceTime = now;
}

}  // namespace pbx
