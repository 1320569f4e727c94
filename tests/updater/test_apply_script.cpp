/*
 * Tests how a staged update is put into place: the quoting and the list of removals, the text of
 * the bash and cmd scripts, and then the bash script at work on a real folder. The fixture
 * installs 1.0.0 and serves 2.0.0, UpdateChecker stages the difference in "_update", and the
 * script copies it over the installation, deletes the dropped files and starts the program. That
 * program is a small script writing into a FIFO, whose text tells the test that the swap is over.
 * The checks and the download must come before the apply step, and the FIFO before the restart.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "updater/apply_script.h"
#include "updater/update_checker.h"
#include "updater_fixture.h"

// POSIX leaves this declaration to the program. It is passed on so that the children run in the
// test's own environment.
extern char** environ;

namespace quillane {
namespace {

using testing::file_entry;
using testing::read_file;
using testing::write_file;

// The process id of a process that has already ended, for a script that must not wait.
long ended_pid() {
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ);
    // Reaps the child. Until then it would be a zombie, and its process id would still count as
    // existing.
    waitpid(pid, nullptr, 0);
    return pid;
}

// Returns the exit code of the script, or -1 when bash could not be started or was ended by a
// signal.
int run_bash(const std::filesystem::path& script) {
    pid_t pid = 0;
    std::string path = script.string();
    char* argv[] = {const_cast<char*>("/bin/bash"), path.data(), nullptr};
    if (posix_spawn(&pid, "/bin/bash", nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The stand-in program writes "restarted" into a FIFO beside it; the test blocks reading it.
void install_stand_in(const std::filesystem::path& app_dir) {
    write_file(app_dir / "quillane", "#!/bin/bash\necho restarted > \"$(dirname \"$0\")/restart.fifo\"\n");
    std::filesystem::permissions(app_dir / "quillane", std::filesystem::perms(0755));
    // The FIFO has to be there before the program starts, or the redirection would create a plain
    // file in its place.
    ASSERT_EQ(mkfifo((app_dir / "restart.fifo").c_str(), 0600), 0);
}

// Opening without blocking succeeds even when no writer is there yet, and poll then waits up to 30
// seconds for each piece. The result is whatever arrived up to the newline, so an empty text means
// that the program never started.
std::string wait_for_restart(const std::filesystem::path& app_dir) {
    int fd = open((app_dir / "restart.fifo").c_str(), O_RDONLY | O_NONBLOCK);
    std::string text;
    pollfd wait{fd, POLLIN, 0};
    while (text.find('\n') == std::string::npos && poll(&wait, 1, 30000) > 0) {
        char buffer[64];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
        // A read of 0 bytes with a hang-up means that the writer has closed. Without leaving here,
        // poll would return at once each time and the loop would spin.
        if (n == 0 && (wait.revents & POLLHUP)) break;
    }
    close(fd);
    return text;
}

TEST(ApplyScript, BashQuotingKeepsEveryCharacterLiteral) {
    EXPECT_EQ(bash_quote("plain"), "'plain'");
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'. The other characters need nothing, as bash
    // leaves them alone there.
    EXPECT_EQ(bash_quote("it's $HOME `x` \"q\" !&"), "'it'\\''s $HOME `x` \"q\" !&'");
    // Only the percent sign is doubled, since a batch file reads %% as one literal %.
    EXPECT_EQ(cmd_set_text("50% ^&!"), "50%% ^&!");
}

TEST(ApplyScript, RemovalsOutsideTheInstallFolderAreLeftOut) {
    testing::TempDir dir;
    write_file(dir.path() / "_removals.json",
               R"(["old.txt", "../../etc/passwd", "/abs", "lib/../x", 7, "lib/gone.so"])");
    // Two of six entries survive. "lib/../x" would end up inside the folder but is refused all the
    // same, since a ".." part is not resolved, and the number 7 is skipped.
    EXPECT_EQ(read_removals(dir.path()), (std::vector<std::string>{"old.txt", "lib/gone.so"}));
    // These removals do not pass through read_removals(), so the script builders have to drop
    // "../escape" themselves.
    ApplyScriptValues values{"quillane", "/opt/q", 1, {"old.txt", "../escape"}};
    std::string bash = build_bash_apply_script(values);
    EXPECT_NE(bash.find("rm -f -- \"$APP_DIR\"/'old.txt'"), std::string::npos);
    EXPECT_EQ(bash.find("escape"), std::string::npos);
    EXPECT_NE(bash.find("# Quillane update apply script (auto-generated, safe to delete)"), std::string::npos);
    std::string cmd = build_cmd_apply_script(values);
    EXPECT_NE(cmd.find("set \"RM0=old.txt\"\r\n"), std::string::npos);
    EXPECT_EQ(cmd.find("escape"), std::string::npos);
    // The cmd script gets backslashes in its paths and CRLF line ends.
    EXPECT_NE(cmd.find("set \"APP_DIR=\\opt\\q\"\r\n"), std::string::npos);
}

// A staged update from the fake service, applied by the real script in a folder whose name
// holds blanks, %, !, ', ^, & and $.
class ApplyUpdate : public ::testing::Test, public testing::UpdaterFixture {
protected:
    ApplyUpdate() : UpdaterFixture("my inst 100% !x 'q' ^a &b $HOME") {}

    void stage_update() {
        Json local{{"version", "1.0.0"},
                   {"files",
                    {{"quillane", file_entry("stand-in")},
                     {"lib/core.so", file_entry("core 1")},
                     {"obsolete.txt", file_entry("bye")}}}};
        install(local, {{"lib/core.so", "core 1"}, {"obsolete.txt", "bye"}});
        install_stand_in(app_dir);
        Json remote{{"version", "2.0.0"},
                    {"files",
                     {{"quillane", file_entry("stand-in")},
                      {"lib/core.so", file_entry("core 2")},
                      {"data/new file.json", file_entry("{\"n\": 1}")}}}};
        serve(remote, {{"lib/core.so", "core 2"}, {"data/new file.json", "{\"n\": 1}"}});
        remote_manifest = remote;
    }
    Json remote_manifest;
};

TEST_F(ApplyUpdate, TheScriptSwapsTheFilesRemovesDroppedOnesAndRestartsTheProgram) {
    stage_update();
    bool quit = false;
    auto opts = options();
    // The script waits for this process to end, so it is given one that is already gone. The quit
    // callback only sets a flag, since a real quit would end the test run.
    opts.pid = ended_pid();
    opts.quit = [&] { quit = true; };
    UpdateChecker checker(config, bus, opts);
    ASSERT_EQ(checker.check(), UpdateChecker::CheckResult::UpdateAvailable);
    ASSERT_TRUE(checker.download());
    bus.publish(EVENT_UPDATE_APPLY);
    EXPECT_TRUE(quit) << "the program quits once the script runs";

    // Waiting here also puts the checks in order: the restart follows the copying and the
    // removals, so the files are final once the text arrives.
    EXPECT_EQ(wait_for_restart(app_dir), "restarted\n");
    EXPECT_EQ(read_file(app_dir / "lib/core.so"), "core 2");
    EXPECT_EQ(read_file(app_dir / "data/new file.json"), "{\"n\": 1}");
    EXPECT_FALSE(std::filesystem::exists(app_dir / "obsolete.txt"));
    EXPECT_EQ(Json::parse(read_file(app_dir / "manifest.json")), remote_manifest);
    EXPECT_FALSE(std::filesystem::exists(app_dir / "_update"));
    EXPECT_FALSE(std::filesystem::exists(app_dir / "_removals.json"));
    std::string log = read_file(app_dir / "_update.log");
    EXPECT_NE(log.find("] APP_DIR=" + app_dir.string() + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] Copy complete\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] Starting quillane...\n"), std::string::npos) << log;
}

TEST_F(ApplyUpdate, AFailedCopyKeepsStagingAndTheOldManifestAndRemovesNothing) {
    stage_update();
    UpdateChecker checker(config, bus, options());
    ASSERT_EQ(checker.check(), UpdateChecker::CheckResult::UpdateAvailable);
    ASSERT_TRUE(checker.download());
    // "data" is a file in the installation: the staged folder cannot be copied over it.
    write_file(app_dir / "data", "in the way");
    std::string old_manifest = read_file(app_dir / "manifest.json");

    // The script is built by hand here, so that its exit can be waited for and its code checked.
    ApplyScriptValues values{"quillane", app_dir, ended_pid(), read_removals(app_dir / "_update")};
    write_file(app_dir / "_apply_update.sh", build_bash_apply_script(values));
    EXPECT_EQ(run_bash(app_dir / "_apply_update.sh"), 0);
    EXPECT_EQ(wait_for_restart(app_dir), "restarted\n") << "the old program still comes back";

    EXPECT_EQ(read_file(app_dir / "manifest.json"), old_manifest) << "a half update never reports itself current";
    // Removals come only after a complete copy, so the file the new version drops is still there.
    EXPECT_TRUE(std::filesystem::exists(app_dir / "obsolete.txt"));
    EXPECT_TRUE(std::filesystem::exists(app_dir / "_update" / "manifest.json"));
    EXPECT_NE(read_file(app_dir / "_update.log").find("ERROR: copy failed"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(app_dir / "_apply_update.sh"));
}

}  // namespace
}  // namespace quillane
