#include "platform/process_control.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/logging.h"
#include "core/threads.h"

namespace quillane {
namespace {

const Logger& posix_process_control_log() { return get_logger("App"); }

// The handler writes one byte per signal; the listener blocks on the reading end.
int g_signal_pipe[2] = {-1, -1};
std::atomic<int> g_request_count{0};
std::atomic<bool> g_second_request_exits{false};

extern "C" void on_signal(int) {
    const int saved = errno;
    if (g_second_request_exits.load() && g_request_count.fetch_add(1) >= 1) ::_exit(1);
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(g_signal_pipe[1], &byte, 1);
    errno = saved;
}

int signal_of(StopRequest request) { return request == StopRequest::Interrupt ? SIGINT : SIGTERM; }

// The "signal-listener" threads, for the life of the process. When the process ends normally (not
// through exit_now) the pipe's writing end is closed, which ends every listener's read, and they
// are joined.
class Listeners {
public:
    ~Listeners() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        const int write_end = std::exchange(g_signal_pipe[1], -1);
        if (write_end >= 0) ::close(write_end);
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

}  // namespace

void listen_for_stop_requests(std::initializer_list<StopRequest> requests, std::function<void()> on_request,
                              bool second_request_exits) {
    g_second_request_exits.store(second_request_exits);
    if (g_signal_pipe[0] < 0 && ::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        posix_process_control_log().error("Cannot install signal handler: {}", std::strerror(errno));
        return;
    }
    // The reading end blocks; only the handler's write must never block.
    ::fcntl(g_signal_pipe[0], F_SETFL, ::fcntl(g_signal_pipe[0], F_GETFL) & ~O_NONBLOCK);
    const int read_fd = g_signal_pipe[0];
    listeners().add(start_thread("signal-listener", [read_fd, on_request = std::move(on_request)] {
        for (;;) {
            char byte = 0;
            const auto n = ::read(read_fd, &byte, 1);
            if (n == 1) on_request();
            else if (n < 0 && errno == EINTR) continue;
            else return;
        }
    }));
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (StopRequest request : requests) sigaction(signal_of(request), &action, nullptr);
}

void exit_now(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

}  // namespace quillane
