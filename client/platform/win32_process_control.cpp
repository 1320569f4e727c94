#include "platform/process_control.h"

#ifdef _WIN32
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/logging.h"
#include "core/threads.h"
#include "platform/win32_api.h"

namespace quillane {
namespace {

using namespace win32;

const Logger& win32_process_control_log() { return get_logger("App"); }

// The handler releases the semaphore once per request; the listener takes it once per run.
Handle g_requests = nullptr;
std::atomic<bool> g_listen_interrupt{false};
std::atomic<bool> g_listen_terminate{false};
std::atomic<int> g_request_count{0};
std::atomic<bool> g_second_request_exits{false};
std::atomic<bool> g_listeners_ending{false};

// The "signal-listener" threads, for the life of the process. When the process ends normally (not
// through exit_now) every listener is woken to end, and joined.
class Listeners {
public:
    ~Listeners() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        g_listeners_ending.store(true);
        if (g_requests && !threads.empty()) ReleaseSemaphore(g_requests, static_cast<long>(threads.size()), nullptr);
        for (std::thread& thread : threads) thread.join();
    }

    void add(std::thread thread) {
        std::lock_guard lock(mutex_);
        threads_.push_back(std::move(thread));
    }

private:
    std::mutex mutex_;  // guards threads_
    std::vector<std::thread> threads_;
};

Listeners& listeners() {
    static Listeners instance;
    return instance;
}

// Windows runs the handler on a thread of its own, not inside an interrupted one, but it still
// only counts and wakes the listener so both versions behave alike.
Bool __stdcall on_console_event(Dword ctrl_type) {
    const bool interrupt = ctrl_type == CTRL_C_EVENT || ctrl_type == CTRL_BREAK_EVENT;
    const bool terminate =
        ctrl_type == CTRL_CLOSE_EVENT || ctrl_type == CTRL_LOGOFF_EVENT || ctrl_type == CTRL_SHUTDOWN_EVENT;
    if (interrupt && g_listen_interrupt.load()) {
        if (g_second_request_exits.load() && g_request_count.fetch_add(1) >= 1) exit_now(1);
        ReleaseSemaphore(g_requests, 1, nullptr);
        return 1;
    }
    if (terminate && g_listen_terminate.load()) {
        if (g_second_request_exits.load() && g_request_count.fetch_add(1) >= 1) exit_now(1);
        ReleaseSemaphore(g_requests, 1, nullptr);
        // Windows ends the process as soon as this returns (or its own time-out passes); the
        // clean-up ends it first.
        Sleep(INFINITE);
        return 1;
    }
    return 0;  // the default: the next handler, in the end the system's
}

}  // namespace

void listen_for_stop_requests(std::initializer_list<StopRequest> requests, std::function<void()> on_request,
                              bool second_request_exits) {
    g_second_request_exits.store(second_request_exits);
    if (!g_requests) g_requests = CreateSemaphoreW(nullptr, 0, LONG_MAX, nullptr);
    if (!g_requests) {
        win32_process_control_log().error("Cannot install signal handler: {}", fmt::format("error {}", GetLastError()));
        return;
    }
    Handle requests_ready = g_requests;
    listeners().add(start_thread("signal-listener", [requests_ready, on_request = std::move(on_request)] {
        while (WaitForSingleObject(requests_ready, INFINITE) == WAIT_OBJECT_0) {
            if (g_listeners_ending.load()) return;
            on_request();
        }
    }));
    for (StopRequest request : requests) {
        if (request == StopRequest::Interrupt) g_listen_interrupt.store(true);
        if (request == StopRequest::Terminate) g_listen_terminate.store(true);
    }
    if (!SetConsoleCtrlHandler(on_console_event, 1))
        win32_process_control_log().error("Cannot install signal handler: {}", fmt::format("error {}", GetLastError()));
}

void exit_now(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), static_cast<unsigned>(code));
    std::_Exit(code);  // not reached
}

}  // namespace quillane
#endif
