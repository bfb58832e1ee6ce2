/*
 * Loads each named file whole and feeds them in order through one Conversation, whose events go
 * straight to the report. The conversation outlives the files, so an exchange begun at the end of
 * one can be finished in the next. A file that cannot be used is passed over and shows up only in
 * the status, while the others are still read.
 */
#include "trace_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "protocol/conversation.h"
#include "shared/wall_time.h"

namespace pbxtrace {
namespace {

bool ReadWhole(const std::string& path, std::string& data, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // Zeroed first, so that a failed fstat leaves size and mode at 0 and the file is still read. A
    // directory can be opened read-only, hence the test for it here.
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        error = "a directory";
        return false;
    }
    data.clear();
    // The size is only a hint for the buffer; the loop below reads until read() returns 0, so a
    // file that grows meanwhile is no trouble.
    if (info.st_size > 0) data.reserve(static_cast<size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Taken before close(), which may change errno.
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        data.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return true;
}

}  // namespace

bool DayOfTraceFile(const std::string& path, int64_t& dayNumber) {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() != 16 || name.compare(0, 4, "PKT_") != 0 || (name.compare(12, 4, ".TXT") != 0 &&
                                                                 name.compare(12, 4, ".txt") != 0))
        return false;
    // With eight digits assured, the std::stoi calls below cannot throw.
    for (size_t i = 4; i < 12; ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    const int year = std::stoi(name.substr(4, 4));
    const int month = std::stoi(name.substr(8, 2));
    const int day = std::stoi(name.substr(10, 2));
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    dayNumber = pbxclock::DaysFromCivil(year, month, day);
    return true;
}

ReadOutcome ReadTraceFiles(const std::vector<std::string>& files, int gapSeconds, TraceReport& report,
                           std::FILE* errors) {
    ReadOutcome outcome;
    pbxproto::Conversation conversation([&](const pbxproto::ConversationEvent& e) { report.OnEvent(e); }, gapSeconds);
    std::string current;
    // Captures current by reference: the loop sets it before each read, so a problem is reported
    // under the file being read.
    conversation.onProblem = [&](int line, const std::string& what) {
        if (line > 0) std::fprintf(errors, "pbxlink-trace: %s:%d: %s\n", current.c_str(), line, what.c_str());
        else std::fprintf(errors, "pbxlink-trace: %s: %s\n", current.c_str(), what.c_str());
    };
    int filesRead = 0, lines = 0, badLines = 0;
    int64_t bytes = 0;
    int64_t lastDay = -1;
    std::string data;
    for (const std::string& path : files) {
        current = path;
        std::string error;
        if (!ReadWhole(path, data, error)) {
            std::fprintf(errors, "pbxlink-trace: %s: cannot read it: %s\n", path.c_str(), error.c_str());
            outcome.status = 1;
            continue;
        }
        int64_t day = 0;
        const bool dated = DayOfTraceFile(path, day);
        // An undated first file gets day 0, as lastDay starts at -1; a later one passes the day -
        // 1 test below and may continue its predecessor.
        if (!dated) day = lastDay + 1;  // the next day, for the gaps
        lastDay = day;
        // Comes before ReadTrace, which delivers the events that belong under this heading.
        report.StartFile(path, day, dated);
        // Only the next day's file continues the line of the day before.
        pbxproto::TraceContinuation continuation = conversation.Continuation();
        if (continuation.known && continuation.time / 86400 != day - 1) continuation.known = false;
        const pbxproto::TraceReadResult result =
            pbxproto::ReadTrace(data.data(), data.size(), day, continuation, conversation);
        if (!result.isTrace) {
            outcome.status = 1;
            continue;
        }
        ++filesRead;
        lines += result.lines;
        badLines += result.badLines;
        bytes += result.bytes;
    }
    // Ends the conversation before the totals are printed, so that what it still holds can be
    // counted.
    conversation.Finish();
    report.Finish(conversation, filesRead, lines, badLines, bytes);
    // An unusable file outranks bad lines: status 1 is never replaced by 3.
    if (outcome.status == 0 && badLines > 0) outcome.status = 3;
    return outcome;
}

}  // namespace pbxtrace
