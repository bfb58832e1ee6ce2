// The block check character of a data frame, sent or received: the
// exclusive-or of every byte after STX up to and including ETX.
#pragma once

#include <cstdint>

namespace pbx {

class BlockCheck {
public:
    void Add(uint8_t byte) { value_ ^= byte; }
    uint8_t Value() const { return value_; }

private:
    uint8_t value_ = 0;
};

}  // namespace pbx
