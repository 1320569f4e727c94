// Every kind of thread the program runs code on leaves its name and stack in the fault log when it
// overflows its stack: each overflow runs in a child program set up as start-up sets itself up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace quillane {
namespace {

using testing::read_file;
using testing::TempDir;

// Runs the probe with the folder as working folder and home folder; its exit status.
int run_probe(const TempDir& dir, const std::string& kind) {
    std::string program = QUILLANE_THREAD_FAULT_PROBE;
    std::vector<std::string> env_text{"HOME=" + dir.path().string()};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "HOME=", 5) != 0) env_text.emplace_back(*e);
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<char*> args{program.data(), const_cast<char*>(kind.c_str()), nullptr};
    const std::string out_path = (dir.path() / "output.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), env.data()) != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return status;
    }
    posix_spawn_file_actions_destroy(&actions);
    waitpid(pid, &status, 0);
    return status;
}

struct ThreadKind {
    const char* kind;
    const char* name;  // the name the fault log gives the overflowing thread
};

TEST(ThreadFaults, AnOverflowOnEveryKindOfThreadLeavesItsNameAndStackInTheFaultLog) {
    const std::vector<ThreadKind> kinds = {
        {"start_thread", "probe-thread"},  // a thread of the program's own
        {"work_queue", "probe-job"},       // a job on a work queue's thread, named after the job
        {"event_loop", "probe-loop"},      // a call on a Qt event loop of the program's own
        {"qthread", "probe-qthread"},      // a thread Qt starts (QThread), its body run through the guard
        {"pool_task", "map-paint"},        // a task on Qt's thread pool, as the map canvas paints
    };
    for (const ThreadKind& kind : kinds) {
        SCOPED_TRACE(kind.kind);
        TempDir dir;
        const int status = run_probe(dir, kind.kind);
        ASSERT_TRUE(WIFSIGNALED(status)) << read_file(dir.path() / "output.txt");
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);
        const std::string text = read_file(dir.path() / ".quillane" / "client.fault.log");
        EXPECT_TRUE(text.starts_with("Fatal signal SIGSEGV (11)\n")) << text;
        const auto current = text.find(std::string("Current thread '") + kind.name + "':");
        ASSERT_NE(current, std::string::npos) << text;
        EXPECT_NE(text.find("probe_overflow_here", current), std::string::npos) << text;
        EXPECT_NE(text.find("Thread 'MainThread':", current), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace quillane
