// The main of every benchmark that builds widgets or paints. Its one application lives in main, so
// it goes before the program's static objects and Qt's own at exit: an application destroyed after
// Qt's globals crashes the program once its results are printed, and a run of every benchmark
// could not tell that from a failure. The shared fixtures (bench_fixture.h) go before it, and the
// program's work queues, which the pages measured post their work to, after them.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "bench_fixture.h"
#include "core/work_queues.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    QApplication application(argc, argv);
    quillane::WorkQueues queues;
    benchmark::RunSpecifiedBenchmarks();
    quillane::bench::run_teardowns();
    benchmark::Shutdown();
    return 0;
}
