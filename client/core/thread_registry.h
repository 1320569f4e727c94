#pragma once
// The program's own named threads, for crash reports, the fault log and stack sampling.
//
// A fixed table of slots claimed with atomics: the fatal-signal handler reads it without a lock.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillane {

// The operating system's id of a thread, opaque to everyone but the code that talks to the OS
// about threads (the stack sampler): a `pthread_t` on POSIX, the thread id on Windows. Taking and
// comparing ids is signal-safe.
class NativeThreadId {
public:
    NativeThreadId() = default;  // no thread

    // The calling thread's id.
    static NativeThreadId current() noexcept;

    friend bool operator==(NativeThreadId a, NativeThreadId b) noexcept;

    // The raw value, for the OS-specific code only (see native_thread.h).
    std::uintptr_t raw() const noexcept { return raw_; }
    static NativeThreadId from_raw(std::uintptr_t raw) noexcept {
        NativeThreadId id;
        id.raw_ = raw;
        return id;
    }

private:
    std::uintptr_t raw_ = 0;
};

struct ThreadEntry {
    std::string name;
    bool daemon = false;
    bool alive = true;
    NativeThreadId id;
};

// Enters the calling thread under the name; a second call from the same thread renames it.
void register_current_thread(std::string_view name, bool daemon);

// Takes the calling thread out again (its body has ended).
void unregister_current_thread();

// The name the calling thread is registered under; "" when it is not registered.
std::string current_registered_name();

// Every registered thread, sorted by name.
std::vector<ThreadEntry> registered_threads();

// Signal-safe walk of the live slots; stops when visit returns false.
void for_each_registered_thread(bool (*visit)(NativeThreadId id, const char* name, void* context), void* context);

}  // namespace quillane
