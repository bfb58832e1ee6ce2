// A byte of the link as a person reads it on a line: printable ASCII as
// itself, any other byte as <XX>.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pbx {

// The most characters one byte takes.
constexpr size_t kByteTextMax = 4;

// Writes the byte's text at out (no terminator); returns its length.
inline size_t WriteByteText(uint8_t byte, char* out) {
    if (byte >= 0x20 && byte <= 0x7E) {
        out[0] = static_cast<char>(byte);
        return 1;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    out[0] = '<';
    out[1] = kHex[byte >> 4];
    out[2] = kHex[byte & 0x0F];
    out[3] = '>';
    return kByteTextMax;
}

}  // namespace pbx
