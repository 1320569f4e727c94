#include "core/fault_handler.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <execinfo.h>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "core/stack_trace.h"
#include "core/thread_registry.h"

namespace quillane {
namespace {

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int OTHER_THREAD_TIMEOUT_MS = 200;
constexpr std::size_t ALT_STACK_SIZE = 256 * 1024;
// Below each thread's handler stack, so that the handler running out of it faults at once instead
// of writing over other memory.
constexpr std::size_t GUARD_SIZE = 4096;

// The handler's own stack, for the life of the process: static, so installing cannot fail for
// want of memory and nothing is left to free (or to be taken for a leak) at exit.
alignas(16) char g_alt_stack[ALT_STACK_SIZE];

int g_fault_fd = STDERR_FILENO;
std::atomic<bool> g_in_fault{false};
std::once_flag g_once;
bool g_opened = false;  // written once under g_once

void put(const char* text) {
    std::size_t size = std::strlen(text);
    while (size > 0) {
        ssize_t n = ::write(g_fault_fd, text, size);
        if (n <= 0) return;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

void put_number(int value) {
    char buffer[12];
    int pos = 11;
    buffer[pos] = '\0';
    unsigned v = static_cast<unsigned>(value);
    do {
        buffer[--pos] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && pos > 0);
    put(buffer + pos);
}

const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        default: return "signal";
    }
}

struct NameLookup {
    NativeThreadId self;
    const char* name = nullptr;
};

bool find_own_name(NativeThreadId id, const char* name, void* context) {
    auto* lookup = static_cast<NameLookup*>(context);
    if (id != lookup->self) return true;
    lookup->name = name;
    return false;
}

bool dump_other_thread(NativeThreadId id, const char* name, void* context) {
    if (id == *static_cast<NativeThreadId*>(context)) return true;
    put("\nThread '");
    put(name);
    put("':\n");
    std::uintptr_t frames[MAX_STACK_FRAMES];
    int n = sample_thread_stack_raw(id, frames, MAX_STACK_FRAMES, OTHER_THREAD_TIMEOUT_MS);
    if (n < 0) {
        put("  (stack not available)\n");
    } else {
        write_stack(g_fault_fd, frames, n);
    }
    return true;
}

void on_fatal_signal(int sig, siginfo_t*, void*) {
    if (g_in_fault.exchange(true)) {
        // A second thread failing while the first writes: let the first finish the log.
        for (;;) ::pause();
    }
    NativeThreadId self = NativeThreadId::current();
    put("Fatal signal ");
    put(signal_name(sig));
    put(" (");
    put_number(sig);
    put(")\n\nCurrent thread '");
    NameLookup lookup{self};
    for_each_registered_thread(find_own_name, &lookup);
    put(lookup.name ? lookup.name : "unnamed");
    put("':\n");
    void* buffer[MAX_STACK_FRAMES + 2];
    int n = ::backtrace(buffer, MAX_STACK_FRAMES + 2);
    std::uintptr_t frames[MAX_STACK_FRAMES + 2];
    // Leave out this handler and the kernel's signal return frame.
    int count = 0;
    for (int i = 2; i < n; ++i) frames[count++] = reinterpret_cast<std::uintptr_t>(buffer[i]);
    write_stack(g_fault_fd, frames, count);
    for_each_registered_thread(dump_other_thread, &self);
    put("\n");
    if (g_fault_fd != STDERR_FILENO) ::fsync(g_fault_fd);

    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

bool install_fault_handler(const std::filesystem::path& fault_log) {
    std::call_once(g_once, [&] {
        install_stack_sampler();
        // Stacks of every thread, paths and names: for the user's eyes only.
        int fd = ::open(fault_log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) ::fchmod(fd, 0600);
        if (fd >= 0) {
            g_fault_fd = fd;
            g_opened = true;
        }
        // A stack overflow leaves no room on the failing stack; the handler gets its own.
        stack_t alt{};
        alt.ss_sp = g_alt_stack;
        alt.ss_size = ALT_STACK_SIZE;
        sigaltstack(&alt, nullptr);
        struct sigaction action {};
        action.sa_sigaction = on_fatal_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
        for (int sig : FATAL_SIGNALS) sigaction(sig, &action, nullptr);
    });
    return g_opened;
}

ThreadSignalStack::ThreadSignalStack() {
    void* mapping = ::mmap(nullptr, GUARD_SIZE + ALT_STACK_SIZE, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) return;  // the thread runs on without; a fault then may leave no line
    ::mprotect(mapping, GUARD_SIZE, PROT_NONE);
    stack_t alt{};
    alt.ss_sp = static_cast<char*>(mapping) + GUARD_SIZE;
    alt.ss_size = ALT_STACK_SIZE;
    if (::sigaltstack(&alt, nullptr) != 0) {
        ::munmap(mapping, GUARD_SIZE + ALT_STACK_SIZE);
        return;
    }
    memory_ = mapping;
}

ThreadSignalStack::~ThreadSignalStack() {
    if (!memory_) return;
    // Switched off before the memory goes, unless something else has replaced it meanwhile.
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == static_cast<char*>(memory_) + GUARD_SIZE) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
    }
    ::munmap(memory_, GUARD_SIZE + ALT_STACK_SIZE);
}

}  // namespace quillane
