// The program's own flags, read before Google Benchmark's.
#pragma once

#include <string>
#include <vector>

namespace pbxbench {

struct Options {
    // Multiplies the number of real sleeps and polls: --quick 0.1, --long 10.
    double realScale = 1.0;
    // The program runs from a directory of its own (scripts/bench.sh puts a
    // copy in a fresh temporary one), so the real platform may trace beside it.
    bool traceBesideProgram = false;
    // Where the trace benchmarks write; a fresh temporary directory unless given.
    std::string traceDirectory;
    bool ownTraceDirectory = false;
};

Options& TheOptions();

// Takes the program's flags out of argv and returns what is left for Google
// Benchmark (with --quick, a short minimum time ahead of the caller's flags, so
// those still win). Null, with a message, for a bad flag.
std::vector<char*>* ParseOptions(int argc, char** argv);

// Creates the trace directory when none was given; false when it cannot be had.
bool PrepareTraceDirectory();
void RemoveTraceDirectory();

// base scaled by the real-time scale, at least 3.
int ScaledCount(int base);

}  // namespace pbxbench
