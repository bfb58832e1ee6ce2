// Fixed-position fields of exchange reports, and small text helpers.
#pragma once

#include <cstdint>

namespace pbx {

// A decimal field of width bytes at offset, read on its own bytes: leading
// white space, an optional sign, digits up to the first other byte; no digit
// gives 0. Bytes at or beyond length are absent.
int32_t DecimalField(const uint8_t* data, int32_t length, int32_t offset, int32_t width);

// A text field: its bytes up to a zero byte, the end of the field or the end
// of the data, whichever comes first. out holds at least width + 1 bytes.
void TextField(const uint8_t* data, int32_t length, int32_t offset, int32_t width, char* out);

// The byte at offset, or -1 when it is absent.
int ByteAt(const uint8_t* data, int32_t length, int32_t offset);

// C white space: blank, tab, line feed, vertical tab, form feed, carriage return.
bool IsSpace(unsigned char c);

// Trims white space from both ends, in place.
void TrimBoth(char* text);

// Drops trailing bytes that, read as signed 8-bit values, are not above 0x20.
void TrimTrailingFiller(char* text);

// Whole-text comparison ignoring the case of ASCII letters only.
bool EqualsIgnoringAsciiCase(const char* a, const char* b);

// The text, or "" for a null handle.
const char* TextOrEmpty(const char* text);

}  // namespace pbx
