// The faults the simulated exchange plays on purpose, each on a setting.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pbxsim {

enum class FaultKind : int {
    kNoAnswer = 0,  // a poll gets no answer at all
    kNoise,         // bytes before the STX of a report frame
    kCorruptByte,   // one body byte of a report frame altered
    kWrongBcc,      // a report frame with a wrong block check character
    kCutShort,      // a report frame that stops before its end
    kNakEnq,        // ENQ answered with NAK
    kNakCommand,    // a good command frame answered with NAK
    kSilence,       // no answer for silencePolls polls in a row
};
constexpr int kFaultKinds = 8;

// "no-answer", "noise", "corrupt", "bad-bcc", "cut-short", "nak-enq",
// "nak-command", "silence".
const char* FaultName(FaultKind kind);
bool ParseFaultName(const std::string& name, FaultKind& kind);

// A fault is played at a chance of rate (0 never, 1 always) at every
// occasion for it, at most limit times (negative: no limit).
struct FaultRule {
    double rate = 0.0;
    int limit = -1;
};

struct FaultSettings {
    uint64_t seed = 1;
    std::array<FaultRule, kFaultKinds> rules{};
    int silencePolls = 7;   // polls left unanswered by one silence
    int maxNoiseBytes = 4;  // noise is 1 to this many bytes, never STX
    // Frame bytes after STX that go out before a cut (the body, then ETX);
    // negative: chosen by the seed.
    int cutAfterBytes = -1;

    FaultRule& operator[](FaultKind kind) { return rules[static_cast<size_t>(kind)]; }
    const FaultRule& operator[](FaultKind kind) const { return rules[static_cast<size_t>(kind)]; }
};

}  // namespace pbxsim
