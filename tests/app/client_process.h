/*
 * Spawns a program and watches it through two descriptors: a pipe that carries both of its console
 * streams, and a pidfd that becomes readable when it ends. After a check of started,
 * wait_for_output and wait_for_exit can be called in turn; both drain the same pipe into the same
 * text. A stored exit code means that the process was reaped, and from then on its pid is not used
 * for signals.
 */
#pragma once
// The client program as a child process for start-up tests: its own environment (home, temp
// folder, display), its console output read through a pipe, and waits that block on the pipe or
// the process instead of sleeping.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/sanitizer_env.h"

namespace quillane::testing {

class ClientProcess {
public:
    // cwd empty: the test's own working folder.
    ClientProcess(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, const std::string& cwd = {}) {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> arg_ptrs;
        // The pointers lead into the strings of argv, so that list must not change until the spawn
        // is done.
        for (auto& a : argv) arg_ptrs.push_back(a.data());
        arg_ptrs.push_back(nullptr);
        std::vector<std::string> env_texts;
        for (const auto& [name, value] : env) env_texts.push_back(name + "=" + value);
        // Must come before the pointers are taken, as added entries could move the strings. The
        // child gets this list in place of the parent's environment.
        add_sanitizer_environment(env_texts);
        std::vector<char*> env_ptrs;
        for (auto& e : env_texts) env_ptrs.push_back(e.data());
        env_ptrs.push_back(nullptr);

        int fds[2];
        // Close-on-exec keeps the pipe's own descriptors out of the child; the copies that dup2
        // makes on stdout and stderr do not have the flag and stay open. If the pipe fails,
        // started stays false.
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, arg_ptrs.data(), env_ptrs.data()) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its write end, or reading would never come to an end of the output.
        close(fds[1]);
        output_fd_ = fds[0];
        // The result is -1 if the call fails, and started then reports false although the child
        // runs; the destructor still ends it.
        if (pid_ != 0) pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    }

    ~ClientProcess() {
        if (pid_ != 0 && !exit_code_) {
            // A killed child must still be waited for, or it stays behind as a zombie.
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_fd_ >= 0) close(output_fd_);
        if (pidfd_ >= 0) close(pidfd_);
    }
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    bool started() const { return pid_ != 0 && pidfd_ >= 0; }
    pid_t pid() const { return pid_; }

    // Console output read so far.
    const std::string& output() const { return output_; }

    // Reads output until it contains text; false at the time limit or when the output ends.
    bool wait_for_output(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (output_.find(text) == std::string::npos) {
            if (!read_some(deadline)) return output_.find(text) != std::string::npos;
        }
        return true;
    }

    // The exit code once the process has ended; nullopt at the time limit or after a signal.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        // A process can be reaped only once, so later calls answer from the stored code.
        if (exit_code_) return exit_code_;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            const int left = remaining(deadline);
            // Once the output has ended only the process is polled; a closed pipe would otherwise
            // wake the loop again and again.
            pollfd p[2] = {{pidfd_, POLLIN, 0}, {output_fd_, POLLIN, 0}};
            const int ready = poll(p, output_fd_ >= 0 ? 2 : 1, left);
            // At the limit poll still looks once with a zero timeout. If it is interrupted with
            // time left, the loop goes round again.
            if (ready <= 0 && left == 0) return std::nullopt;
            // Read while waiting, so a child that writes more than the pipe holds does not block
            // and can end.
            if (output_fd_ >= 0 && (p[1].revents & (POLLIN | POLLHUP))) drain_once();
            if (p[0].revents & POLLIN) break;
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        // What the child wrote just before its end is still in the pipe. The end comes when the
        // last holder of the write end has closed it.
        while (output_fd_ >= 0 && drain_once()) {
        }
        // A signal is stored as its negative number, so SIGKILL gives -9.
        if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
        else exit_code_ = -WTERMSIG(status);
        return exit_code_;
    }

    void signal(int number) {
        // After the process was reaped its pid may belong to another one, so nothing is sent.
        if (pid_ != 0 && !exit_code_) kill(pid_, number);
    }

private:
    // Never negative, because poll takes a negative timeout as no limit at all.
    static int remaining(std::chrono::steady_clock::time_point deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }

    bool read_some(std::chrono::steady_clock::time_point deadline) {
        if (output_fd_ < 0) return false;
        pollfd p{output_fd_, POLLIN, 0};
        const int left = remaining(deadline);
        if (left == 0 || poll(&p, 1, left) <= 0) return false;
        return drain_once();
    }

    // One read; false at the end of the output.
    bool drain_once() {
        char buffer[4096];
        const ssize_t count = read(output_fd_, buffer, sizeof buffer);
        // A read error is treated like the end of the output: the descriptor is closed and set to
        // -1, which the other methods test for.
        if (count <= 0) {
            close(output_fd_);
            output_fd_ = -1;
            return false;
        }
        output_.append(buffer, static_cast<std::size_t>(count));
        return true;
    }

    pid_t pid_ = 0;
    int pidfd_ = -1;
    int output_fd_ = -1;
    std::string output_;
    std::optional<int> exit_code_;
};

}  // namespace quillane::testing
