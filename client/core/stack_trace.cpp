#include "core/stack_trace.h"

#include <backtrace.h>
#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "core/native_thread.h"

namespace quillane {
namespace {

// The signal that asks a thread to record its own stack; glibc keeps the first real-time signals.
int sample_signal() { return SIGRTMIN + 4; }

backtrace_state* g_state = nullptr;  // created once by install_stack_sampler, never freed
std::once_flag g_install_once;
std::atomic<bool> g_installed{false};

// One sample at a time: 0 idle, 1 requested, 2 being written by the target, 3 done.
std::atomic<int> g_request{0};
std::atomic<bool> g_busy{false};
// Read by the handler of whichever thread the signal reaches, also one a timed-out sample asked.
std::atomic<pthread_t> g_target{};
std::uintptr_t g_frames[MAX_STACK_FRAMES];
int g_frame_count = 0;

// Whether the sample asked now is this thread's: a signal of an earlier sample that timed out may
// arrive late, once the next one has named its own thread.
bool asked_of_this_thread() { return pthread_equal(pthread_self(), g_target.load()) != 0; }

void on_sample_signal(int) {
    int saved_errno = errno;
    int expected = 1;
    if (asked_of_this_thread() && g_request.compare_exchange_strong(expected, 2)) {
        if (!asked_of_this_thread()) {
            // The next sample named another thread between the two reads: it is handed back.
            g_request.store(1);
        } else {
            void* buffer[MAX_STACK_FRAMES + 2];
            int n = ::backtrace(buffer, MAX_STACK_FRAMES + 2);
            // Leave out this handler and the kernel's signal return frame.
            int count = 0;
            for (int i = 2; i < n; ++i) g_frames[count++] = reinterpret_cast<std::uintptr_t>(buffer[i]);
            g_frame_count = count;
            g_request.store(3);
        }
    }
    errno = saved_errno;
}

void sleep_a_millisecond() noexcept {
    timespec pause{0, 1'000'000};
    ::nanosleep(&pause, nullptr);
}

void ignore_error(void*, const char*, int) {}

struct FrameText {
    std::string* out;
    bool found = false;
};

std::string demangle(const char* name) {
    if (!name) return "??";
    int status = 0;
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status != 0 || !plain) return name;
    std::string text(plain);
    std::free(plain);
    return text;
}

int on_pc_info(void* data, std::uintptr_t, const char* file, int line, const char* function) {
    auto* frame = static_cast<FrameText*>(data);
    if (!function && !file) return 0;
    // Inlined calls come innermost first, like the frames themselves.
    std::string text = "  at " + demangle(function);
    if (file) text += " (" + std::string(file) + ":" + std::to_string(line) + ")";
    frame->out->append(text);
    frame->out->push_back('\n');
    frame->found = true;
    return 0;
}

void on_symbol(void* data, std::uintptr_t, const char* name, std::uintptr_t, std::uintptr_t) {
    auto* frame = static_cast<FrameText*>(data);
    if (!name) return;
    frame->out->append("  at " + demangle(name) + "\n");
    frame->found = true;
}

// Symbolised lines of one frame, innermost first (several when calls were inlined).
std::vector<std::string> frame_lines(std::uintptr_t pc) {
    std::string text;
    FrameText frame{&text};
    if (g_state) {
        backtrace_pcinfo(g_state, pc, on_pc_info, ignore_error, &frame);
        if (!frame.found) backtrace_syminfo(g_state, pc, on_symbol, ignore_error, &frame);
    }
    if (!frame.found) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "  at 0x%zx", static_cast<std::size_t>(pc));
        text = std::string(buffer) + "\n";
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

void write_all(int fd, const char* text, std::size_t size) noexcept {
    while (size > 0) {
        ssize_t n = ::write(fd, text, size);
        if (n <= 0) return;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

void write_text(int fd, const char* text) noexcept { write_all(fd, text, std::strlen(text)); }

void write_hex(int fd, std::uintptr_t value) noexcept {
    char buffer[2 + 2 * sizeof value + 1];
    int pos = static_cast<int>(sizeof buffer) - 1;
    buffer[pos] = '\0';
    do {
        buffer[--pos] = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    } while (value && pos > 2);
    buffer[--pos] = 'x';
    buffer[--pos] = '0';
    write_text(fd, buffer + pos);
}

void write_decimal(int fd, int value) noexcept {
    char buffer[16];
    int pos = static_cast<int>(sizeof buffer) - 1;
    buffer[pos] = '\0';
    unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
        buffer[--pos] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && pos > 0);
    write_text(fd, buffer + pos);
}

// The inlined calls of one frame, kept as libbacktrace's own strings (they outlive the call).
struct FdFrame {
    static constexpr int CAPACITY = 16;
    const char* function[CAPACITY];
    const char* file[CAPACITY];
    int line[CAPACITY];
    int count = 0;
};

int on_pc_info_fd(void* data, std::uintptr_t, const char* file, int line, const char* function) {
    auto* frame = static_cast<FdFrame*>(data);
    if ((!function && !file) || frame->count == FdFrame::CAPACITY) return 0;
    frame->function[frame->count] = function;
    frame->file[frame->count] = file;
    frame->line[frame->count] = line;
    ++frame->count;
    return 0;
}

// A return address points after the call; the call itself is one byte earlier.
std::uintptr_t call_site(std::uintptr_t pc) { return pc > 0 ? pc - 1 : pc; }

// The frames as format_stack gives them, named in this process.
std::string format_here(const StackFrames& frames) {
    std::vector<std::string> lines;
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        auto inner = frame_lines(call_site(*it));
        // Outermost first: the inlined callers of a frame come before the frame's own line.
        lines.insert(lines.end(), inner.rbegin(), inner.rend());
    }
    std::string text;
    for (const auto& line : lines) {
        std::string trimmed = line;
        while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.pop_back();
        if (!text.empty()) text += '\n';
        text += trimmed;
    }
    return text;
}

// How long a child may take to name the frames: it reads the program's line tables first, about
// a second for the client on a busy machine.
constexpr std::chrono::milliseconds SYMBOLISER_TIMEOUT{10'000};
constexpr std::size_t SYMBOLISER_MAX_TEXT = 1 << 20;

// The frames as format_stack gives them, named by a child process. libbacktrace keeps what it
// has read of the line tables for the life of the process, tens of MB for the client, so a freeze
// report named here would leave the program that much larger for good; the child's copy goes
// when it ends. nullopt when no child could be made or it gave no text in time.
std::optional<std::string> format_in_child(const StackFrames& frames) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        // A fault here is the child's own: it must not write the program's crash report.
        for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS}) ::signal(fault, SIG_DFL);
        ::close(pipe_fds[0]);
        int status = 1;
        try {
            const std::string text = format_here(frames);
            write_all(pipe_fds[1], text.data(), text.size());
            status = 0;
        } catch (...) {
        }
        ::_exit(status);  // nothing of the program's exit runs in the child
    }
    ::close(pipe_fds[1]);
    std::string text;
    bool complete = false;
    const auto deadline = std::chrono::steady_clock::now() + SYMBOLISER_TIMEOUT;
    char buffer[4096];
    while (text.size() <= SYMBOLISER_MAX_TEXT) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd readable{pipe_fds[0], POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            complete = n == 0;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    if (!complete) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

}  // namespace

void install_stack_sampler() {
    std::call_once(g_install_once, [] {
        g_state = backtrace_create_state(nullptr, 1, ignore_error, nullptr);
        // The first backtrace() loads the unwinder; do it here, never first inside a signal handler.
        void* warm[4];
        ::backtrace(warm, 4);
        struct sigaction action {};
        action.sa_handler = on_sample_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(sample_signal(), &action, nullptr);
        g_installed.store(true);
    });
}

StackFrames capture_stack(int skip) {
    install_stack_sampler();
    void* buffer[MAX_STACK_FRAMES + 1];
    int n = ::backtrace(buffer, MAX_STACK_FRAMES + 1);
    StackFrames frames;
    for (int i = 1 + skip; i < n; ++i) frames.push_back(reinterpret_cast<std::uintptr_t>(buffer[i]));
    return frames;
}

std::string format_stack(const StackFrames& frames) {
    install_stack_sampler();
    if (frames.empty()) return {};
    if (auto text = format_in_child(frames)) return *std::move(text);
    return format_here(frames);
}

int sample_thread_stack_raw(NativeThreadId id, std::uintptr_t* out, int capacity, int timeout_ms) noexcept {
    const pthread_t thread = to_pthread(id);
    if (!g_installed.load()) return -1;  // no thread would answer the signal
    bool expected = false;
    int waited = 0;
    while (!g_busy.compare_exchange_strong(expected, true)) {
        expected = false;
        if (++waited > timeout_ms) return -1;
        sleep_a_millisecond();
    }
    g_target.store(thread);
    g_request.store(1);
    int result = -1;
    if (pthread_kill(thread, sample_signal()) == 0) {
        for (int ms = 0; ms <= timeout_ms && g_request.load() != 3; ++ms) sleep_a_millisecond();
        for (;;) {
            int requested = 1;
            if (g_request.compare_exchange_strong(requested, 0)) break;  // no answer: given up
            if (requested == 3) {
                result = g_frame_count < capacity ? g_frame_count : capacity;
                for (int i = 0; i < result; ++i) out[i] = g_frames[i];
                break;
            }
            // 2: a handler is writing, or a late one is handing the sample back; neither blocks.
            sleep_a_millisecond();
        }
    }
    g_request.store(0);
    g_busy.store(false);
    return result;
}

std::optional<StackFrames> sample_thread_stack(NativeThreadId thread, std::chrono::milliseconds timeout) {
    install_stack_sampler();
    if (thread == NativeThreadId::current()) return capture_stack(1);
    std::uintptr_t frames[MAX_STACK_FRAMES];
    int n = sample_thread_stack_raw(thread, frames, MAX_STACK_FRAMES, static_cast<int>(timeout.count()));
    if (n < 0) return std::nullopt;
    return StackFrames(frames, frames + n);
}

void write_stack(int fd, const std::uintptr_t* frames, int count) noexcept {
    for (int i = count - 1; i >= 0; --i) {
        FdFrame frame;
        if (g_state) backtrace_pcinfo(g_state, call_site(frames[i]), on_pc_info_fd, ignore_error, &frame);
        if (frame.count == 0) {
            write_text(fd, "  at ");
            write_hex(fd, frames[i]);
            write_text(fd, "\n");
        }
        // Outermost first: the inlined callers before the calls they inlined.
        for (int k = frame.count - 1; k >= 0; --k) {
            write_text(fd, "  at ");
            write_text(fd, frame.function[k] ? frame.function[k] : "??");
            if (frame.file[k]) {
                write_text(fd, " (");
                write_text(fd, frame.file[k]);
                write_text(fd, ":");
                write_decimal(fd, frame.line[k]);
                write_text(fd, ")");
            }
            write_text(fd, "\n");
        }
    }
}

}  // namespace quillane
