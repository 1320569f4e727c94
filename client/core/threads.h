#pragma once
// Named threads. Every thread the program starts has a name (shown by debuggers, the freeze
// detector and the shutdown watchdog) and runs its body under a guard that hands an escaping
// exception to the uncaught-error handler instead of terminating the process.
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace quillane {

// Names the calling thread (the kernel keeps the first 15 bytes) and remembers the full name.
void set_current_thread_name(std::string_view name);

// The full name given to the calling thread, or "" when it was never named.
std::string current_thread_name();

// Receives an exception that escaped a thread body started through the helpers below.
using ThreadErrorHandler = std::function<void(std::string_view thread_name, std::exception_ptr error)>;

// Replaces the handler; the default logs the error. The crash reporter installs its own.
void set_thread_error_handler(ThreadErrorHandler handler);

// Runs body as a thread named name, with the error guard.
std::thread start_thread(std::string name, std::function<void()> body);

// Same, with a stop token; the jthread asks for stop and joins when destroyed.
std::jthread start_jthread(std::string name, std::function<void(std::stop_token)> body);

// A daemon thread: detached, never joined; the process cuts it off when it ends.
void start_daemon_thread(std::string name, std::function<void()> body);

}  // namespace quillane
