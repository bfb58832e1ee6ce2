// The report codes the exchange may send, with the least body each needs.
#pragma once

#include <cstdint>

namespace pbx {

// Least body length (code and the five bytes after it included) for the
// code first, second; -1 for a code the exchange has no business sending.
int32_t MinimumBodyLength(uint8_t first, uint8_t second);

}  // namespace pbx
