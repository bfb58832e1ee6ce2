/*
 * Finds a two-byte report code in a fixed table by linear search and gives the least body length
 * that CheckAndKeep demands.
 */
#include "link/report_lengths.h"

#include "link/report_layout.h"

namespace pbx {
namespace {

struct CodeLength {
    char code[3];
    int32_t minimumPayload;
};

constexpr CodeLength kLengths[] = {
    {"00", 52}, {"10", 73}, {"20", 73}, {"30", 73}, {"31", 17}, {"32", 17}, {"40", 87}, {"41", 87},
    {"42", 85}, {"43", 17}, {"44", 17}, {"45", 20}, {"50", 80}, {"51", 91}, {"52", 89},
};

}  // namespace

int32_t MinimumBodyLength(uint8_t first, uint8_t second) {
    // For "00" the result is 7 + 52 = 59, so a body of 58 bytes is refused.
    for (const CodeLength& entry : kLengths)
        if (static_cast<uint8_t>(entry.code[0]) == first && static_cast<uint8_t>(entry.code[1]) == second)
            return kReportHeaderLength + entry.minimumPayload;
    return -1;
}

}  // namespace pbx
