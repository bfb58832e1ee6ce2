// pbxlink_bench: every figure of the driver's own cost, then a summary of the
// figures against their goals. Benchmarks, not tests: nothing here fails.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "figures.h"
#include "options.h"
#include "registration.h"

int main(int argc, char** argv) {
    std::vector<char*>* rest = pbxbench::ParseOptions(argc, argv);
    if (rest == nullptr) return 2;
    int restCount = static_cast<int>(rest->size()) - 1;
    benchmark::Initialize(&restCount, rest->data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest->data())) return 2;
    if (!pbxbench::PrepareTraceDirectory()) {
        std::fprintf(stderr, "pbxlink_bench: no directory to write trace files in\n");
        return 2;
    }
    std::printf("trace files in %s; real-time samples scaled by %g\n",
                pbxbench::TheOptions().traceDirectory.c_str(), pbxbench::TheOptions().realScale);

    pbxbench::RegisterVirtualTimeBenchmarks();
    pbxbench::RegisterTraceBenchmarks();
    pbxbench::RegisterRealTimeBenchmarks();

    pbxbench::FiguresReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    pbxbench::RemoveTraceDirectory();
    return 0;
}
