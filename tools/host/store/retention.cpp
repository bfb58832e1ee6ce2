/*
 * Deletes what has outlived the days to keep, reckoned in local time: log rows, sent outbox
 * entries and trace files. RunIfDue sets the pace and calls PruneOlderThan, which works on the
 * database under the store's lock and then on the program's directory; PruneTraces follows for the
 * host's own directory. All of them add to one Pruned, from which RunIfDue writes its console
 * lines.
 */
#include "store/retention.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/host_time.h"
#include "store/outbox.h"
#include "store/sqlite_statement.h"

namespace pbxhost {
namespace {

// "YYYYMMDD" of the day keepDays before today, local time.
std::string FirstDayKept(int keepDays) {
    time_t now = time(nullptr);
    struct tm day {};
    localtime_r(&now, &day);
    // May go to zero or below; mktime carries it into the month before. On 3 March with 5 days
    // kept it is -2, which becomes 26 February (in a leap year the 27th).
    day.tm_mday -= keepDays;
    day.tm_hour = 12;  // noon: a change of summer time cannot move the date
    day.tm_isdst = -1;
    mktime(&day);
    char text[48];
    std::snprintf(text, sizeof text, "%04d%02d%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
    return text;
}

// "PKT_YYYYMMDD.TXT" gives "YYYYMMDD"; anything else nothing.
std::string TraceDay(const std::string& name) {
    // Exactly 4 + 8 + 4 characters, checked first so that the cuts below stay inside the name.
    if (name.size() != 16 || name.compare(0, 4, "PKT_") != 0 || name.compare(12, 4, ".TXT") != 0) return "";
    const std::string day = name.substr(4, 8);
    return IsIsoDate(day.substr(0, 4) + "-" + day.substr(4, 2) + "-" + day.substr(6, 2)) ? day : "";
}

// Local midnight of the first day kept, in milliseconds since 1970.
int64_t CutoffMs(int keepDays) {
    time_t now = time(nullptr);
    struct tm day {};
    localtime_r(&now, &day);
    day.tm_mday -= keepDays;
    // Midnight, not noon as in FirstDayKept: here the moment itself is the result. With tm_isdst
    // at -1, mktime works out summer time for that date rather than for today.
    day.tm_hour = day.tm_min = day.tm_sec = 0;
    day.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&day)) * 1000;
}

}  // namespace

bool PruneOlderThan(Store& store, int keepDays, const std::string& traceDirectory, Pruned& pruned,
                    std::string& error) {
    const std::string firstKept = FirstDayKept(keepDays);
    const std::string firstKeptIso = firstKept.substr(0, 4) + "-" + firstKept.substr(4, 2) + "-" + firstKept.substr(6, 2);
    const bool ok = store.WithDatabase(
        [&](sqlite3* db, std::string& why) {
            // Compared as text: "2024-05-01 00:00:00" sorts after "2024-05-01", so the whole of
            // the first day kept stays.
            Statement prune(db, "DELETE FROM log WHERE logged_at < ?1");
            if (!prune.Prepared(why) || !prune.Bind(1, firstKeptIso).Run(why)) return false;
            pruned.logRows += sqlite3_changes(db);
            // The outbox's sent entries go with the log; a record waiting
            // for the central database is never pruned.
            return PruneSentEntries(db, CutoffMs(keepDays), pruned.outboxEntries, pruned.heldBack, why);
        },
        error);
    // When the database part fails, the trace files are left for the next run.
    return ok && PruneTraces(keepDays, traceDirectory, pruned, error);
}

bool PruneTraces(int keepDays, const std::string& traceDirectory, Pruned& pruned, std::string& error) {
    const std::string firstKept = FirstDayKept(keepDays);
    DIR* dir = opendir(traceDirectory.c_str());
    if (dir == nullptr) return true;  // no traces, nothing to prune
    for (struct dirent* entry; (entry = readdir(dir)) != nullptr;) {
        const std::string name = entry->d_name;
        const std::string day = TraceDay(name);
        // Eight digits each, so text order is date order; the first day kept is not below itself
        // and stays.
        if (day.empty() || day >= firstKept) continue;
        // A file that cannot be deleted does not stop the rest. The first such error is kept and
        // the result is still true, so a caller must look at error as well.
        if (unlink((traceDirectory + "/" + name).c_str()) == 0) ++pruned.traceFiles;
        else if (error.empty()) error = traceDirectory + "/" + name + ": " + std::strerror(errno);
    }
    closedir(dir);
    return true;
}

std::string ProgramDirectory() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    // readlink writes no terminating zero; the length it returned bounds the text.
    std::string text(path, static_cast<size_t>(n));
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
}

Retention::Retention(int keepDays, Store& store, Console& console, std::string hostTraces)
    : keepDays_(keepDays),
      store_(store),
      console_(console),
      traceDirectory_(ProgramDirectory()),
      hostTraces_(std::move(hostTraces)),
      next_(Clock::now()) {}

// With pruning off the time given moves along with now, so it is never reached.
Retention::Clock::time_point Retention::Due(Clock::time_point now) const {
    if (keepDays_ <= 0) return now + std::chrono::hours(24);
    return next_;
}

void Retention::RunIfDue(Clock::time_point now) {
    if (keepDays_ <= 0 || now < next_) return;
    // Set before the work, so that a failing prune is tried again in an hour and not at every
    // call.
    next_ = now + std::chrono::hours(1);
    Pruned pruned;
    std::string error;
    bool ok = PruneOlderThan(store_, keepDays_, traceDirectory_, pruned, error);
    if (ok && !hostTraces_.empty() && hostTraces_ != traceDirectory_)
        ok = PruneTraces(keepDays_, hostTraces_, pruned, error);
    if (pruned.logRows > 0 || pruned.traceFiles > 0) {
        console_.Line("host: pruned " + std::to_string(pruned.logRows) + " log row(s) and " +
                      std::to_string(pruned.traceFiles) + " trace file(s) older than " + std::to_string(keepDays_) +
                      " day(s)");
    }
    if (pruned.heldBack > 0)
        console_.Line("host: retention holds back " + std::to_string(pruned.heldBack) + " record(s) older than " +
                      std::to_string(keepDays_) + " day(s): the central database does not have them yet");
    // ok with an error set means that a trace file could not be deleted.
    if (!ok || !error.empty()) console_.Problem("host: pruning: " + error);
}

}  // namespace pbxhost
