#pragma once
// Outside tools as child processes, always from an argument vector (never through a shell):
// run_child captures a short tool's output under a time limit; ChildProcess keeps a long-lived
// child with pipes to its standard input, output and error (FFmpeg encoders, audio filters).
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillane {

struct ChildResult {
    bool started = false;
    bool timed_out = false;
    int exit_code = -1;        // -1 when the child did not exit normally
    std::string output;        // standard output
    std::string error_output;  // standard error, when asked for
    std::string error;         // why it did not run or finish, for the log

    bool ok() const { return started && !timed_out && exit_code == 0; }
};

// argv[0] is looked up on PATH. Standard error is discarded unless capture_error_output;
// working_dir empty: the parent's.
ChildResult run_child(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                      bool capture_error_output = false, const std::filesystem::path& working_dir = {});

struct ChildOptions {
    std::vector<std::string> argv;      // argv[0]: a path, or a name looked up on PATH
    std::filesystem::path working_dir;  // empty: the parent's
    // Each stream is a pipe when set, else the null device.
    bool pipe_input = true;
    bool pipe_output = true;
    bool pipe_error = true;
};

class ChildProcess {
public:
    // The started child, or null with the reason in *error.
    static std::unique_ptr<ChildProcess> start(const ChildOptions& options, std::string* error = nullptr);
    // A child still running is killed and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int pid() const { return pid_; }

    // Writes all of data to the child's standard input; false on a broken or closed pipe or any
    // other error (a broken pipe never raises SIGPIPE). One writer thread at a time.
    bool write_input(const void* data, std::size_t size);
    // The end of the input: a filter such as FFmpeg finishes its output and exits. Only once the
    // writer has stopped writing.
    void close_input();

    // Blocking reads of standard output and error: bytes read, 0 at the end, -1 on an error.
    // One reader thread per stream.
    std::ptrdiff_t read_output(char* buffer, std::size_t size);
    std::ptrdiff_t read_error(char* buffer, std::size_t size);

    // Waits up to limit for the child's exit and reaps it: its exit code (-1 when a signal ended
    // it), or none while it still runs.
    std::optional<int> wait_for(std::chrono::milliseconds limit);
    // The exit code once the child has exited, without waiting (the child is not reaped).
    std::optional<int> exit_code_now();
    bool exited() { return exit_code_now().has_value(); }
    // Kills the child and waits up to limit for it; true when it is gone.
    bool kill_and_reap(std::chrono::milliseconds limit);

private:
    friend ChildResult run_child(const std::vector<std::string>&, std::chrono::milliseconds, bool,
                                 const std::filesystem::path&);
    ChildProcess() = default;
    static int read_fd(int fd, char* buffer, std::size_t size);

    int pid_ = -1;
    void* process_ = nullptr;  // Windows: the process's handle, held until the child is destroyed
    int input_fd_ = -1;
    int output_fd_ = -1;
    int error_fd_ = -1;
    std::mutex mutex_;  // guards reaped_, exit_code_ and input_fd_'s closing
    bool reaped_ = false;
    int exit_code_ = -1;
};

// The last max_chars characters of a UTF-8 text (undecodable bytes replaced), for quoting a
// child's standard error in a log: 500 for a failure report, 2,000 for the segment encoder.
std::string text_tail(std::string_view bytes, std::size_t max_chars);

// Keeps only the last bytes of a stream that is read in blocks, so a chatty child's standard
// error costs a bounded amount of memory.
class TailBuffer {
public:
    explicit TailBuffer(std::size_t keep_bytes) : keep_(keep_bytes) {}
    void append(std::string_view bytes);
    const std::string& bytes() const { return text_; }

private:
    std::size_t keep_;
    std::string text_;
};

}  // namespace quillane
