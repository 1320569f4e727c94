// The market price detector in the real program: a user's first windowed start under Xvfb with the
// game's label and packs among the assets (generated here), and a window titled like the game's
// showing a market price window. The program finds the window, reads it and writes one line to
// its detection log.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "app/program_paths.h"
#include "client_process.h"
#include "core/assets_dir.h"
#include "core/json.h"
#include "support/free_port.h"
#include "support/market_window.h"
#include "support/temp_dir.h"
#include "support/xvfb_session.h"
#include "x_screen.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;
using testing::ClientProcess;
using testing::Screen;
using testing::TempDir;
using testing::XvfbSession;

// A file that does not exist yet reads as empty text, so polling can begin before the program has
// created its log.
std::string market_detection_file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Polls a file another process writes: nothing announces its lines.
bool market_detection_eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the deadline is looked at, so it runs at least once and a
    // success is never lost to a late clock.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// The picture becomes the window's background, which the X server paints by itself.
void show_picture(XvfbSession& x, Window window, const cv::Mat& bgr) {
    Display* display = x.display();
    const int screen = DefaultScreen(display);
    const auto width = static_cast<unsigned>(bgr.cols);
    const auto height = static_cast<unsigned>(bgr.rows);
    // Has to come from malloc, because XDestroyImage releases it with free.
    auto* data = static_cast<char*>(std::malloc(static_cast<std::size_t>(width) * height * 4));
    for (int y = 0; y < bgr.rows; ++y)
        for (int px = 0; px < bgr.cols; ++px) {
            const cv::Vec3b c = bgr.at<cv::Vec3b>(y, px);
            // Four bytes a pixel and no gap between rows: at width 900, the pixel at x 2, y 1
            // starts at byte (900 + 2) * 4 = 3608.
            char* out = data + (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(px)) * 4;
            // Blue, green, red and a spare byte form the little-endian 0x00RRGGBB value of a
            // common 24-bit visual, so OpenCV's channel order is kept.
            out[0] = static_cast<char>(c[0]);
            out[1] = static_cast<char>(c[1]);
            out[2] = static_cast<char>(c[2]);
            out[3] = 0;
        }
    // The final 0 lets Xlib work out the bytes per row from the width; the rows must be packed as
    // the loop above packs them.
    XImage* image =
        XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                     ZPixmap, 0, data, width, height, 32, 0);
    const Pixmap pixmap =
        XCreatePixmap(display, window, width, height, static_cast<unsigned>(DefaultDepth(display, screen)));
    XPutImage(display, pixmap, DefaultGC(display, screen), image, 0, 0, 0, 0, width, height);
    XDestroyImage(image);  // frees data
    XSetWindowBackgroundPixmap(display, window, pixmap);
    // Setting a background does not repaint what is already on screen; clearing the window does.
    XClearWindow(display, window);
    // The server keeps the picture for as long as the window uses it, so only this client's name
    // for it goes away.
    XFreePixmap(display, pixmap);
    // Waits until the server has handled the requests, so the picture is in place when the caller
    // activates the window.
    XSync(display, False);
}

TEST(MarketDetectionInTheProgram, AShownMarketWindowWritesOneDetectionLine) {
    XvfbSession x;
    if (!x.ok()) GTEST_SKIP() << x.why();
    Screen screen(x);
    TempDir dir;

    // The program in a folder of its own, with the checkout's assets and the generated ones beside it.
    const auto program_dir = dir.path() / "program";
    const auto assets = program_dir / "assets";
    std::filesystem::create_directories(assets);
    for (const char* from : {testing::quillane_program(), testing::splash_loader_program()}) {
        const auto to = program_dir / std::filesystem::path(from).filename();
        std::error_code error;
        // A hard link saves copying the binaries but fails across file systems, and then the copy
        // below takes over.
        std::filesystem::create_hard_link(from, to, error);
        if (error) std::filesystem::copy_file(from, to);
    }
    // Comes before the generated assets are written: without an overwrite option, this copy
    // reports an error on a file that already exists.
    std::filesystem::copy(assets_dir(), assets, std::filesystem::copy_options::recursive);
    // The same renderer makes the assets and later draws the window, so the glyphs on screen match
    // those the program loads.
    const testing::GlyphRenderer renderer(testing::MARKET_FONT_PX, testing::market_font());
    testing::write_market_assets(assets, renderer);

    const auto home = dir.path() / "home";
    const auto work = dir.path() / "work";
    const auto runtime = dir.path() / "run";
    for (const auto& folder : {home, work, runtime}) std::filesystem::create_directories(folder);
    ::chmod(runtime.c_str(), 0700);
    // The port was free a moment ago, so nothing should be listening and requests should fail
    // quickly without leaving the machine.
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(testing::free_loopback_port());
    std::ofstream(work / "config.json") << Json{
        {"api_base_url", unreachable},
        {"quillane_base_url", unreachable},
        {"tos_accepted_version", "1.1"}}.dump(2);
    const std::map<std::string, std::string> env{
        {"HOME", home.string()},
        {"XDG_RUNTIME_DIR", runtime.string()},
        {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
        {"DISPLAY", x.name()},
        {"QT_QPA_PLATFORM", "xcb"},
    };
    ClientProcess client((program_dir / "quillane").string(), {"--config", "config.json"}, env, work.string());
    ASSERT_TRUE(client.started());
    auto splash = screen.find("Quillane");
    ASSERT_TRUE(splash) << client.output();
    // A window can be found before its contents are drawn. Waiting for this pixel's colour makes
    // sure the splash is painted before the click by position.
    ASSERT_TRUE(screen.wait_for_pixel(*splash, 70, 290, 0x60b0ff)) << client.output();
    screen.click(*splash, 200, 353);  // "Use offline"
    // The game window is created only after this line, so the detector has to notice a window that
    // appears while it runs.
    ASSERT_TRUE(client.wait_for_output("Market price detector started", 60s)) << client.output();

    // The game, in front: a market price window over a plain scene.
    cv::Mat frame = testing::market_scene(900, 600);
    testing::draw_market_window(frame, renderer, testing::market_label_bgra(renderer), 200, 80);
    const Window game = x.create_window("Entropia Universe Client (64 bit) [Space]", 40, 40, 900, 600, 4242);
    show_picture(x, game, frame);
    // With --sync, xdotool returns only once the window is active.
    x.xdotool({"windowactivate", "--sync", std::to_string(game)});

    // Lies under the HOME given to the child, so the log of the user running the tests is not
    // touched.
    const auto log = home / ".quillane" / "market-price-detection.log";
    const std::string line =
        "[Market Price] Armax Bp-18 (L) \u2014 1d: 125.50% / 2.51 PED | 7d: 118.20% / 15.30 PED | 30d: 110.00% / "
        "80.20 PED | 365d: 105.40% / 1.20 kPED | 3650d: 103.10% / 7.22 kPED";
    EXPECT_TRUE(market_detection_eventually(
        [&] { return market_detection_file_text(log).find(line) != std::string::npos; }, 60s))
        << market_detection_file_text(log) << "\n"
        << client.output();
    EXPECT_TRUE(client.wait_for_output("Market Price Detected: 'Armax Bp-18 (L)' (tier=3", 20s)) << client.output();

    client.signal(SIGINT);
    EXPECT_EQ(client.wait_for_exit(60s), 0) << client.output();
    const std::string text = market_detection_file_text(log);
    // Counted after the program has ended, when no further line can come. The window stayed up
    // throughout, so one newline means that repeated readings of the same values were not logged
    // again.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "the same values once: " << text;
}

}  // namespace
}  // namespace quillane
