#pragma once
// The process's own plumbing with the operating system: requests from outside to stop, and ending
// at once. One interface, two versions: posix_process_control.cpp (signal handlers writing to a
// self-pipe) and win32_process_control.cpp (the console control handler releasing a semaphore).
#include <functional>
#include <initializer_list>

namespace quillane {

// What asks the process to stop.
enum class StopRequest {
    Interrupt,  // SIGINT; on Windows Ctrl+C or Ctrl+Break in the console
    Terminate,  // SIGTERM; on Windows the console closing, the user logging off, the system shutting down
};

// Starts listening for the requests: installs the handler and starts the "signal-listener" thread,
// which lives as long as the process and runs on_request once per request received. The handler itself only counts and
// wakes the listener, since almost nothing is safe inside it; with second_request_exits it ends
// the process at once with code 1 on the second request (of any kind listened for), however busy
// the listener is. Call once per process. A handler that cannot be installed is logged under
// "App" and the requests keep their default effect.
void listen_for_stop_requests(std::initializer_list<StopRequest> requests, std::function<void()> on_request,
                              bool second_request_exits = false);

// Flushes standard output and error and ends the process at once with code: no exit handlers,
// destructors or waits for other threads.
[[noreturn]] void exit_now(int code);

}  // namespace quillane
