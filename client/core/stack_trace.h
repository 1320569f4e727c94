#pragma once
// Call stacks of the running program as text, symbolised from its own debug information.
//
// Another thread's stack is taken by interrupting it with a signal whose handler records its return
// addresses (on Windows: by suspending it and walking its unwind tables); the parts marked
// signal-safe are what the fatal-signal handler may use.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/thread_registry.h"

namespace quillane {

constexpr int MAX_STACK_FRAMES = 64;

// Return addresses, innermost call first.
using StackFrames = std::vector<std::uintptr_t>;

// Installs the sampling signal handler and loads what the stack walk needs. Idempotent.
void install_stack_sampler();

// The calling thread's stack, leaving out this function and `skip` more frames.
StackFrames capture_stack(int skip = 0);

// One frame per line, the outermost call first, "  at <function> (<file>:<line>)"; no trailing
// white space.
std::string format_stack(const StackFrames& frames);

// The stack of another thread at this moment, or nullopt when it did not answer within timeout.
std::optional<StackFrames> sample_thread_stack(NativeThreadId thread, std::chrono::milliseconds timeout);

// Signal-safe: samples another thread into out; returns the number of frames or -1.
int sample_thread_stack_raw(NativeThreadId thread, std::uintptr_t* out, int capacity, int timeout_ms) noexcept;

// Signal-safe: writes frames (innermost first) to fd, one per line, the outermost call first.
void write_stack(int fd, const std::uintptr_t* frames, int count) noexcept;

#ifdef _WIN32
// The stack that a Windows CONTEXT describes (an exception's), innermost first; the number of frames.
int stack_of_context(const void* context, std::uintptr_t* out, int capacity) noexcept;
#endif

}  // namespace quillane
