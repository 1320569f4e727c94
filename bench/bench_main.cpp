// The main of every benchmark that paints nothing: Google Benchmark's own, with the shared fixtures
// torn down before main returns (bench_fixture.h), and the program's work queues, which the code
// measured posts its work to, as start-up makes them.
#include <benchmark/benchmark.h>

#include "bench_fixture.h"
#include "core/work_queues.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    quillane::WorkQueues queues;
    benchmark::RunSpecifiedBenchmarks();
    quillane::bench::run_teardowns();
    benchmark::Shutdown();
    return 0;
}
