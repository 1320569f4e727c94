// The Windows apply script, run by cmd.exe as the program starts it: it waits for the program to
// end, copies the staged files over the installation, removes the dropped ones and starts the
// program again. The installation is a folder whose name holds blanks, %, !, ^ and &, and the
// "program" is the stand-in game window, which notes each start in a file.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/temp_dir.h"
#include "support/windows/standin_window.h"
#include "updater/apply_script.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;
using testing::read_file;
using testing::write_file;

bool exists_within(const std::filesystem::path& path, std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

TEST(WindowsApplyScript, StartsAfterTheProgramEndsReplacesTheStagedFilesAndStartsItAgain) {
    testing::TempDir root;
    const auto app_dir = root.path() / "my inst 100% !x ^a &b";
    const std::string exe = testing::standin_program().filename().string();
    std::filesystem::create_directories(app_dir / "lib");
    std::filesystem::copy_file(testing::standin_program(), app_dir / exe);
    write_file(app_dir / "lib" / "core.dll", "core 1");
    write_file(app_dir / "obsolete.txt", "bye");
    write_file(app_dir / "manifest.json", "{\"version\": \"1.0.0\"}");
    write_file(app_dir / "_update" / "lib" / "core.dll", "core 2");
    write_file(app_dir / "_update" / "data" / "new file.json", "{\"n\": 1}");
    write_file(app_dir / "_update" / "manifest.json", "{\"version\": \"2.0.0\"}");
    const auto mark = root.path() / "starts.txt";
    _putenv_s("QUILLANE_STANDIN_MARK", mark.string().c_str());

    // The running program: the script waits while a process of its name runs.
    auto running = std::make_unique<testing::StandInWindow>();
    ASSERT_TRUE(running->ok()) << running->why();
    std::filesystem::remove(mark);  // the running one's own start
    const ApplyScriptValues values{exe, app_dir, 0, {"obsolete.txt", "../outside.txt"}};
    const auto script = app_dir / "_apply_update.cmd";
    write_file(script, build_cmd_apply_script(values));
    ASSERT_EQ(spawn_apply_script(script, app_dir), "");
    ASSERT_TRUE(exists_within(app_dir / "_update.log", 30s));
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(read_file(app_dir / "lib" / "core.dll"), "core 1") << "nothing is copied while the program runs";
    EXPECT_FALSE(std::filesystem::exists(mark));

    running.reset();
    ASSERT_TRUE(exists_within(mark, 60s)) << read_file(app_dir / "_update.log");
    EXPECT_EQ(read_file(mark), "started " + app_dir.string() + "\n") << "started again, in the installation";
    EXPECT_EQ(read_file(app_dir / "lib" / "core.dll"), "core 2");
    EXPECT_EQ(read_file(app_dir / "data" / "new file.json"), "{\"n\": 1}");
    EXPECT_EQ(read_file(app_dir / "manifest.json"), "{\"version\": \"2.0.0\"}");
    EXPECT_FALSE(std::filesystem::exists(app_dir / "obsolete.txt"));
    EXPECT_FALSE(std::filesystem::exists(app_dir / "_update"));
    const std::string log = read_file(app_dir / "_update.log");
    EXPECT_NE(log.find("Copy complete"), std::string::npos) << log;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::filesystem::exists(script) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(std::filesystem::exists(script)) << "the script deletes itself";
    _putenv_s("QUILLANE_STANDIN_MARK", "");
}

}  // namespace
}  // namespace quillane
#endif
