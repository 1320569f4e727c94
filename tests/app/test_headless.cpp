// Headless mode as a user runs it: the real program as a child process in a temporary folder.
#include <fcntl.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/program_paths.h"
#include "app/store_rows.h"
#include "support/sanitizer_env.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Owns one child process and the read end of a pipe that carries both its stdout and stderr. Every
// read goes through read_some, which appends to output_, so text read during one wait stays
// searchable for later waits and for output().
class HeadlessProgram {
public:
    HeadlessProgram(const std::filesystem::path& folder, const std::vector<std::string>& extra_env) {
        int out[2];
        // O_CLOEXEC keeps the original pipe ends from crossing execve. dup2 clears the flag on its
        // copies, so only descriptors 1 and 2 carry the write end into the program.
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        std::vector<std::string> env{"HOME=" + folder.string(), "PATH=/usr/bin:/bin"};
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        testing::add_sanitizer_environment(env);
        // These arrays point into the strings of env and args, so neither vector may change before
        // execve. Both arrays must end in a null pointer.
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = testing::quillane_program();
        std::vector<std::string> args{program, "--headless", "--config", "config.json"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string cwd = folder.string();
        // Everything that allocates is done before the fork: the child of a process with several
        // threads should make only plain system calls until execve.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            if (::chdir(cwd.c_str()) != 0) ::_exit(127);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // With the parent's write end closed, read returns 0 once the last process holding a copy
        // has ended. wait_exit depends on that.
        out_ = out[0];
    }
    ~HeadlessProgram() {
        // Reached unreaped when an assertion returns early or wait_exit gave -1. A reaped pid must
        // not be signalled, as the system may have given it to another process.
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }

    // Reads output until text appears; false at the end of output or after timeout.
    bool wait_for(const std::string& text, std::chrono::milliseconds timeout = 20s) {
        const auto end = Clock::now() + timeout;
        // Searches everything read so far, so text that came earlier succeeds without a read, and
        // text split over two reads is still found.
        while (output_.find(text) == std::string::npos) {
            if (!read_some(end)) return false;
        }
        return true;
    }

    void signal(int sig) { ::kill(pid_, sig); }

    // Reads to the end of output (the process ended) and returns the exit code, or -1.
    int wait_exit(std::chrono::milliseconds timeout = 20s) {
        const auto end = Clock::now() + timeout;
        while (read_some(end)) {
        }
        // Past the deadline the child stays unreaped and is left to the destructor.
        if (Clock::now() >= end) return -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        // A death by signal becomes 128 plus its number, so an unhandled SIGTERM (15) gives 143
        // and cannot pass for a clean exit.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    const std::string& output() const { return output_; }

private:
    bool read_some(Clock::time_point end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        // The cast cuts toward zero, so 0.9 ms left counts as expired. A negative timeout would
        // make poll wait without limit.
        if (left <= 0) return false;
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char buffer[4096];
        const auto n = ::read(out_, buffer, sizeof buffer);
        if (n <= 0) return false;
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    bool reaped_ = false;
    std::string output_;
};

// Waits until the query counts at least one row, woken by every change in the store's folder.
bool wait_for_row(const std::filesystem::path& folder, const std::string& db_path, const char* sql) {
    const int fd = ::inotify_init1(IN_CLOEXEC);
    ::inotify_add_watch(fd, folder.c_str(), IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE);
    const auto end = Clock::now() + 20s;
    bool found = false;
    // The query runs after the watch is set and before each wait: a row stored earlier is counted
    // at once, a later one wakes the poll.
    while (!(found = testing::count_rows(db_path, sql) >= 1) && Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // The one-second cap repeats the query even when no event arrives.
        if (::poll(&p, 1, 1000) > 0) {
            char buffer[4096];
            [[maybe_unused]] auto n = ::read(fd, buffer, sizeof buffer);
        }
    }
    ::close(fd);
    return found;
}

struct SignalCase {
    const char* name;
    int sig;
    bool hanging_worker;
};

TEST(HeadlessMode, FollowsTheChatLogAndEndsCleanlyOnASignal) {
    const std::vector<SignalCase> cases{
        {"SIGTERM", SIGTERM, false},
        {"SIGINT", SIGINT, false},
        {"SIGTERM with a worker whose stop hangs", SIGTERM, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        testing::write_file(dir.path() / "config.json",
                            R"({"chat_log_path": "chat.log", "database_path": "data/client.db",)"
                            R"( "api_base_url": "http://127.0.0.1:9", "quillane_base_url": "http://127.0.0.1:9"})");
        testing::write_file(dir.path() / "chat.log", "");
        std::vector<std::string> env;
        if (c.hanging_worker) env.push_back("QUILLANE_DEV_HANGING_WORKER=1");
        HeadlessProgram program(dir.path(), env);
        ASSERT_TRUE(program.wait_for("Running headless... Press Ctrl+C to stop.")) << program.output();
        // The line is appended only after the catch-up, so its row has to come from following the
        // log live.
        ASSERT_TRUE(program.wait_for("Catch-up complete")) << program.output();

        {
            // Closing the stream at the end of this block flushes the line to the file before the
            // wait begins.
            std::ofstream log(dir.path() / "chat.log", std::ios::app);
            log << "2026-12-15 10:00:00 [System] [] You received Animal Hide x (2) Value: 0.04 PED\n";
        }
        const std::string db_path = (dir.path() / "data" / "client.db").string();
        ASSERT_TRUE(wait_for_row(dir.path() / "data", db_path, "SELECT COUNT(*) FROM loot_events"))
            << "the appended line was not stored\n"
            << program.output();

        const auto signalled = Clock::now();
        program.signal(c.sig);
        const int code = program.wait_exit();
        const auto took = Clock::now() - signalled;
        EXPECT_EQ(code, 0) << program.output();
        EXPECT_NE(program.output().find("Shutting down..."), std::string::npos) << program.output();
        EXPECT_NE(program.output().find("Goodbye"), std::string::npos) << program.output();
        EXPECT_EQ(program.output().find("Shutdown timed out"), std::string::npos) << program.output();
        // The kill timer's bound: the process never outlives it, even with a hanging stop.
        EXPECT_LT(took, 4s) << program.output();
        // A cleanly closed store has folded its write-ahead log back into the file.
        EXPECT_FALSE(std::filesystem::exists(db_path + "-wal")) << "the store was not closed";
        // Runs after the check for the -wal file, because opening the store may create it again.
        // wait_for_row proved at least one row; this rules out a duplicate.
        EXPECT_EQ(testing::count_rows(db_path, "SELECT COUNT(*) FROM loot_events"), 1);
    }
}

}  // namespace
}  // namespace quillane
