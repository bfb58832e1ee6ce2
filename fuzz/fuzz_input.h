// Reads a fuzz input front to back; past its end every read gives the
// fallback, so a short input is still a whole scenario.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pbxfuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Empty() const { return position_ >= size_; }
    size_t Left() const { return Empty() ? 0 : size_ - position_; }

    uint8_t Byte(uint8_t fallback = 0);
    int32_t Int32(int32_t fallback = 0);
    double Double(double fallback = 0.0);
    std::vector<uint8_t> Bytes(size_t count);
    // The next count bytes (or fewer) as an input of their own.
    FuzzInput Split(size_t count);

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

}  // namespace pbxfuzz
