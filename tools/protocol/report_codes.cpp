/*
 * Holds the least body length of each known report code and answers from the code alone how a
 * report is treated.
 */
#include "protocol/report_codes.h"

namespace pbxproto {
namespace {

struct CodeLength {
    const char* code;
    int length;
};

constexpr CodeLength kLengths[] = {
    {"00", 59}, {"10", 80}, {"20", 80}, {"30", 80}, {"31", 24}, {"32", 24}, {"40", 94}, {"41", 94},
    {"42", 92}, {"43", 24}, {"44", 24}, {"45", 27}, {"50", 87}, {"51", 98}, {"52", 96},
};

}  // namespace

int MinimumBodyLength(const std::string& code) {
    for (const CodeLength& entry : kLengths)
        if (code == entry.code) return entry.length;
    // Negative, so callers can tell an unknown code from a short body.
    return -1;
}

bool ReachesHost(const std::string& code) { return code == "00" || code == "40" || code == "41" || code == "42"; }

// True for 31; false for 50, and for 99, which has no length.
bool GetsSecondAck(const std::string& code) { return !ReachesHost(code) && code != "50" && MinimumBodyLength(code) > 0; }

}  // namespace pbxproto
