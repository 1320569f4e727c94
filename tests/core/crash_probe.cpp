// A small program that sets up logging and the crash hooks the way start-up does, then fails in the
// way its argument names; the crash tests run it in a temporary working and home folder.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/crash_handler.h"
#include "core/logging.h"
#include "core/paths.h"
#include "core/threads.h"

namespace {

volatile int g_after_fault = 0;

[[gnu::noinline]] void probe_fault_here() {
    std::raise(SIGSEGV);
    g_after_fault = 1;  // keeps this frame on the stack (no tail call)
}

volatile int g_overflow_limit = 1 << 30;

// Deep enough to run out of any thread's stack; each frame keeps a buffer the compiler cannot drop.
[[gnu::noinline]] int probe_overflow_here(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth >= g_overflow_limit) return frame[0];
    return probe_overflow_here(depth + 1) + frame[0];
}

[[gnu::noinline]] void probe_throw_here() { throw std::runtime_error("probe failure for ann@example.org"); }

}  // namespace

int main(int argc, char** argv) {
    using namespace quillane;
    init_logging(false);
    install_crash_hooks();
    std::string mode = argc > 1 ? argv[1] : "";
    get_logger("Probe").info("Token reply {{\"access_token\": \"at-secret\"}} from {}", (home_dir() / "x").string());

    if (mode == "main-throw") probe_throw_here();
    if (mode == "thread-throw") {
        std::thread worker = start_thread("probe-worker", [] { probe_throw_here(); });
        worker.join();
        get_logger("Probe").info("Still running");
        return 0;
    }
    if (mode == "thread-overflow") {
        std::thread worker = start_thread("probe-overflow", [] { g_after_fault = probe_overflow_here(0); });
        worker.join();
        return 0;
    }
    if (mode == "fault") {
        std::latch parked(1);
        // Never joined: the fault below ends the process while it waits.
        std::thread idle = start_thread("probe-idle", [&] {
            parked.count_down();
            for (;;) pause();
        });
        parked.wait();
        probe_fault_here();
        idle.join();
    }
    return 0;
}
