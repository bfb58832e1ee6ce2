// One run of a scripted session through Run, in virtual time, with one fault
// injected, and what it showed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sessions.h"
#include "support/stop_rules.h"

namespace reliability {

enum class FaultKind {
    kNone,
    kStopOnce,            // the first link callback from the N-th on gives -99
    kStopFromHere,        // every link callback from the N-th on gives -99
    kFailOnce,            // the N-th callback fails in its own way
    kLinkFailFromHere,    // every link callback from the N-th on fails
    kShouldStopFromHere,  // ShouldStop is nonzero from the N-th callback on
    kRefuseOnce,          // the first report callback from the N-th on refuses
    kRefuseThenStop,      // ... and ShouldStop is nonzero from then on
    kNoMemory,            // the N-th allocation fails
    kByteLost,            // the first byte the exchange sends from the N-th callback on is lost
    kByteGarbled,         // ... arrives with one bit flipped
};

const char* FaultName(FaultKind kind);

struct Fault {
    FaultKind kind = FaultKind::kNone;
    int at = 0;
};

struct Outcome {
    int32_t result = -1;
    int liveBlocks = 0;
    int allocationAttempts = 0;
    int callbacks = 0;
    std::vector<pbxtest::Call> calls;   // in order
    std::vector<uint64_t> trace;        // one token per callback, to compare runs
    std::vector<std::string> events;    // done, retry, error, call, wakeup, log
    std::vector<std::string> violations;
};

// budget: callbacks after which the host insists on stopping (and a run that
// still goes on is a violation).
Outcome RunSession(const Session& session, const Fault& fault, int budget);

// Callbacks whose results the driver ignores.
bool ResultIgnored(pbxtest::Call call);

}  // namespace reliability
