#pragma once
// POSIX only: the `pthread_t` behind a NativeThreadId, for the code that signals threads (the
// stack sampler, the fault handler).
#include <pthread.h>

#include <cstring>
#include <type_traits>

#include "core/thread_registry.h"

namespace quillane {

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t) && std::is_trivially_copyable_v<pthread_t>,
              "a pthread_t must fit a NativeThreadId");

inline NativeThreadId from_pthread(pthread_t thread) noexcept {
    std::uintptr_t raw = 0;
    std::memcpy(&raw, &thread, sizeof thread);
    return NativeThreadId::from_raw(raw);
}

inline pthread_t to_pthread(NativeThreadId id) noexcept {
    pthread_t thread{};
    const std::uintptr_t raw = id.raw();
    std::memcpy(&thread, &raw, sizeof thread);
    return thread;
}

}  // namespace quillane
