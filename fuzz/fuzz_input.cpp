/*
 * Hands out numbers, byte runs and sub-inputs from one borrowed buffer through a shared cursor, so
 * the order of calls decides which bytes each gets. Parts from Split point into the same buffer,
 * which must outlive them.
 */
#include "fuzz_input.h"

#include <cstring>

namespace pbxfuzz {

uint8_t FuzzInput::Byte(uint8_t fallback) { return Empty() ? fallback : data_[position_++]; }

int32_t FuzzInput::Int32(int32_t fallback) {
    if (Left() < 4) {
        // A tail under four bytes is used up, not left for a later Byte().
        position_ = size_;
        return fallback;
    }
    uint32_t value = 0;
    // Low byte first on any host: 01 02 00 00 gives 513.
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(data_[position_++]) << (8 * i);
    int32_t result;
    std::memcpy(&result, &value, sizeof result);
    return result;
}

double FuzzInput::Double(double fallback) {
    if (Left() < sizeof(double)) {
        position_ = size_;
        return fallback;
    }
    double value;
    std::memcpy(&value, data_ + position_, sizeof value);
    position_ += sizeof value;
    return value;
}

std::vector<uint8_t> FuzzInput::Bytes(size_t count) {
    const size_t taken = count < Left() ? count : Left();
    std::vector<uint8_t> bytes(data_ + position_, data_ + position_ + taken);
    position_ += taken;
    return bytes;
}

FuzzInput FuzzInput::Split(size_t count) {
    const size_t taken = count < Left() ? count : Left();
    FuzzInput part(data_ + position_, taken);
    position_ += taken;
    return part;
}

}  // namespace pbxfuzz
