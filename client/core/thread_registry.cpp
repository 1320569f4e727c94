#include "core/thread_registry.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#ifdef _WIN32
#include <cxxabi.h>

extern "C" __declspec(dllimport) unsigned long __stdcall GetCurrentThreadId();
#else
#include "core/native_thread.h"
#endif

#ifdef __MINGW32__
namespace {

// A thread's thread_local objects with destructors are destroyed from libstdc++'s thread-exit
// list, and their storage (GCC's emulated TLS on MinGW-w64) is freed by another thread-exit hook;
// winpthreads runs those hooks in the order their keys were made. The storage's key is made on the
// first thread_local access, normally before libstdc++'s, so an ending thread freed its objects and
// then ran their destructors over freed memory (a crash in free at thread exit). One no-op
// thread-exit destructor registered before any thread_local is touched (this source is in every
// program that names a thread) makes libstdc++'s key first.
void nothing_at_thread_exit(void*) {}

__attribute__((constructor(101))) void make_thread_exit_key_first() {
    static char object;
    __cxxabiv1::__cxa_thread_atexit(nothing_at_thread_exit, &object, nullptr);
}

}  // namespace
#endif

namespace quillane {

#ifdef _WIN32
NativeThreadId NativeThreadId::current() noexcept { return from_raw(GetCurrentThreadId()); }

bool operator==(NativeThreadId a, NativeThreadId b) noexcept { return a.raw_ == b.raw_; }
#else
NativeThreadId NativeThreadId::current() noexcept { return from_pthread(pthread_self()); }

bool operator==(NativeThreadId a, NativeThreadId b) noexcept { return pthread_equal(to_pthread(a), to_pthread(b)); }
#endif

namespace {

constexpr std::size_t MAX_THREADS = 256;
constexpr std::size_t NAME_CAPACITY = 64;

// A slot is free (0), being written (1) or published (2); readers only look at published slots.
struct Slot {
    std::atomic<int> state{0};
    NativeThreadId id;
    bool daemon = false;
    char name[NAME_CAPACITY] = {};
};

std::array<Slot, MAX_THREADS>& slots() {
    static auto* table = new std::array<Slot, MAX_THREADS>();  // never destroyed: read at exit and in faults
    return *table;
}

thread_local Slot* t_slot = nullptr;

void fill(Slot& slot, std::string_view name, bool daemon) {
    slot.id = NativeThreadId::current();
    slot.daemon = daemon;
    std::size_t n = std::min(name.size(), NAME_CAPACITY - 1);
    std::memcpy(slot.name, name.data(), n);
    slot.name[n] = '\0';
}

}  // namespace

void register_current_thread(std::string_view name, bool daemon) {
    if (t_slot) {
        t_slot->state.store(1);
        fill(*t_slot, name, daemon);
        t_slot->state.store(2);
        return;
    }
    for (auto& slot : slots()) {
        int expected = 0;
        if (slot.state.compare_exchange_strong(expected, 1)) {
            fill(slot, name, daemon);
            slot.state.store(2);
            t_slot = &slot;
            return;
        }
    }
    // A full table only leaves the thread out of reports.
}

void unregister_current_thread() {
    if (!t_slot) return;
    t_slot->state.store(0);
    t_slot = nullptr;
}

std::string current_registered_name() { return t_slot ? std::string(t_slot->name) : std::string(); }

std::vector<ThreadEntry> registered_threads() {
    std::vector<ThreadEntry> out;
    for (auto& slot : slots()) {
        if (slot.state.load() != 2) continue;
        out.push_back(ThreadEntry{slot.name, slot.daemon, true, slot.id});
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

void for_each_registered_thread(bool (*visit)(NativeThreadId, const char*, void*), void* context) {
    for (auto& slot : slots()) {
        if (slot.state.load() != 2) continue;
        if (!visit(slot.id, slot.name, context)) return;
    }
}

}  // namespace quillane
