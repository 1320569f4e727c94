#pragma once
// Named threads. Every thread the program starts comes from start_thread or start_jthread: it has
// a name (shown by debuggers, the freeze detector, the shutdown watchdog and the fault log), is
// registered for crash reports, has its own stack for the fault handler (so that a stack overflow
// still leaves its name and stack in the fault log), and runs its body under a guard that hands an
// escaping exception to the uncaught-error handler instead of terminating the process. Every
// thread also has an owner that joins it: there is no detached thread. Work that is no thread of
// its own goes to a queue (core/work_queue.h, core/work_queues.h).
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

// Hands a thread over to the program's reaper, which joins it once it ends: for an owner that
// cannot join the thread itself because it is told to stop from inside that thread (a callback),
// or that stops waiting for a thread still inside a slow step. The thread must be ending on its
// own and touch nothing of its owner any more. The reaper ("thread-reaper", started at the first
// hand-over) joins whatever it still holds when the process ends normally.
void join_in_background(std::thread thread);
void join_in_background(std::jthread thread);

// Runs body on the calling thread under the same guard, for code that runs on a thread the program
// did not start itself (a task on Qt's thread pool) and for each job of a work queue: the thread
// gets its signal stack (kept until the thread ends), and for as long as body runs it is named and
// registered as name; its earlier name and registration come back afterwards.
void run_thread_body(std::string_view name, const std::function<void()>& body);

}  // namespace quillane
