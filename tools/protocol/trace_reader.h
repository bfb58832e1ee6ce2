// Reads the driver's daily trace file (PKT_YYYYMMDD.TXT): lines of
// "\r\nHH:MM:SS TX: " or "RX: " followed by the bytes, printable ones as
// themselves and every other one as <HH>. The bytes come out one by one with
// their line's time and direction; what does not fit is told with its line
// number, and the rest is still read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pbxproto {

struct TracedByte {
    int64_t time = 0;  // seconds: the day number times 86400, plus the line's time of day
    bool rx = false;   // read by the driver (the exchange sent it); else written by it
    uint8_t byte = 0;
    bool lineStart = false;  // the first byte of its line
    int line = 0;            // 1 is the (normally empty) text before the first line break
};

class TraceSink {
public:
    virtual ~TraceSink() = default;
    virtual void OnByte(const TracedByte& traced) = 0;
    // Something in the file that is not as the driver writes it; line 0: the file as a whole.
    virtual void OnProblem(int line, const std::string& what) = 0;
};

struct TraceReadResult {
    bool isTrace = true;  // false: no line of the file looks like a trace line
    int lines = 0;        // line breaks plus one
    int badLines = 0;     // lines with a problem
    int64_t bytes = 0;    // traced bytes read
};

// Where a file starts in the middle of a line (the first byte after
// midnight continued the day before's last line): the direction and time it
// continues, if known.
struct TraceContinuation {
    bool known = false;
    bool rx = false;
    int64_t time = 0;
};

// Reads size bytes of a trace file of the given day (days since any fixed
// day, the same for every file of a reading). At most maxProblems problems
// are told one by one; the rest only counted, and told at the end.
TraceReadResult ReadTrace(const char* data, size_t size, int64_t dayNumber, const TraceContinuation& continuation,
                          TraceSink& sink, int maxProblems = 50);

}  // namespace pbxproto
