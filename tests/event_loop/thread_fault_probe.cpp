// A small program that sets up logging and the crash hooks the way start-up does, then overflows
// its stack on the kind of thread its argument names; test_thread_faults runs it in a temporary
// working and home folder and reads the fault log it leaves.
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include "core/crash_handler.h"
#include "core/logging.h"
#include "core/threads.h"
#include "core/work_queue.h"
#include "event_loop/event_loop_thread.h"

namespace {

volatile int g_overflow_limit = 1 << 30;
volatile int g_sink = 0;

// Deep enough to run out of any thread's stack; each frame keeps a buffer the compiler cannot drop.
[[gnu::noinline]] int probe_overflow_here(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth >= g_overflow_limit) return frame[0];
    return probe_overflow_here(depth + 1) + frame[0];
}

void overflow() { g_sink = probe_overflow_here(0); }

}  // namespace

int main(int argc, char** argv) {
    using namespace quillane;
    init_logging(false);
    install_crash_hooks();
    QCoreApplication application(argc, argv);
    const std::string kind = argc > 1 ? argv[1] : "";
    if (kind == "start_thread") {
        std::thread thread = start_thread("probe-thread", overflow);
        thread.join();
    } else if (kind == "work_queue") {
        WorkQueue queue({.name = "probe-queue"});
        queue.post("probe-job", [](std::stop_token) { overflow(); });
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    } else if (kind == "event_loop") {
        EventLoopThread loop("probe-loop");
        loop.call(overflow);
    } else if (kind == "qthread") {
        // A thread Qt starts runs its body through the guard of the program's own threads.
        std::unique_ptr<QThread> thread(QThread::create([] { run_thread_body("probe-qthread", overflow); }));
        thread->start();
        thread->wait();
    } else if (kind == "pool_task") {
        // As the map canvas paints its bands on Qt's pool.
        QThreadPool::globalInstance()->start([] { run_thread_body("map-paint", overflow); });
        QThreadPool::globalInstance()->waitForDone();
    } else {
        std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
        return 2;
    }
    return 0;
}
