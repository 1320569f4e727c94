/*
 * Starts a separate probe program in a temporary folder, lets it fail in a chosen way, and checks
 * what it leaves behind. A separate process is needed because a fatal signal would end the test
 * program too. Each test passes a mode to run_probe, which waits for the child to end, then reads
 * the wait status, the captured output and the files in the folder. The folder serves as both home
 * and working folder, so reports and fault logs of different tests stay apart.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace quillane {
namespace {

using testing::read_file;
using testing::TempDir;

// The status is the raw value from waitpid, so check it with WIFEXITED or WIFSIGNALED before
// taking an exit code or signal number out of it.
struct ProbeRun {
    int status = 0;
    std::string err;
};

// Runs the crash probe with the folder as working folder and home folder.
ProbeRun run_probe(const TempDir& dir, const std::string& mode) {
    std::string program = QUILLANE_CRASH_PROBE;
    std::string home = "HOME=" + dir.path().string();
    // The new HOME goes in first and the inherited one is skipped below, so the child sees exactly
    // one HOME entry.
    std::vector<std::string> env_text{home};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "HOME=", 5) != 0) env_text.emplace_back(*e);
    // These pointers refer into the strings of env_text, so they are taken only once that vector
    // is complete; a later emplace_back could move the strings and leave them dangling.
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<char*> args{program.data(), const_cast<char*>(mode.c_str()), nullptr};

    std::string err_path = (dir.path() / "stderr.txt").string();
    std::string out_path = (dir.path() / "stdout.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out these actions in the order they were added. Both output files are
    // opened before the folder change, so their paths resolve against the parent's working folder.
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Changes the folder of the child alone; the test program stays where it is.
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    pid_t pid = 0;
    ProbeRun run;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), env.data()) != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    // Blocks until the child has ended, so its output is complete before it is read.
    waitpid(pid, &run.status, 0);
    run.err = read_file(err_path);
    return run;
}

// The prefix keeps out stdout.txt and stderr.txt, which lie in the same folder. Directory order is
// unspecified, so callers check for a single file before using files[0].
std::vector<std::filesystem::path> crash_files(const TempDir& dir) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().starts_with("quillane-crash-")) files.push_back(entry.path());
    return files;
}

TEST(CrashHooks, AnUncaughtErrorOfTheMainThreadWritesTheScrubbedReportAndExitsWithOne) {
    TempDir dir;
    ProbeRun run = run_probe(dir, "main-throw");
    ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 1);
    auto files = crash_files(dir);
    ASSERT_EQ(files.size(), 1u) << run.err;
    std::string report = read_file(files[0]);
    EXPECT_TRUE(report.starts_with("Quillane Crash Report\n")) << report;
    EXPECT_NE(report.find("Type:    std::runtime_error\nMessage: probe failure for ***\n"), std::string::npos)
        << report;
    // The heading "Active Threads" has no colon, so it cannot match this search.
    EXPECT_EQ(report.find("Thread:"), std::string::npos);
    EXPECT_NE(report.find("probe_throw_here"), std::string::npos) << "the stack at the throw\n" << report;
    EXPECT_NE(report.find("  - MainThread (alive)"), std::string::npos);
    EXPECT_NE(report.find("\"access_token\": \"***\"} from .../x"), std::string::npos) << report;
    EXPECT_EQ(report.find("at-secret"), std::string::npos);
    EXPECT_EQ(report.find(dir.path().string()), std::string::npos) << "home folder hidden";
    EXPECT_NE(run.err.find("Crash report saved to: quillane-crash-"), std::string::npos) << run.err;
}

TEST(CrashHooks, AnUncaughtErrorOfAnotherThreadIsReportedAndTheProgramGoesOn) {
    TempDir dir;
    ProbeRun run = run_probe(dir, "thread-throw");
    ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
    auto files = crash_files(dir);
    ASSERT_EQ(files.size(), 1u) << run.err;
    std::string report = read_file(files[0]);
    EXPECT_NE(report.find("Thread:    probe-worker\n"), std::string::npos) << report;
    EXPECT_NE(report.find("  - probe-worker (alive)"), std::string::npos) << report;
    // Together with exit code 0, this line shows that the main thread kept running after the
    // worker's error.
    EXPECT_NE(read_file(dir.path() / "stdout.txt").find("[Quillane.Probe] Still running"), std::string::npos);
}

TEST(CrashHooks, AFatalSignalAppendsTheStacksOfEveryThreadToTheFaultLog) {
    TempDir dir;
    auto fault_log = dir.path() / ".quillane" / "client.fault.log";
    std::filesystem::create_directories(fault_log.parent_path());
    // Text already in the log proves that the handler appends and does not truncate.
    testing::write_file(fault_log, "an earlier fault\n");
    ProbeRun run = run_probe(dir, "fault");
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.err;
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
    std::string text = read_file(fault_log);
    EXPECT_TRUE(text.starts_with("an earlier fault\nFatal signal SIGSEGV (11)\n")) << text;
    auto current = text.find("Current thread 'MainThread':");
    auto fault_frame = text.find("probe_fault_here");
    auto idle = text.find("Thread 'probe-idle':");
    ASSERT_NE(current, std::string::npos) << text;
    // A missing text gives npos, the largest value. Without the fault frame the next check fails,
    // since nothing is greater than npos; without the idle thread the last search starts at npos
    // and finds nothing.
    EXPECT_GT(fault_frame, current) << text;
    EXPECT_GT(idle, fault_frame) << text;
    EXPECT_NE(text.find("  at ", idle), std::string::npos) << text;
}

TEST(CrashHooks, AThreadThatOverflowsItsStackLeavesItsNameInTheFaultLogForItsUserOnly) {
    TempDir dir;
    // Nothing here creates .quillane beforehand, so the permissions checked below are those the
    // probe sets. An overflowed stack has no room for a signal handler, which therefore needs an
    // alternate stack, set up per thread.
    ProbeRun run = run_probe(dir, "thread-overflow");
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.err;
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
    const auto folder = dir.path() / ".quillane";
    std::string text = read_file(folder / "client.fault.log");
    EXPECT_TRUE(text.starts_with("Fatal signal SIGSEGV (11)\n")) << text;
    auto current = text.find("Current thread 'probe-overflow':");
    ASSERT_NE(current, std::string::npos) << text;
    EXPECT_NE(text.find("probe_overflow_here", current), std::string::npos) << text;
    EXPECT_NE(text.find("Thread 'MainThread':", current), std::string::npos) << text;

    namespace fs = std::filesystem;
    // The mask drops the set-id and sticky bits, leaving 0700 for the folder and 0600 for the two
    // logs.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    for (const char* name : {"client.log", "client.fault.log"})
        EXPECT_EQ(fs::status(folder / name).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << name;
}

}  // namespace
}  // namespace quillane
