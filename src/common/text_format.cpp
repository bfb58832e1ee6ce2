/*
 * Formats in a single pass that stores what fits and counts everything, so the returned length
 * shows a caller whether the text was cut. FormatText only wraps its arguments for FormatTextV,
 * where Parse reads each directive and Number or String writes it through a TextWriter. A
 * directive Parse rejects, or a zero byte for %c, clears a flag that ends the pass. The whole text
 * is then formatted again by vsnprintf from an untouched copy of the arguments, overwriting the
 * partial output.
 */
#include "common/text_format.h"

#include <cstdint>
#include <cstdio>

namespace pbx {
namespace {

// Writes what fits and counts it all.
class TextWriter {
public:
    TextWriter(char* out, size_t size) : out_(out), room_(size - 1) {}

    void Put(char c) {
        // length_ keeps growing past room_, so this test guards every store while the count goes
        // on.
        if (length_ < room_) out_[length_] = c;
        ++length_;
    }

    void Pad(char c, size_t count) {
        // Runs to the end even when the buffer is full, because the lost padding still belongs to
        // the returned length.
        for (; count > 0; --count) Put(c);
    }

    int Finish() {
        // With a size of 8 and a text of 10 characters, 7 are stored, the terminator goes to index
        // 7 and 10 is returned.
        out_[length_ < room_ ? length_ : room_] = '\0';
        return static_cast<int>(length_);
    }

private:
    char* out_;
    size_t room_;
    size_t length_ = 0;
};

// Wider fields than the driver's texts ever ask for go to vsnprintf, which
// also keeps the width's arithmetic far from overflow.
constexpr size_t kWidestField = 4096;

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
            // Flags are taken in any order and number, so the first digit of the width is 1 to 9;
            // a 0 before it is a flag.
            d.left = true;
        } else if (*p == '0') {
            d.zero = true;
        } else {
            break;
        }
    }
    for (; *p >= '0' && *p <= '9'; ++p) {
        d.width = d.width * 10 + static_cast<size_t>(*p - '0');
        // Tested digit by digit: the largest value ever formed is 4096 * 10 + 9, and anything over
        // the limit leaves at once.
        if (d.width > kWidestField) return false;
    }
    d.conversion = *p;
    switch (d.conversion) {
        case 'd':
            return true;
        case 's':
        case 'c':
            // The zero flag has no defined meaning for text or characters, so vsnprintf is left to
            // decide.
            return !d.zero;
        case '%':
            return !d.left && !d.zero && d.width == 0;
        default:
            return false;
    }
}

void Number(TextWriter& text, const Directive& d, int value) {
    char digits[12];
    size_t count = 0;
    int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
    do {
        // Digits come out lowest first, 42 as '2' then '4', and are written back to front below.
        // The do loop makes 0 give one digit.
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    const size_t length = count + (value < 0 ? 1 : 0);
    const size_t padding = d.width > length ? d.width - length : 0;
    if (!d.left && !d.zero) text.Pad(' ', padding);
    // The sign goes after blank padding but before zero padding: -7 in width 4 is "  -7" or
    // "-007".
    if (value < 0) text.Put('-');
    if (!d.left && d.zero) text.Pad('0', padding);
    while (count > 0) text.Put(digits[--count]);
    if (d.left) text.Pad(' ', padding);
}

void String(TextWriter& text, const Directive& d, const char* s) {
    // A null text is printed as a word instead of being read, and the width applies to that word
    // as well.
    if (s == nullptr) s = "(null)";
    size_t length = 0;
    // Only as far as the padding needs to know.
    if (d.width > 0)
        while (length < d.width && s[length] != '\0') ++length;
    const size_t padding = d.width > length ? d.width - length : 0;
    if (!d.left) text.Pad(' ', padding);
    for (; *s != '\0'; ++s) text.Put(*s);
    if (d.left) text.Pad(' ', padding);
}

}  // namespace

int FormatTextV(char* out, size_t size, const char* format, va_list args) {
    va_list whole;
    // The pass consumes args as it goes, so the copy is the only list still at the first argument
    // when the fallback is needed.
    va_copy(whole, args);
    TextWriter text(out, size);
    bool ours = true;
    for (const char* p = format; ours && *p != '\0'; ++p) {
        if (*p != '%') {
            text.Put(*p);
            continue;
        }
        ++p;
        Directive d;
        if (!Parse(p, d)) {
            ours = false;
            break;
        }
        switch (d.conversion) {
            case 'd':
                Number(text, d, va_arg(args, int));
                break;
            case 's':
                String(text, d, va_arg(args, const char*));
                break;
            case 'c': {
                const char c[2] = {static_cast<char>(va_arg(args, int)), '\0'};
                // vsnprintf writes the zero byte into the text and goes on after it.
                if (c[0] == '\0') {
                    // The break below leaves only the switch; the loop ends when its condition
                    // next tests ours.
                    ours = false;
                } else {
                    String(text, d, c);
                }
                break;
            }
            case '%':
                text.Put('%');
                break;
        }
    }
    // Both branches return the length of the uncut text, but vsnprintf may also give a negative
    // value on an encoding error.
    const int length = ours ? text.Finish() : std::vsnprintf(out, size, format, whole);
    va_end(whole);
    return length;
}

int FormatText(char* out, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = FormatTextV(out, size, format, args);
    va_end(args);
    return length;
}

}  // namespace pbx
