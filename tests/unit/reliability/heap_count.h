// Counts every operator new of this test program, so a test can show that a
// stretch of a run took nothing from the C++ heap.
#pragma once

#include <cstdint>

namespace reliability {

int64_t NewCalls();

}  // namespace reliability
