/*
 * Reads fixed-position fields out of a byte buffer and tidies zero-terminated text in place. The
 * buffer readers take the data length on every call, so a short report gives shorter or empty
 * fields instead of a read past its end. TextField copies a field out raw; the trimming functions
 * then work on such a terminated copy. IsSpace is the one definition of white space behind both
 * DecimalField and TrimBoth.
 */
#include "common/fields.h"

#include <cstdint>
#include <cstring>

namespace pbx {

bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int ByteAt(const uint8_t* data, int32_t length, int32_t offset) {
    return offset >= 0 && offset < length ? data[offset] : -1;
}

int32_t DecimalField(const uint8_t* data, int32_t length, int32_t offset, int32_t width) {
    int32_t end = offset + width;
    // Clips the field to the data: width 4 at offset 8 of 10 bytes reads only bytes 8 and 9. An
    // offset at or past length leaves both loops idle and gives 0.
    if (end > length) end = length;
    int32_t i = offset;
    while (i < end && IsSpace(data[i])) ++i;
    bool negative = false;
    if (i < end && (data[i] == '+' || data[i] == '-')) {
        negative = data[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < end && data[i] >= '0' && data[i] <= '9'; ++i) {
        // Fields are a few digits wide; the cap only keeps a wide one defined.
        value = value * 10 + (data[i] - '0');
        // Clamping after each digit keeps the next step at INT32_MAX * 10 + 9 at most, well inside
        // int64_t, and lets the negated value fit int32_t too.
        if (value > INT32_MAX) value = INT32_MAX;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

void TextField(const uint8_t* data, int32_t length, int32_t offset, int32_t width, char* out) {
    int32_t n = 0;
    for (; n < width && offset + n < length && data[offset + n] != 0; ++n) out[n] = static_cast<char>(data[offset + n]);
    // n never exceeds width, so the terminator lands at out[width] at the furthest.
    out[n] = '\0';
}

void TrimBoth(char* text) {
    size_t length = std::strlen(text);
    while (length > 0 && IsSpace(static_cast<unsigned char>(text[length - 1]))) --length;
    size_t start = 0;
    while (start < length && IsSpace(static_cast<unsigned char>(text[start]))) ++start;
    // Source and destination overlap when leading white space is dropped, which memmove allows and
    // memcpy does not.
    std::memmove(text, text + start, length - start);
    text[length - start] = '\0';
}

void TrimTrailingFiller(char* text) {
    // The signed reading makes bytes from 0x80 up negative, so a final 0x9E (-98) is dropped just
    // like a blank.
    size_t length = std::strlen(text);
    while (length > 0 && static_cast<signed char>(text[length - 1]) <= 0x20) --length;
    text[length] = '\0';
}

bool EqualsIgnoringAsciiCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        if (ca >= 'a' && ca <= 'z') ca = static_cast<unsigned char>(ca - 'a' + 'A');
        if (cb >= 'a' && cb <= 'z') cb = static_cast<unsigned char>(cb - 'a' + 'A');
        if (ca != cb) return false;
        // Reached only when both bytes are equal, so zero here means both texts ended together; a
        // shorter text has already failed the comparison at its terminator.
        if (ca == 0) return true;
    }
}

const char* TextOrEmpty(const char* text) { return text ? text : ""; }

}  // namespace pbx
