/*
 * Walks the format once: Parse reads each directive, and Number or Text writes its argument
 * through a LineWriter that drops whatever does not fit. When Parse rejects a directive or %c is
 * given a zero byte, the partial output is abandoned and vsnprintf formats the line again from its
 * first argument. That restart relies on a copy of the argument list taken before any argument is
 * read.
 */
#include "common/line_format.h"

#include <cstdint>
#include <cstdio>

namespace pbx {
namespace {

class LineWriter {
public:
    // One byte is held back for the terminator, so size must be at least 1; 0 would wrap room_ to
    // a huge value.
    LineWriter(char* out, size_t size) : out_(out), room_(size - 1) {}

    bool Full() const { return length_ == room_; }

    void Put(char c) {
        if (length_ < room_) out_[length_++] = c;
    }

    void Pad(char c, size_t count) {
        // Stopping at a full line is harmless because nothing counts the lost characters, and a
        // large width costs no more than the room left.
        for (; count > 0 && !Full(); --count) Put(c);
    }

    void Finish() { out_[length_] = '\0'; }

private:
    char* out_;
    size_t room_;
    size_t length_ = 0;
};

struct Directive {
    bool left = false;
    bool zero = false;
    size_t width = 0;
    char conversion = 0;
};

// Reads the directive after a '%'; false for one this writer does not know.
bool Parse(const char*& p, Directive& d) {
    for (;; ++p) {
        if (*p == '-') {
            // Both flags may be set, as in %-05d; Number then lets the left flag win and pads with
            // blanks, as printf does.
            d.left = true;
        } else if (*p == '0') {
            d.zero = true;
        } else {
            break;
        }
    }
    for (; *p >= '0' && *p <= '9'; ++p) {
        d.width = d.width * 10 + static_cast<size_t>(*p - '0');
        // Checked after every digit, so the width is at most 4096 before the next one and the
        // multiplication cannot overflow.
        if (d.width > 4096) return false;
    }
    // A format that ends right after '%' gives a zero byte here, which the default case rejects.
    d.conversion = *p;
    switch (d.conversion) {
        case 'd':
            return true;
        case 's':
        case 'c':
            return !d.zero;
        case '%':
            return !d.left && !d.zero && d.width == 0;
        default:
            return false;
    }
}

void Number(LineWriter& line, const Directive& d, int value) {
    char digits[12];
    size_t count = 0;
    // Widened before negating, since the lowest int has no positive counterpart in int.
    int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    const size_t length = count + (value < 0 ? 1 : 0);
    const size_t padding = d.width > length ? d.width - length : 0;
    if (!d.left && !d.zero) line.Pad(' ', padding);
    if (value < 0) line.Put('-');
    // Zeros go between sign and digits, blanks before the sign: -42 in width 5 has a padding of 2
    // and gives "-0042" with the zero flag, "  -42" without.
    if (!d.left && d.zero) line.Pad('0', padding);
    while (count > 0) line.Put(digits[--count]);
    if (d.left) line.Pad(' ', padding);
}

void Text(LineWriter& line, const Directive& d, const char* text) {
    if (text == nullptr) text = "(null)";
    size_t length = 0;
    // Only as far as the padding needs to know.
    if (d.width > 0)
        while (length < d.width && text[length] != '\0') ++length;
    // A width only pads and never cuts: for "abcdef" in width 3 the count stops at 3, the padding
    // is 0 and the whole text is written.
    const size_t padding = d.width > length ? d.width - length : 0;
    if (!d.left) line.Pad(' ', padding);
    for (; *text != '\0' && !line.Full(); ++text) line.Put(*text);
    if (d.left) line.Pad(' ', padding);
}

}  // namespace

void FormatLine(char* out, size_t size, const char* format, va_list args) {
    va_list whole;
    // Must come before the first va_arg: args moves on with each directive, and the fallback needs
    // the list from its start.
    va_copy(whole, args);
    LineWriter line(out, size);
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            line.Put(*p);
            continue;
        }
        ++p;
        Directive d;
        if (!Parse(p, d)) {
            std::vsnprintf(out, size, format, whole);
            va_end(whole);
            return;
        }
        switch (d.conversion) {
            case 'd':
                Number(line, d, va_arg(args, int));
                break;
            case 's':
                Text(line, d, va_arg(args, const char*));
                break;
            case 'c': {
                // Made into a one-character text so that Text applies the width and the left flag
                // to it.
                const char c[2] = {static_cast<char>(va_arg(args, int)), '\0'};
                // A zero byte is written as vsnprintf writes it, and ends the line there.
                if (c[0] == '\0') {
                    std::vsnprintf(out, size, format, whole);
                    va_end(whole);
                    return;
                }
                Text(line, d, c);
                break;
            }
            case '%':
                line.Put('%');
                break;
        }
    }
    line.Finish();
    va_end(whole);
}

}  // namespace pbx
