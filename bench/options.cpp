/*
 * Separates this program's flags from Google Benchmark's and looks after the directory for trace
 * files. ParseOptions has to run first, because it fills the one Options object that the other
 * functions read through TheOptions. PrepareTraceDirectory then settles the directory, and
 * RemoveTraceDirectory deletes it only if it was made here.
 */
#include "options.h"

#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pbxbench {
namespace {

void PrintUsage() {
    std::printf(
        "pbxlink_bench: the driver's own cost against its mandated pauses.\n"
        "  --quick                 a tenth of the real sleeps and polls, short timings (a check, not a figure)\n"
        "  --long                  ten times the real sleeps and polls (about 25 minutes in all)\n"
        "  --real-scale=<x>        any other multiple of them\n"
        "  --trace-dir=<dir>       write the trace benchmarks' files there (default: a new temp dir)\n"
        "  --trace-beside-program  also trace through the real platform, beside this program;\n"
        "                          only for a copy in a directory of its own (scripts/bench.sh)\n"
        "Google Benchmark's own flags follow.\n\n");
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

Options& TheOptions() {
    static Options options;
    return options;
}

// Returns null after reporting a bad value. Otherwise the result points to a static vector, so it
// outlives the call, and a second call overwrites it. Flags apply in order, so the last one to set
// the scale wins.
std::vector<char*>* ParseOptions(int argc, char** argv) {
    static char kQuickMinimumTime[] = "--benchmark_min_time=0.05";
    static std::vector<char*> rest;
    Options& options = TheOptions();
    bool quick = false;
    rest.assign(1, argv[0]);
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--quick") == 0) {
            options.realScale = 0.1;
            quick = true;
        } else if (std::strcmp(arg, "--long") == 0) {
            options.realScale = 10.0;
        } else if (StartsWith(arg, "--real-scale=")) {
            char* end = nullptr;
            const double scale = std::strtod(arg + std::strlen("--real-scale="), &end);
            // Text left over after the number is refused, as in "2x". Writing !(scale > 0.0)
            // instead of scale <= 0.0 also turns away NaN.
            if (end == nullptr || *end != '\0' || !(scale > 0.0) || scale > 1000.0) {
                std::fprintf(stderr, "pbxlink_bench: --real-scale wants a number above 0 and at most 1000\n");
                return nullptr;
            }
            options.realScale = scale;
        } else if (StartsWith(arg, "--trace-dir=")) {
            options.traceDirectory = arg + std::strlen("--trace-dir=");
            if (options.traceDirectory.empty()) {
                std::fprintf(stderr, "pbxlink_bench: --trace-dir wants a directory\n");
                return nullptr;
            }
        } else if (std::strcmp(arg, "--trace-beside-program") == 0) {
            options.traceBesideProgram = true;
        } else {
            // The flag is passed on as well, so that Google Benchmark prints its own help after
            // this one.
            if (std::strcmp(arg, "--help") == 0) PrintUsage();
            rest.push_back(argv[i]);
        }
    }
    // Placed ahead of the caller's flags, so a minimum time given on the command line comes later
    // and overrides it.
    if (quick) rest.insert(rest.begin() + 1, kQuickMinimumTime);
    // Ends the list with a null as argv does, which is why main takes the size less one as the
    // count.
    rest.push_back(nullptr);
    return &rest;
}

bool PrepareTraceDirectory() {
    Options& options = TheOptions();
    // A directory named by the user must exist and be writable; it is never marked as our own, so
    // its files are kept.
    if (!options.traceDirectory.empty()) return access(options.traceDirectory.c_str(), W_OK) == 0;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/pbxlink-bench-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    if (mkdtemp(&pattern[0]) == nullptr) return false;
    options.traceDirectory = pattern;
    options.ownTraceDirectory = true;
    return true;
}

void RemoveTraceDirectory() {
    Options& options = TheOptions();
    if (!options.ownTraceDirectory) return;
    // Only the files the benchmarks wrote: the directory is ours alone.
    if (DIR* dir = opendir(options.traceDirectory.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            // The files must go first, since rmdir removes only an empty directory.
            unlink((options.traceDirectory + "/" + entry->d_name).c_str());
        }
        closedir(dir);
    }
    rmdir(options.traceDirectory.c_str());
}

// Never gives fewer than 3: at a scale of 0.1, a base of 100 becomes 10, but a base of 20 comes to
// 2 and is raised to 3.
int ScaledCount(int base) {
    const double scaled = std::round(base * TheOptions().realScale);
    return scaled < 3.0 ? 3 : static_cast<int>(scaled);
}

}  // namespace pbxbench
