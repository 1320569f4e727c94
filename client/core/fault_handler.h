#pragma once
// The native fault handler: when the process dies of a fatal signal (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT), it appends the stacks of the failing thread and of every other registered
// thread to the fault log, then lets the signal end the process as it would have.
#include <filesystem>

namespace quillane {

// Opens the fault log for appending and installs the handler, once per process; later calls only
// answer. Returns false when the file could not be opened: faults then go to standard error.
bool install_fault_handler(const std::filesystem::path& fault_log);

// The calling thread's own stack for the handler, for as long as this lives. The kernel keeps one
// such stack per thread, and a thread that overflows its stack has no room left to run the handler
// on, so without one the process would end without a line. The helpers that start named threads
// give every thread one; the thread that installs the handler has its own already.
class ThreadSignalStack {
public:
    ThreadSignalStack();
    ~ThreadSignalStack();
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

private:
    void* memory_ = nullptr;  // the mapping: a guard page, then the stack
};

}  // namespace quillane
