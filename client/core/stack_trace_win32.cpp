// Windows: stacks walked with the x64 unwind tables (RtlVirtualUnwind), another thread's while it
// is suspended. MinGW's debug information is DWARF, which DbgHelp cannot read, so a frame is named
// by DbgHelp where it knows a symbol (exported functions) and always by its module and offset,
// which addr2line turns into a function and line against the build's own binaries.
#include "core/stack_trace.h"

#include <windows.h>

#include <dbghelp.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace quillane {
namespace {

std::once_flag g_install_once;
std::mutex g_symbols_mutex;  // guards DbgHelp, which is single-threaded
bool g_symbols = false;      // SymInitialize succeeded; written once under g_install_once

// Return addresses of the stack that context describes, innermost first.
int walk(CONTEXT context, std::uintptr_t* out, int capacity) noexcept {
    int count = 0;
    while (count < capacity && context.Rip != 0) {
        out[count++] = static_cast<std::uintptr_t>(context.Rip);
        DWORD64 image_base = 0;
        PRUNTIME_FUNCTION function = ::RtlLookupFunctionEntry(context.Rip, &image_base, nullptr);
        if (!function) {
            // A leaf function keeps its return address on top of the stack.
            if (context.Rsp == 0) break;
            context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
            context.Rsp += 8;
            continue;
        }
        void* handler_data = nullptr;
        DWORD64 frame = 0;
        ::RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, context.Rip, function, &context, &handler_data, &frame,
                           nullptr);
    }
    return count;
}

void write_all(int fd, const char* text, std::size_t size) noexcept {
    while (size > 0) {
        const int n = ::_write(fd, text, static_cast<unsigned>(size));
        if (n <= 0) return;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

// "quillane.exe+0x1a2b", with the symbol DbgHelp knows before it: "  at name (module+0x...)".
void describe(std::uintptr_t pc, char* out, std::size_t size) noexcept {
    char module_name[MAX_PATH] = "??";
    std::uintptr_t base = 0;
    HMODULE module = nullptr;
    if (::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             reinterpret_cast<LPCSTR>(pc), &module)) {
        base = reinterpret_cast<std::uintptr_t>(module);
        char path[MAX_PATH];
        const DWORD length = ::GetModuleFileNameA(module, path, MAX_PATH);
        if (length > 0 && length < MAX_PATH) {
            const char* name = path;
            for (const char* c = path; *c; ++c)
                if (*c == '\\' || *c == '/') name = c + 1;
            std::snprintf(module_name, sizeof module_name, "%s", name);
        }
    }
    char symbol_text[256] = "";
    if (g_symbols && g_symbols_mutex.try_lock()) {
        alignas(SYMBOL_INFO) char buffer[sizeof(SYMBOL_INFO) + 200];
        auto* symbol = reinterpret_cast<SYMBOL_INFO*>(buffer);
        symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
        symbol->MaxNameLen = 200;
        DWORD64 displacement = 0;
        if (::SymFromAddr(::GetCurrentProcess(), pc, &displacement, symbol)) {
            std::snprintf(symbol_text, sizeof symbol_text, "%s ", symbol->Name);
        }
        g_symbols_mutex.unlock();
    }
    std::snprintf(out, size, "  at %s(%s+0x%llx)", symbol_text, module_name,
                  static_cast<unsigned long long>(pc - base));
}

// A return address points after the call; the call itself is one byte earlier.
std::uintptr_t call_site(std::uintptr_t pc) { return pc > 0 ? pc - 1 : pc; }

}  // namespace

void install_stack_sampler() {
    std::call_once(g_install_once, [] {
        std::lock_guard lock(g_symbols_mutex);
        ::SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_FAIL_CRITICAL_ERRORS);
        g_symbols = ::SymInitialize(::GetCurrentProcess(), nullptr, TRUE) != FALSE;
    });
}

StackFrames capture_stack(int skip) {
    install_stack_sampler();
    void* buffer[MAX_STACK_FRAMES + 1];
    const int n = ::RtlCaptureStackBackTrace(static_cast<DWORD>(1 + skip), MAX_STACK_FRAMES, buffer, nullptr);
    StackFrames frames;
    for (int i = 0; i < n; ++i) frames.push_back(reinterpret_cast<std::uintptr_t>(buffer[i]));
    return frames;
}

std::string format_stack(const StackFrames& frames) {
    install_stack_sampler();
    std::string text;
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        char line[512];
        describe(call_site(*it), line, sizeof line);
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

int sample_thread_stack_raw(NativeThreadId id, std::uintptr_t* out, int capacity, int timeout_ms) noexcept {
    (void)timeout_ms;  // a suspended thread answers at once
    if (id == NativeThreadId::current()) return -1;
    HANDLE thread = ::OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE,
                                 static_cast<DWORD>(id.raw()));
    if (!thread) return -1;
    int count = -1;
    if (::SuspendThread(thread) != static_cast<DWORD>(-1)) {
        CONTEXT context{};
        context.ContextFlags = CONTEXT_FULL;
        if (::GetThreadContext(thread, &context)) count = walk(context, out, capacity);
        ::ResumeThread(thread);
    }
    ::CloseHandle(thread);
    return count;
}

std::optional<StackFrames> sample_thread_stack(NativeThreadId thread, std::chrono::milliseconds timeout) {
    install_stack_sampler();
    if (thread == NativeThreadId::current()) return capture_stack(1);
    std::uintptr_t frames[MAX_STACK_FRAMES];
    const int n = sample_thread_stack_raw(thread, frames, MAX_STACK_FRAMES, static_cast<int>(timeout.count()));
    if (n < 0) return std::nullopt;
    return StackFrames(frames, frames + n);
}

void write_stack(int fd, const std::uintptr_t* frames, int count) noexcept {
    for (int i = count - 1; i >= 0; --i) {
        char line[512];
        describe(call_site(frames[i]), line, sizeof line);
        write_all(fd, line, std::strlen(line));
        write_all(fd, "\n", 1);
    }
}

int stack_of_context(const void* context, std::uintptr_t* out, int capacity) noexcept {
    return walk(*static_cast<const CONTEXT*>(context), out, capacity);
}

}  // namespace quillane
