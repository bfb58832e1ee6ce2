#include "link/report_lengths.h"

namespace pbx {
namespace {

struct CodeLength {
    char code[3];
    int32_t minimumLength;
};

constexpr CodeLength kLengths[] = {
    {"00", 59}, {"10", 80}, {"20", 80}, {"30", 80}, {"31", 24}, {"32", 24}, {"40", 94}, {"41", 94},
    {"42", 92}, {"43", 24}, {"44", 24}, {"45", 27}, {"50", 87}, {"51", 98}, {"52", 96},
};

}  // namespace

int32_t MinimumBodyLength(uint8_t first, uint8_t second) {
    for (const CodeLength& entry : kLengths)
        if (static_cast<uint8_t>(entry.code[0]) == first && static_cast<uint8_t>(entry.code[1]) == second)
            return entry.minimumLength;
    return -1;
}

}  // namespace pbx
