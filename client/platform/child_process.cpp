/*
 * Runs child processes on Linux. ChildProcess::start opens the requested pipes, spawns the child
 * and keeps the parent's ends; run_child builds on it, draining the outputs and awaiting the exit
 * under one deadline, and kills a child that is late. Reaping is done under mutex_ and recorded in
 * reaped_: until then the pid stays the child's, so a kill under the lock cannot hit another
 * process. Long waits leave the child unreaped and run without the lock, so another thread can
 * kill meanwhile.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace quillane {
namespace {

using Clock = std::chrono::steady_clock;

// Whether the child has exited by the deadline (it is not reaped here). A child that another
// thread reaped meanwhile is no longer ours to wait for: that counts as exited.
bool wait_until(pid_t pid, Clock::time_point deadline) {
    // A pidfd becomes readable when the process exits, so poll can sleep until then. Where the
    // call fails, fd is negative and the loop looks again every 10 ms at most.
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    while (true) {
        siginfo_t info{};
        // WNOHANG also returns 0 when nothing has ended, and then si_pid stays 0. The exit is
        // tested before the deadline, so a limit of zero still reports a child that is already
        // gone.
        int waited = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if ((waited == 0 && info.si_pid == pid) || (waited < 0 && errno == ECHILD)) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            if (fd >= 0) close(fd);
            return false;
        }
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
        }
    }
    if (fd >= 0) close(fd);
    return true;
}

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Resetting to -1 makes a second call harmless; the clean-up paths below rely on it.
void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const ChildOptions& options, std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<ChildProcess> {
        if (error) *error = why;
        return nullptr;
    };
    if (options.argv.empty()) return fail("no command");
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    auto close_all = [&] {
        for (int* p : {in, out, err})
            for (int i = 0; i < 2; ++i) close_fd(p[i]);
    };
    // O_CLOEXEC keeps these ends out of other children started meanwhile, whose copy of a write
    // end would hold back the end of the stream. The duplicates that dup2 makes in this child do
    // not carry the flag and survive the exec.
    if ((options.pipe_input && pipe2(in, O_CLOEXEC) != 0) || (options.pipe_output && pipe2(out, O_CLOEXEC) != 0) ||
        (options.pipe_error && pipe2(err, O_CLOEXEC) != 0)) {
        // Read before close_all, since close may overwrite errno.
        std::string why = std::strerror(errno);
        close_all();
        return fail(why);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A stream that is not piped is tied to /dev/null, so the child never shares the parent's own.
    if (options.pipe_input) posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (options.pipe_output) posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (options.pipe_error) posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (!options.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());

    std::vector<char*> args;
    // The pointers borrow from options.argv, which must stay unchanged until the spawn; the list
    // has to end with a null pointer.
    for (const auto& a : options.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    // Returns the error number itself instead of setting errno. A name without a slash is looked
    // up in PATH.
    int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies of these ends. If the parent kept its write ends open, reading
    // the output would never reach the end.
    close_fd(in[0]);
    close_fd(out[1]);
    close_fd(err[1]);
    if (spawned != 0) {
        close_all();
        return fail(options.argv[0] + ": " + std::strerror(spawned));
    }
    std::unique_ptr<ChildProcess> child(new ChildProcess());
    child->pid_ = pid;
    child->input_fd_ = in[1];
    child->output_fd_ = out[0];
    child->error_fd_ = err[0];
    return child;
}

// A child that is still unreaped is killed, and the destructor blocks until it is reaped, so no
// zombie remains.
ChildProcess::~ChildProcess() {
    {
        std::lock_guard lock(mutex_);
        if (!reaped_ && pid_ > 0) {
            kill(pid_, SIGKILL);
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            reaped_ = true;
        }
    }
    close_fd(input_fd_);
    close_fd(output_fd_);
    close_fd(error_fd_);
}

// Blocks while the pipe is full and returns true once all bytes are written. After false, part of
// the data may already have reached the child.
bool ChildProcess::write_input(const void* data, std::size_t size) {
    if (input_fd_ < 0) return false;
    // A write to a pipe whose reader is gone raises SIGPIPE in the writing thread: it is blocked
    // here and a pending one is taken back, so the write only fails with EPIPE.
    sigset_t pipe_signal, previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    const char* bytes = static_cast<const char*>(data);
    bool ok = true;
    while (size > 0) {
        ssize_t n = write(input_fd_, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (errno == EPIPE) {
                timespec none{0, 0};
                // The zero timeout takes a pending SIGPIPE without waiting; left pending, it would
                // be delivered when the old mask returns.
                while (sigtimedwait(&pipe_signal, nullptr, &none) < 0 && errno == EINTR) {
                }
            }
            ok = false;
            break;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

// Closing the parent's write end is what lets the child see the end of its input.
void ChildProcess::close_input() {
    std::lock_guard lock(mutex_);
    close_fd(input_fd_);
}

// Blocks until data comes; gives the byte count, 0 at the end of the stream, or -1 for a failure
// or a stream that was not piped.
int ChildProcess::read_fd(int fd, char* buffer, std::size_t size) {
    if (fd < 0) return -1;
    while (true) {
        ssize_t n = read(fd, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<int>(n);
    }
}

std::ptrdiff_t ChildProcess::read_output(char* buffer, std::size_t size) { return read_fd(output_fd_, buffer, size); }

std::ptrdiff_t ChildProcess::read_error(char* buffer, std::size_t size) { return read_fd(error_fd_, buffer, size); }

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds limit) {
    {
        std::lock_guard lock(mutex_);
        if (reaped_) return exit_code_;
    }
    if (!wait_until(pid_, Clock::now() + limit)) return std::nullopt;
    std::lock_guard lock(mutex_);
    // Asked again because the lock was free during the wait: two threads may both see the exit,
    // but only the first may call waitpid.
    if (!reaped_) {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        exit_code_ = exit_code_of(status);
        reaped_ = true;
    }
    return exit_code_;
}

std::optional<int> ChildProcess::exit_code_now() {
    std::lock_guard lock(mutex_);
    if (reaped_) return exit_code_;
    siginfo_t info{};
    // WNOWAIT leaves the child to be reaped by wait_for or the destructor. While it runs, si_pid
    // is 0, which gives nullopt.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid_)
        return std::nullopt;
    return info.si_code == CLD_EXITED ? info.si_status : -1;
}

bool ChildProcess::kill_and_reap(std::chrono::milliseconds limit) {
    {
        std::lock_guard lock(mutex_);
        if (reaped_) return true;
        kill(pid_, SIGKILL);
    }
    // wait_for takes mutex_ itself, so the lock is released first.
    return wait_for(limit).has_value();
}

ChildResult run_child(const std::vector<std::string>& argv, std::chrono::milliseconds limit, bool capture_error_output,
                      const std::filesystem::path& working_dir) {
    ChildResult result;
    ChildOptions options;
    options.argv = argv;
    options.working_dir = working_dir;
    options.pipe_input = false;
    options.pipe_error = capture_error_output;
    auto child = ChildProcess::start(options, &result.error);
    if (!child) return result;
    result.started = true;

    auto deadline = Clock::now() + limit;
    char buffer[4096];
    pollfd fds[2] = {{child->output_fd_, POLLIN, 0}, {child->error_fd_, POLLIN, 0}};
    std::string* sinks[2] = {&result.output, &result.error_output};
    int open_streams = capture_error_output ? 2 : 1;
    // Both streams are drained in one loop, since a child blocked on a full error pipe would never
    // finish its output.
    while (open_streams > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            break;
        }
        int ready = poll(fds, static_cast<nfds_t>(capture_error_output ? 2 : 1), static_cast<int>(left.count()));
        if (ready <= 0) continue;  // EINTR, or the loop head notices the deadline
        for (int i = 0; i < 2; ++i) {
            // A closed stream may report only POLLHUP; the read then returns 0 and retires it.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            int n = ChildProcess::read_fd(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                fds[i].fd = -1;  // poll skips negative descriptors
                --open_streams;
            } else {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    // A child may close its output and still run: its exit is awaited within the same limit.
    std::optional<int> code;
    if (!result.timed_out) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        code = child->wait_for(std::max(left, std::chrono::milliseconds(0)));
        if (!code) result.timed_out = true;
    }
    if (result.timed_out) {
        // Reaping gets its own five seconds, as the caller's limit is used up. Output read so far
        // stays in the result.
        child->kill_and_reap(std::chrono::seconds(5));
        result.error = argv[0] + ": no answer within " + std::to_string(limit.count()) + " ms";
        return result;
    }
    // An exit with 3 gives exit_code 3 and an error text; a death by signal gives -1; 0 leaves the
    // error empty.
    result.exit_code = *code;
    if (result.exit_code > 0) result.error = argv[0] + ": exit code " + std::to_string(result.exit_code);
    else if (result.exit_code < 0) result.error = argv[0] + ": ended by a signal";
    return result;
}

}  // namespace quillane
