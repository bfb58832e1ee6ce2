// Counts heap blocks taken anywhere in the program while counting is on, so a
// benchmark sees allocations that bypass the platform's Allocate as well.
#pragma once

#include <cstdint>

namespace pbxbench {

struct HeapCounts {
    uint64_t blocks = 0;    // malloc, calloc, realloc, aligned allocations (operator new included)
    uint64_t newCalls = 0;  // of which operator new and new[]
};

void SetHeapCounting(bool on);
HeapCounts CurrentHeapCounts();

}  // namespace pbxbench
