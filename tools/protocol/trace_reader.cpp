#include "protocol/trace_reader.h"

#include <cstring>

namespace pbxproto {
namespace {

constexpr size_t kHeaderLength = 13;  // "HH:MM:SS TX: "
// A file whose first bytes hold no line header is not a trace.
constexpr size_t kProbeBytes = 64 * 1024;

// The value of a hex digit in either case, or -1, so that a caller can check both digits before it
// combines them.
int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

// How much of "HH:MM:SS TX: " the text matches from its start, in shape.
size_t HeaderShapeMatched(const char* text, size_t length) {
    // A 9 stands for a digit and ? for T or R; other characters stand for themselves. "12:34"
    // matches 5, a whole header 13.
    static const char kShape[] = "99:99:99 ?X: ";
    size_t i = 0;
    for (; i < length && i < kHeaderLength; ++i) {
        const char want = kShape[i];
        const char c = text[i];
        const bool ok = want == '9' ? Digit(c) : want == '?' ? (c == 'T' || c == 'R') : c == want;
        if (!ok) break;
    }
    return i;
}

bool ParseHeader(const char* text, size_t length, int& secondOfDay, bool& rx) {
    // The shape check comes first: it proves the positions below are digits, so the arithmetic
    // needs no further test.
    if (length < kHeaderLength || HeaderShapeMatched(text, length) != kHeaderLength) return false;
    const int hour = (text[0] - '0') * 10 + (text[1] - '0');
    const int minute = (text[3] - '0') * 10 + (text[4] - '0');
    const int second = (text[6] - '0') * 10 + (text[7] - '0');
    if (hour > 23 || minute > 59 || second > 59) return false;
    // 01:02:03 gives 3723; the largest value is 86399, so a line's time stays within its day.
    secondOfDay = hour * 3600 + minute * 60 + second;
    rx = text[9] == 'R';
    return true;
}

bool HasHeaderNear(const char* data, size_t size) {
    const size_t end = size < kProbeBytes ? size : kProbeBytes;
    int secondOfDay;
    bool rx;
    // The first line may start the file without a line break before it.
    if (ParseHeader(data, end, secondOfDay, rx)) return true;
    // Only the line break must lie within the probe; the header after it may run past, as the full
    // remaining size is passed.
    for (size_t i = 0; i < end; ++i)
        if (data[i] == '\n' && ParseHeader(data + i + 1, size - i - 1, secondOfDay, rx)) return true;
    return false;
}

// The time of day of the first line with a header, 0 if there is none.
int FirstLineTime(const char* data, size_t size) {
    // Text before the first line break is passed over, as are lines whose header does not parse.
    int secondOfDay = 0;
    bool rx;
    for (size_t i = 0; i < size; ++i)
        if (data[i] == '\n' && ParseHeader(data + i + 1, size - i - 1, secondOfDay, rx)) return secondOfDay;
    return 0;
}

// Lets the first max_ problems through and counts the rest. With a maximum of 50 and 53 problems,
// Finish tells of 3 more and 53 in all.
class Problems {
public:
    Problems(TraceSink& sink, int max) : sink_(sink), max_(max) {}
    void Tell(int line, const std::string& what) {
        if (++count_ <= max_) sink_.OnProblem(line, what);
    }
    void Finish() {
        if (count_ > max_)
            sink_.OnProblem(0, std::to_string(count_ - max_) + " more problems not shown, " +
                                   std::to_string(count_) + " in all");
    }

private:
    TraceSink& sink_;
    int max_;
    int count_ = 0;
};

// Turns an offset into a column counted from 1, the header included: the first byte after a header
// is at column 14.
std::string Column(size_t column) { return " at column " + std::to_string(column + 1); }

}  // namespace

TraceReadResult ReadTrace(const char* data, size_t size, int64_t dayNumber, const TraceContinuation& continuation,
                          TraceSink& sink, int maxProblems) {
    TraceReadResult result;
    if (size > 0 && !HasHeaderNear(data, size)) {
        result.isTrace = false;
        sink.OnProblem(0, "not a trace file: no line starts with \"HH:MM:SS TX: \" or \"HH:MM:SS RX: \"");
        return result;
    }
    Problems problems(sink, maxProblems);
    const int64_t dayStart = dayNumber * 86400;
    TracedByte traced;
    size_t start = 0;
    int line = 0;
    // With <= the text after a final line break still counts as a line, even when empty, which
    // keeps the count at line breaks plus one.
    while (start <= size) {
        const char* found = static_cast<const char*>(std::memchr(data + start, '\n', size - start));
        const size_t end = found ? static_cast<size_t>(found - data) : size;
        const bool last = found == nullptr;
        ++line;
        const char* text = data + start;
        size_t length = end - start;
        // Lines are split at LF, so the CR before it is still here; left in, it would be told as
        // an unescaped byte.
        if (length > 0 && text[length - 1] == '\r') --length;
        // Moved on before the first continue, so that skipped lines cannot hold the loop in place.
        start = end + 1;
        if (length == 0) continue;

        int secondOfDay = 0;
        size_t at = 0;
        if (ParseHeader(text, length, secondOfDay, traced.rx)) {
            traced.time = dayStart + secondOfDay;
            at = kHeaderLength;
        } else if (line == 1) {
            // The file's first bytes continue a line: the day before's last
            // one after midnight, or, from a driver just started, the
            // "last line" that its start set to TX at its start time.
            if (continuation.known) {
                traced.rx = continuation.rx;
                traced.time = continuation.time;
            } else {
                traced.rx = false;
                // Without a known continuation the bytes take the time of the next line that has a
                // header, or the start of the day.
                traced.time = dayStart + FirstLineTime(text, size - static_cast<size_t>(text - data));
            }
        } else {
            ++result.badLines;
            const size_t matched = HeaderShapeMatched(text, length);
            // "12:3" at the end of the data is a header cut off; the same text on an earlier line
            // is just a bad line.
            if (last && matched == length)
                problems.Tell(line, "line cut short in its header");
            else
                problems.Tell(line, "no line header \"HH:MM:SS TX: \" or \"HH:MM:SS RX: \"; line skipped");
            continue;
        }
        traced.line = line;
        traced.lineStart = true;
        bool lineBad = false;
        while (at < length) {
            const unsigned char c = static_cast<unsigned char>(text[at]);
            if (c == '<') {
                // The length test stands first, so the look ahead stays within the line. "<0A>"
                // gives 0 * 16 + 10 = 10.
                if (at + 3 < length && text[at + 3] == '>' && Hex(text[at + 1]) >= 0 && Hex(text[at + 2]) >= 0) {
                    traced.byte = static_cast<uint8_t>(Hex(text[at + 1]) * 16 + Hex(text[at + 2]));
                    at += 4;
                } else {
                    lineBad = true;
                    // Fewer than four characters are left at the end of the data, so an escape may
                    // have been cut; its remains are not passed on as bytes.
                    if (last && at + 4 > length) {
                        problems.Tell(line, "line cut short in an escape" + Column(at) + "; its byte is lost");
                        break;
                    }
                    problems.Tell(line, "bad escape \"" + std::string(text + at, length - at < 4 ? length - at : 4) +
                                            "\"" + Column(at) + " (a byte is written <HH>); read as the character <");
                    traced.byte = c;
                    // Moves on by one character, so what follows the < is read as usual: "<ZZ>"
                    // gives four bytes.
                    ++at;
                }
            } else {
                if (c < 0x20 || c > 0x7E) {
                    lineBad = true;
                    static const char kHex[] = "0123456789ABCDEF";
                    problems.Tell(line, std::string("byte <") + kHex[c >> 4] + kHex[c & 15] + "> written as itself" +
                                            Column(at) + " (the driver writes it as <HH>); read as it is");
                }
                traced.byte = c;
                ++at;
            }
            sink.OnByte(traced);
            traced.lineStart = false;
            ++result.bytes;
        }
        // Counts a line once, however many problems it had; lines without a header were counted
        // above and do not get here.
        if (lineBad) ++result.badLines;
        if (last) break;
    }
    result.lines = line;
    problems.Finish();
    return result;
}

}  // namespace pbxproto
