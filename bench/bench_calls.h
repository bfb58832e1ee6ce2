// The call records the desk's benchmarks fill their databases with: the
// i-th call, at a given time, from one of so many rooms, priced at 0.25 EUR
// a pulse; stored at the time it started.
#pragma once

#include <ctime>

#include <cstdio>
#include <string>

#include "store/store.h"

namespace bench {

inline void MakeCall(pbxhost::Store::ImportedCall& call, time_t at, int i, int rooms) {
    struct tm local;
    localtime_r(&at, &local);
    char when[32], number[16];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(number, sizeof number, "09%07d", static_cast<int>(i * 7919LL % 10000000));
    call.row.receivedAt = call.row.callStart = call.storedAt = when;
    call.row.durationSeconds = 10 + i % 1800;
    call.row.callingExtension = std::to_string(100 + i % rooms);
    call.row.dialledNumber = number;
    call.row.pulses = i % 40;
    call.row.costMicros = call.row.pulses * 250000;
    call.row.currency = "EUR";
}

}  // namespace bench
