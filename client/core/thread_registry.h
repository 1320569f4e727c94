#pragma once
// The program's own named threads, for crash reports, the fault log and stack sampling.
//
// A fixed table of slots claimed with atomics: the fatal-signal handler reads it without a lock.
#include <pthread.h>

#include <string>
#include <vector>

namespace quillane {

struct ThreadEntry {
    std::string name;
    bool daemon = false;
    bool alive = true;
    pthread_t handle{};
};

// Enters the calling thread under the name; a second call from the same thread renames it.
void register_current_thread(std::string_view name, bool daemon);

// Takes the calling thread out again (its body has ended).
void unregister_current_thread();

// Every registered thread, sorted by name.
std::vector<ThreadEntry> registered_threads();

// Signal-safe walk of the live slots; stops when visit returns false.
void for_each_registered_thread(bool (*visit)(pthread_t handle, const char* name, void* context),
                                void* context);

}  // namespace quillane
