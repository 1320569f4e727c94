// The main of every benchmark that paints nothing: Google Benchmark's own, with the shared fixtures
// torn down before main returns (bench_fixture.h).
#include <benchmark/benchmark.h>

#include "bench_fixture.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    quillane::bench::run_teardowns();
    benchmark::Shutdown();
    return 0;
}
