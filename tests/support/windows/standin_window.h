#pragma once
// The stand-in game window (game_window_standin.exe) as a test drives it: started as a child with
// pipes on its standard input and output, it reports its window and process, obeys commands
// ("move", "front", "minimize", ...) and tells when it gains or loses the focus and which keys
// reach it. Ended ("quit", then by force) when the object goes. Windows only; the Windows SDK
// stays in the source, so that a test including this header keeps its own names.
//
//   StandInWindow game;  ASSERT_TRUE(game.ok()) << game.why();
//   ASSERT_TRUE(game.command("move 50 60 640 480"));
//   ASSERT_TRUE(game.wait_for("focus 0"));
#ifdef _WIN32
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform_backend.h"

namespace quillane::testing {

// The stand-in's program, which the build puts beside the tests' own folders.
std::filesystem::path standin_program();

struct StandInOptions {
    std::string title = "Entropia Universe Client (64 bit) [Calypso]";
    int x = 100;
    int y = 100;
    int width = 800;
    int height = 600;
    bool dpi_aware = false;
    bool tool_window = false;
    bool popup = false;  // no caption and no frame: the client area is the whole window
};

class StandInWindow {
public:
    explicit StandInWindow(StandInOptions options = {});
    ~StandInWindow();
    StandInWindow(const StandInWindow&) = delete;
    StandInWindow& operator=(const StandInWindow&) = delete;

    bool ok() const { return window_ != 0; }
    const std::string& why() const { return why_; }
    WindowId window() const { return window_; }
    std::int64_t pid() const { return pid_; }
    int dpi() const { return dpi_; }

    // Sends one command and waits for its "ok"; false when it does not come in time.
    bool command(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // Waits for the stand-in to write this line, from where the last wait stopped; false on a time-out.
    bool wait_for(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // Whether the stand-in has written this line since where the last wait stopped (no waiting).
    bool has_written(const std::string& line);

private:
    void read_output();

    void* process_ = nullptr;
    void* input_ = nullptr;   // our end of its standard input
    void* output_ = nullptr;  // our end of its standard output
    WindowId window_ = 0;
    std::int64_t pid_ = 0;
    int dpi_ = 96;
    std::string why_;

    std::mutex mutex_;  // guards lines_, next_ and ended_
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::size_t next_ = 0;  // the first line a wait looks at
    bool ended_ = false;
    std::thread reader_;
};

// A window of the test's own process with the stand-in's look, run by a thread of its own whose
// message loop paints it and answers PrintWindow: a window of "this process" to the backend (as
// the program's overlays are), and one whose PrintWindow copy Wine can make.
class OwnWindow {
public:
    explicit OwnWindow(const StandInOptions& options);
    ~OwnWindow();
    OwnWindow(const OwnWindow&) = delete;
    OwnWindow& operator=(const OwnWindow&) = delete;

    WindowId window() const { return window_; }

private:
    std::thread thread_;
    WindowId window_ = 0;
    unsigned long thread_id_ = 0;
};

// Starts a program without waiting for it: under Wine also a Unix program named by its Unix path
// (xdotool), whose end Wine does not report to a Windows process; whether it started.
bool start_program(const std::vector<std::string>& argv);

// Runs a Windows program to its end (at most timeout); its exit code, or -1.
int run_program(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Whether the tests run under Wine (its ntdll exports wine_get_version).
bool under_wine();

}  // namespace quillane::testing
#endif
