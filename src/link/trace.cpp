#include "link/trace.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/date_time.h"
#include "common/host_log.h"
#include "common/texts.h"
#include "link/byte_text.h"

namespace pbx {
namespace {

// The trace takes its directory from the first 255 characters of the
// program's path at most, whatever longer path the platform can give.
constexpr size_t kProgramPathSize = 256;
// Directory, separator, "PKT_", eight digits, ".TXT" and the terminator.
constexpr size_t kTraceNameSize = kProgramPathSize + 18;
constexpr size_t kChunkSize = 256;

// Today's file beside the running program into name; false when it cannot be
// formed, with name holding as much of it as could be (possibly nothing).
bool FormTraceName(Platform& platform, const DateTime& now, char* name, size_t size) {
    name[0] = '\0';
    char directory[kProgramPathSize];
    if (!platform.ExecutablePath(directory, sizeof directory)) return false;
    directory[sizeof directory - 1] = '\0';
    const char separator = platform.PathSeparator();
    char* cut = std::strrchr(directory, separator);
    char date[9];
    const bool dated = FormatDateTime(now, "%Y%m%d", date, sizeof date);
    if (cut == nullptr) {
        // No directory to put the file in; name what would have been written.
        if (dated) std::snprintf(name, size, "PKT_%s.TXT", date);
        return false;
    }
    *cut = '\0';
    if (!dated) {
        std::snprintf(name, size, "%s%c", directory, separator);
        return false;
    }
    std::snprintf(name, size, "%s%cPKT_%s.TXT", directory, separator, date);
    return true;
}

// Runs at once append to the same day's file. Under this lock each entry goes
// in with one write, and an entry that follows another run's starts a line of
// its own, so that no line mixes the traffic of two links.
std::mutex g_fileLock;
const RunState* g_lastWriter = nullptr;  // null: no run going on wrote last

bool WantsHeader(const RunState& state, int32_t direction, const DateTime& now) {
    if (direction != state.lastTraceDirection) return true;
    return WholeSecondsBetween(now, state.lastTraceTime) > 1;
}

// Appends header and bytes in as few writes as the chunk allows: one for a
// single byte.
bool AppendEntry(Platform& platform, const char* name, const char* header, const uint8_t* bytes, int32_t count) {
    char chunk[kChunkSize];
    size_t used = std::strlen(header);
    std::memcpy(chunk, header, used);
    bool ok = true;
    for (int32_t i = 0; i < count; ++i) {
        if (used + kByteTextMax > sizeof chunk) {
            ok = platform.AppendToFile(name, chunk, used) && ok;
            used = 0;
        }
        used += WriteByteText(bytes[i], chunk + used);
    }
    return platform.AppendToFile(name, chunk, used) && ok;
}

void ReportFailureOnce(const RunContext& run, const char* name) {
    if (run.state.traceFailureLogged) return;
    run.state.traceFailureLogged = true;
    LogFormattedAt(run, run.platform.Now(), text::kTraceFailedFormat, name);
}

}  // namespace

void WriteTrace(const RunContext& run, const uint8_t* bytes, int32_t count, int32_t direction) {
    if (run.host.traceEnabled == 0) return;
    if (bytes == nullptr) count = 0;

    const DateTime now = run.platform.Now();
    char name[kTraceNameSize];
    const bool named = FormTraceName(run.platform, now, name, sizeof name);

    bool written = false;
    {
        std::lock_guard<std::mutex> hold(g_fileLock);
        const bool anotherRunWroteLast = g_lastWriter != nullptr && g_lastWriter != &run.state;
        char header[32] = "";
        if (anotherRunWroteLast || WantsHeader(run.state, direction, now)) {
            char time[16];
            if (!FormatDateTime(now, "%H:%M:%S", time, sizeof time)) time[0] = '\0';
            std::snprintf(header, sizeof header, "\r\n%s %s: ", time, direction == kTraceTx ? "TX" : "RX");
        }
        if (named) {
            written = AppendEntry(run.platform, name, header, bytes, count);
            g_lastWriter = &run.state;
        }
    }

    // The link goes on whatever becomes of its trace; the host hears of a
    // failing trace once per run.
    if (!written) ReportFailureOnce(run, name);

    run.state.lastTraceTime = now;
    run.state.lastTraceDirection = direction;
}

void EndTrace(const RunContext& run) {
    std::lock_guard<std::mutex> hold(g_fileLock);
    if (g_lastWriter == &run.state) g_lastWriter = nullptr;
}

}  // namespace pbx
