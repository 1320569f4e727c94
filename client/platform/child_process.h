#pragma once
// Runs an outside tool as a child process with an argument vector (never through a shell), its
// standard output captured and a time limit; a tool still running at the limit is killed.
#include <chrono>
#include <string>
#include <vector>

namespace quillane {

struct ChildResult {
    bool started = false;
    bool timed_out = false;
    int exit_code = -1;  // -1 when the child did not exit normally
    std::string output;  // standard output
    std::string error;   // why it did not run or finish, for the log

    bool ok() const { return started && !timed_out && exit_code == 0; }
};

// argv[0] is looked up on PATH.
ChildResult run_child(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

}  // namespace quillane
