#pragma once
// The native fault handler: when the process dies of a fatal signal (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT), it appends the stacks of the failing thread and of every other registered
// thread to the fault log, then lets the signal end the process as it would have.
#include <filesystem>

namespace quillane {

// Opens the fault log for appending and installs the handler, once per process; later calls only
// answer. Returns false when the file could not be opened: faults then go to standard error.
bool install_fault_handler(const std::filesystem::path& fault_log);

}  // namespace quillane
