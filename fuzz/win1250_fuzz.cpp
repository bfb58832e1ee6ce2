// The host's Windows-1250 to UTF-8 conversion on any text: the result is
// valid UTF-8, every byte becomes exactly one character (an undefined one
// U+FFFD), ASCII passes unchanged, and converting the text whole or byte by
// byte gives the same result (the output buffer is refilled mid-text).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "session/win1250.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

// The number of characters, or -1 when the text is not valid UTF-8.
long Utf8Characters(const std::string& text) {
    long count = 0;
    for (size_t i = 0; i < text.size(); ++count) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t length;
        unsigned long value;
        if (lead < 0x80) { length = 1; value = lead; }
        else if ((lead & 0xE0) == 0xC0) { length = 2; value = lead & 0x1F; }
        else if ((lead & 0xF0) == 0xE0) { length = 3; value = lead & 0x0F; }
        else if ((lead & 0xF8) == 0xF0) { length = 4; value = lead & 0x07; }
        else return -1;
        if (i + length > text.size()) return -1;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return -1;
            value = value << 6 | (next & 0x3F);
        }
        static const unsigned long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
        i += length;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static pbxhost::Win1250ToUtf8 convert;
    if (!convert.ok()) Fail("iconv has no WINDOWS-1250");
    // The driver hands texts over NUL-terminated: the text ends at the first NUL.
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));

    const std::string whole = convert(text.c_str());
    if (Utf8Characters(whole) != static_cast<long>(text.size())) Fail("not one valid UTF-8 character per byte");
    std::string pieces;
    for (char c : text) {
        const char one[2] = {c, '\0'};
        const std::string piece = convert(one);
        if (static_cast<unsigned char>(c) < 0x80 && piece != std::string(1, c)) Fail("ASCII changed");
        pieces += piece;
    }
    if (pieces != whole) Fail("whole and byte by byte differ");
    if (!convert(nullptr).empty()) Fail("no text gave some");
    return 0;
}
