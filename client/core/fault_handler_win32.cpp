// Windows: the last-chance exception filter writes the stacks, then lets the system end the
// process as it would have (Windows Error Reporting). abort() arrives as SIGABRT.
#include "core/fault_handler.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

#include "core/stack_trace.h"
#include "core/thread_registry.h"

namespace quillane {
namespace {

constexpr int OTHER_THREAD_TIMEOUT_MS = 200;
// What each thread keeps back for the filter when its stack overflows: the filter then runs in
// that reserve instead of faulting again.
constexpr ULONG OVERFLOW_RESERVE = 64 * 1024;

int g_fault_fd = 2;  // standard error until the log is open
std::atomic<bool> g_in_fault{false};
std::once_flag g_once;
bool g_opened = false;  // written once under g_once

void put(const char* text) {
    std::size_t size = std::strlen(text);
    while (size > 0) {
        const int n = ::_write(g_fault_fd, text, static_cast<unsigned>(size));
        if (n <= 0) return;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

void put_hex(unsigned long value) {
    char buffer[11] = "0x";
    for (int i = 0; i < 8; ++i) buffer[2 + i] = "0123456789abcdef"[(value >> (28 - 4 * i)) & 0xf];
    buffer[10] = '\0';
    put(buffer);
}

const char* exception_name(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION: return "EXCEPTION_ACCESS_VIOLATION";
        case EXCEPTION_STACK_OVERFLOW: return "EXCEPTION_STACK_OVERFLOW";
        case EXCEPTION_ILLEGAL_INSTRUCTION: return "EXCEPTION_ILLEGAL_INSTRUCTION";
        case EXCEPTION_INT_DIVIDE_BY_ZERO: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
        case EXCEPTION_IN_PAGE_ERROR: return "EXCEPTION_IN_PAGE_ERROR";
        case EXCEPTION_DATATYPE_MISALIGNMENT: return "EXCEPTION_DATATYPE_MISALIGNMENT";
        case EXCEPTION_PRIV_INSTRUCTION: return "EXCEPTION_PRIV_INSTRUCTION";
        default: return "exception";
    }
}

struct NameLookup {
    NativeThreadId self;
    const char* name = nullptr;
};

bool find_own_name(NativeThreadId id, const char* name, void* context) {
    auto* lookup = static_cast<NameLookup*>(context);
    if (!(id == lookup->self)) return true;
    lookup->name = name;
    return false;
}

bool dump_other_thread(NativeThreadId id, const char* name, void* context) {
    if (id == *static_cast<NativeThreadId*>(context)) return true;
    put("\nThread '");
    put(name);
    put("':\n");
    std::uintptr_t frames[MAX_STACK_FRAMES];
    const int n = sample_thread_stack_raw(id, frames, MAX_STACK_FRAMES, OTHER_THREAD_TIMEOUT_MS);
    if (n < 0) put("  (stack not available)\n");
    else write_stack(g_fault_fd, frames, n);
    return true;
}

// The report's head and every stack; frames are the failing thread's, innermost first.
void write_report(const char* what, const std::uintptr_t* frames, int count) {
    const NativeThreadId self = NativeThreadId::current();
    put(what);
    put("\n\nCurrent thread '");
    NameLookup lookup{self};
    for_each_registered_thread(find_own_name, &lookup);
    put(lookup.name ? lookup.name : "unnamed");
    put("':\n");
    write_stack(g_fault_fd, frames, count);
    for_each_registered_thread(dump_other_thread, const_cast<NativeThreadId*>(&self));
    put("\n");
    if (g_fault_fd != 2) ::_commit(g_fault_fd);
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* exception) {
    if (g_in_fault.exchange(true)) {
        // A second thread failing while the first writes: let the first finish the log.
        for (;;) ::Sleep(INFINITE);
    }
    const DWORD code = exception->ExceptionRecord->ExceptionCode;
    put("Fatal exception ");
    put(exception_name(code));
    put(" (");
    put_hex(code);
    put(")");
    std::uintptr_t frames[MAX_STACK_FRAMES];
    const int count = stack_of_context(exception->ContextRecord, frames, MAX_STACK_FRAMES);
    write_report("", frames, count);
    return EXCEPTION_CONTINUE_SEARCH;
}

void on_abort(int) {
    if (g_in_fault.exchange(true)) return;
    void* buffer[MAX_STACK_FRAMES];
    // Leave out this handler and the run-time's raise.
    const int n = ::RtlCaptureStackBackTrace(1, MAX_STACK_FRAMES, buffer, nullptr);
    std::uintptr_t frames[MAX_STACK_FRAMES];
    for (int i = 0; i < n; ++i) frames[i] = reinterpret_cast<std::uintptr_t>(buffer[i]);
    write_report("Fatal signal SIGABRT (22)", frames, n);
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

}  // namespace

bool install_fault_handler(const std::filesystem::path& fault_log) {
    std::call_once(g_once, [&] {
        install_stack_sampler();
        // Stacks of every thread, paths and names: for the user's eyes only (the profile folder
        // is the user's own).
        const int fd = ::_wopen(fault_log.c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT,
                                _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            g_fault_fd = fd;
            g_opened = true;
        }
        ULONG reserve = OVERFLOW_RESERVE;
        ::SetThreadStackGuarantee(&reserve);
        ::SetUnhandledExceptionFilter(on_unhandled_exception);
        std::signal(SIGABRT, on_abort);
    });
    return g_opened;
}

// Windows keeps no separate handler stack: the thread keeps a reserve of its own stack instead,
// in which the filter runs when the stack overflows. Nothing is left to free.
ThreadSignalStack::ThreadSignalStack() {
    ULONG reserve = OVERFLOW_RESERVE;
    ::SetThreadStackGuarantee(&reserve);
}

ThreadSignalStack::~ThreadSignalStack() = default;

}  // namespace quillane
