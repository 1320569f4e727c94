// gtest and OpenCV come before the X headers, whose macros (None, Bool, Status) would break them.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <opencv2/core.hpp>

#include "ocr/frames/screen_capturer.h"
#include "platform/screen_grabber.h"
#include "support/log_capture.h"

#ifndef _WIN32
#include "platform/x11_screen_grabber.h"

#include <X11/Xlib.h>
// Xlib's extension request interface, to set up monitors the way "xrandr --setmonitor" does.
#include <X11/Xlibint.h>
#include <X11/extensions/randrproto.h>

#include "support/xvfb_session.h"
#endif

namespace quillane {
namespace {

using testing::LogCapture;

// A screen of 4-byte pixels; grabs hand out the part of a rectangle that lies on it.
class FakeGrabber : public ScreenGrabber {
public:
    // Taking the Mat by value and moving it shares its pixels instead of copying them, and keeps
    // them alive for as long as the grabber exists.
    explicit FakeGrabber(cv::Mat screen) : screen_(std::move(screen)) {}
    // Clips the request to the screen and reports where the visible part sits inside the request.
    // On the 100x80 test screen a 20x10 request at (90, -5) leaves the 10x5 part at (90, 0), so
    // the offsets are 0 and 5. An empty request, or one wholly off the screen, gives nullopt.
    std::optional<GrabbedRegion> grab(const WindowGeometry& r) override {
        const cv::Rect on = cv::Rect(r.x, r.y, r.width, r.height) & cv::Rect(0, 0, screen_.cols, screen_.rows);
        if (r.width <= 0 || r.height <= 0 || on.area() <= 0) return std::nullopt;
        const cv::Mat part = screen_(on);
        // The pointer refers to screen_'s own memory, so a region is valid no longer than its
        // grabber. The step is that of the whole screen, 400 bytes for 100 pixels, whatever the
        // width of the part; a reader must advance by it and not by width times 4.
        return GrabbedRegion{{part.data, on.width, on.height, screen_.step}, on.x - r.x, on.y - r.y};
    }
    // Index 0 stands for the union of the monitors and index 1 for the first monitor; with a
    // single monitor both are the whole screen.
    std::vector<WindowGeometry> monitors() override {
        return {{0, 0, screen_.cols, screen_.rows}, {0, 0, screen_.cols, screen_.rows}};
    }
    std::string method() const override { return "fake"; }

private:
    cv::Mat screen_;
};

// The WGC component: records every start, answers with scripted errors, and lets the test deliver
// frames through the callbacks of the newest capture.
class FakeWgc : public WgcComponent {
public:
    struct Control : WgcControl {
        explicit Control(FakeWgc& owner) : owner_(owner) {}
        // Counts explicit stop() calls; destroying a Control without calling it leaves the count
        // unchanged.
        void stop() override { ++owner_.stops; }
        FakeWgc& owner_;
    };
    // The request is recorded before a scripted error is thrown, so a failed attempt shows up in
    // requests but not in starts. Each call uses up one entry of errors; once the queue is empty,
    // starts succeed.
    std::unique_ptr<WgcControl> start(WgcCaptureRequest request) override {
        requests.push_back(request);
        if (!errors.empty()) {
            std::string error = errors.front();
            errors.pop_front();
            if (!error.empty()) throw WgcError(error);
        }
        ++starts;
        return std::make_unique<Control>(*this);
    }
    // Runs the newest request's callback synchronously, so a test must have triggered a start
    // first: back() on an empty vector is undefined. No row pitch is passed, just the total size
    // of the buffer and the dimensions of the image.
    void deliver(const std::vector<std::uint8_t>& buffer, int width, int height) {
        requests.back().on_frame(buffer.data(), buffer.size(), width, height);
    }

    std::vector<WgcCaptureRequest> requests;
    std::deque<std::string> errors;  // per start; "" succeeds
    int starts = 0;
    int stops = 0;
};

// The fields are public and read at each call, so a test can change the build, the component's
// availability or the client area under a live capturer.
class FakeWindows : public WindowsCaptureSystem {
public:
    int windows_build() override { return build; }
    WgcComponent* wgc() override { return component_loads ? &component : nullptr; }
    // count() guards the lookup because operator[] would insert an empty title for an unknown
    // window.
    std::string window_title(WindowId window) override { return titles.count(window) ? titles[window] : ""; }
    std::optional<PixelRect> client_area_in_capture(WindowId) override { return client_area; }
    // The conditional yields one of the two counters itself, so the increment lands on the path
    // that was asked for. Both paths return the same shared frame, which lets tests recognise a
    // GDI fallback by comparing pointers.
    BgrFrame gdi_capture(WindowId, bool print_window) override {
        ++(print_window ? print_windows : bitblts);
        return gdi_frame;
    }

    // With this build the automatic choice is WGC and no probe capture is started at construction;
    // tests of the other behaviour set 19045.
    int build = 22621;
    bool component_loads = true;
    FakeWgc component;
    std::map<WindowId, std::string> titles{{7, "Entropia Universe Client (64-bit) [Calypso]"}};
    std::optional<PixelRect> client_area;
    BgrFrame gdi_frame = std::make_shared<const cv::Mat>(2, 2, CV_8UC3, cv::Scalar(1, 2, 3));
    int bitblts = 0;
    int print_windows = 0;
};

// Each pixel carries its own coordinates, blue = x and green = y, so a colour in a frame tells
// which screen position it came from. The casts would wrap from 256 on, which the 100x80 screen
// stays clear of.
cv::Mat patterned_screen(int width, int height) {
    cv::Mat screen(height, width, CV_8UC4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            screen.at<cv::Vec4b>(y, x) =
                cv::Vec4b(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 200, 255);
    return screen;
}

ScreenCapturerOptions options_with(std::shared_ptr<FakeWindows> windows, std::map<std::string, std::string> env = {}) {
    ScreenCapturerOptions options;
    options.make_grabber = [] { return std::make_unique<FakeGrabber>(patterned_screen(100, 80)); };
    options.windows = std::move(windows);
    // env is captured by value since the lambda outlives this function's parameter. Names absent
    // from the map read as unset, whatever the test machine's own environment holds.
    options.env = [env](std::string_view name) -> std::optional<std::string> {
        auto it = env.find(std::string(name));
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
    return options;
}

// BGRA rows of width pixels, pitch bytes apart; pixel (x, y) is (x, y, 50) with alpha 255 and
// every surplus byte 0xEE.
std::vector<std::uint8_t> bgra_buffer(int width, int height, std::size_t pitch) {
    // pitch must be at least width * 4: a smaller one would make rows overlap and the last row run
    // past the end. With width 5, height 3 and pitch 32 the buffer has 96 bytes, and pixel (1, 2)
    // starts at byte 2 * 32 + 1 * 4 = 68.
    std::vector<std::uint8_t> buffer(pitch * static_cast<std::size_t>(height), 0xEE);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &buffer[static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * 4];
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 50;
            p[3] = 255;
        }
    return buffer;
}

// An empty argument counts as none and lets the variable decide, while a non-empty one wins over
// it. The value " GDI " shows that spaces and case don't matter and that an alias is turned into
// the backend's name.
TEST(ScreenCapturerPreference, ArgumentThenEnvironmentThenAuto) {
    struct Case {
        std::optional<std::string> argument;
        std::map<std::string, std::string> env;
        const char* expected;
    };
    const std::vector<Case> cases{
        {std::nullopt, {}, "auto"},
        {"", {{"QUILLANE_CAPTURE_BACKEND", "printwindow"}}, "printwindow"},
        {std::nullopt, {{"QUILLANE_CAPTURE_BACKEND", " GDI "}}, "bitblt"},
        {"wgc", {{"QUILLANE_CAPTURE_BACKEND", "printwindow"}}, "wgc"},
    };
    for (const auto& c : cases) {
        ScreenCapturer capturer(c.argument, options_with(nullptr, c.env));
        EXPECT_EQ(capturer.preference(), c.expected) << c.argument.value_or("(none)");
    }
    ScreenCapturer capturer(std::nullopt, options_with(nullptr, {{"QUILLANE_CAPTURE_BACKEND", "printwindow"}}));
    // The empty string that let the variable decide in the constructor now means auto, although
    // the variable still says printwindow.
    capturer.set_capture_backend("");
    EXPECT_EQ(capturer.preference(), "auto") << "the variable counts only at construction";
}

// A factory that throws must make the constructor throw as well, so that no capturer exists
// without a grabber.
TEST(ScreenCapturerPreference, NoGrabberNoCapturer) {
    ScreenCapturerOptions options = options_with(nullptr);
    options.make_grabber = []() -> std::unique_ptr<ScreenGrabber> { throw std::runtime_error("no display"); };
    EXPECT_THROW(ScreenCapturer(std::nullopt, options), std::runtime_error);
}

// A null window system leaves no window backend to choose, so capture_window() depends on the
// geometry it is given.
TEST(ScreenCapturerRegions, RegionDesktopsCaptureTheGeometry) {
    ScreenCapturer capturer(std::nullopt, options_with(nullptr));
    EXPECT_EQ(capturer.active_window_backend(), std::nullopt);
    EXPECT_EQ(capturer.capture_window(7), nullptr) << "no geometry, no frame";

    BgrFrame frame = capturer.capture_window(7, WindowGeometry{10, 20, 30, 40});
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->size(), cv::Size(30, 40));
    EXPECT_EQ(frame->type(), CV_8UC3);
    // The fake hands out rows 400 bytes apart, so a continuous frame proves that the pixels were
    // copied into packed rows of 30 * 3 bytes.
    EXPECT_TRUE(frame->isContinuous());
    EXPECT_EQ(frame->at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 200));
    // at() takes the row first: row 39, column 29 of a region at (10, 20) is screen pixel (39,
    // 59).
    EXPECT_EQ(frame->at<cv::Vec3b>(39, 29), cv::Vec3b(39, 59, 200));

    // Partly off the screen: the frame keeps the window's size; what lies beyond is black.
    BgrFrame edge = capturer.capture_region(90, -5, 20, 10);
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->size(), cv::Size(20, 10));
    // The region starts 5 rows above the screen, so frame row 5 is screen row 0. Columns 0 to 9
    // show screen columns 90 to 99; column 15 would be 105 and stays black.
    EXPECT_EQ(edge->at<cv::Vec3b>(5, 0), cv::Vec3b(90, 0, 200));
    EXPECT_EQ(edge->at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(edge->at<cv::Vec3b>(5, 15), cv::Vec3b(0, 0, 0));

    EXPECT_EQ(capturer.capture_region(200, 200, 10, 10), nullptr) << "off the screen";
    EXPECT_EQ(capturer.capture_region(0, 0, 0, 10), nullptr) << "empty";
    BgrFrame screen = capturer.capture_full_screen(1);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->size(), cv::Size(100, 80));
    EXPECT_EQ(capturer.capture_full_screen(5), nullptr);
}

TEST(ScreenCapturerWindows, ResolvesAtConstructionAndOnEveryChangeAndLogsChanges) {
    auto windows = std::make_shared<FakeWindows>();
    // Must exist before the capturer, whose constructor already resolves the backend and logs it.
    LogCapture logs;
    ScreenCapturer capturer("auto", options_with(windows));
    EXPECT_EQ(capturer.active_window_backend(), "wgc");
    EXPECT_EQ(capturer.wgc_border(), WgcBorder::Off);
    EXPECT_TRUE(logs.contains("Window capture backend: Windows Graphics Capture (borderless)", LogLevel::Info));

    // "print" is an alias, so the later call with the full name resolves to the backend already in
    // use and adds no log line.
    capturer.set_capture_backend("print");
    EXPECT_EQ(capturer.active_window_backend(), "printwindow");
    EXPECT_EQ(logs.count("Window capture backend: PrintWindow"), 1u);
    capturer.set_capture_backend("printwindow");
    EXPECT_EQ(logs.count("Window capture backend: PrintWindow"), 1u) << "unchanged: not logged again";
    EXPECT_NE(capturer.capture_window(7), nullptr);
    EXPECT_EQ(windows->print_windows, 1);

    // The component is looked up again on each resolution: WGC was found at construction, yet the
    // explicit request now ends at BitBlt with a warning.
    windows->component_loads = false;
    capturer.set_capture_backend("wgc");
    EXPECT_EQ(capturer.active_window_backend(), "bitblt");
    EXPECT_TRUE(logs.contains("WGC requested but unavailable, falling back to BitBlt", LogLevel::Warning));
}

TEST(ScreenCapturerWindows, FirstWgcCaptureFallsBackThenTheSessionsFrameComes) {
    auto windows = std::make_shared<FakeWindows>();
    ScreenCapturer capturer("wgc", options_with(windows));
    BgrFrame first = capturer.capture_window(7);
    // Comparing the shared pointers proves that this is the GDI frame itself and not merely an
    // equal picture.
    EXPECT_EQ(first, windows->gdi_frame) << "the new session has not delivered yet";
    ASSERT_EQ(windows->component.starts, 1);
    // The reference points into the requests vector and would dangle once another start made the
    // vector grow, so it is used while this is the sole request.
    const WgcCaptureRequest& request = windows->component.requests.back();
    EXPECT_EQ(request.window_title, windows->titles[7]);
    EXPECT_EQ(request.border, WgcBorder::Off);
    EXPECT_FALSE(request.monitor_index.has_value());

    windows->component.deliver(bgra_buffer(6, 4, 24), 6, 4);
    BgrFrame second = capturer.capture_window(7);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->size(), cv::Size(6, 4));
    EXPECT_EQ(capturer.wgc_fail_streak(), 0);
    // Still one BitBlt, from the first call: the delivered frame was served without a fallback.
    EXPECT_EQ(windows->bitblts, 1);
    EXPECT_EQ(capturer.capture_window(7), second) << "the same frame, shared, until a new one arrives";
}

TEST(ScreenCapturerWindows, SessionWithoutFramesIsStoppedEveryFifthCallAndRestarted) {
    auto windows = std::make_shared<FakeWindows>();
    LogCapture logs;
    ScreenCapturer capturer("wgc", options_with(windows));
    // No frame is delivered here, so each call adds one failure. Calls 5 and 10 reach the limit,
    // stop the session and begin a new count; going on to call 11 makes the third start visible.
    for (int call = 1; call <= 11; ++call) {
        EXPECT_EQ(capturer.capture_window(7), windows->gdi_frame) << "call " << call;
    }
    // Started at call 1, stopped at 5, started at 6, stopped at 10, started at 11.
    EXPECT_EQ(windows->component.starts, 3);
    EXPECT_EQ(windows->component.stops, 2);
    EXPECT_EQ(windows->bitblts, 11);
    EXPECT_EQ(logs.count("WGC returned no frames 5 times in a row; stopping session (will retry on next call)"), 2u);
}

TEST(ScreenCapturerWindows, RowPitchIsTrimmedAndFramesAreCroppedToTheClientArea) {
    auto windows = std::make_shared<FakeWindows>();
    ScreenCapturer capturer("wgc", options_with(windows));
    // The result is ignored. The call is needed because deliver() uses the callback that comes
    // with a session start.
    capturer.capture_window(7);
    // The pitch has to be worked out from the size: 96 bytes over 3 rows give 32 a row, of which 5
    // * 4 = 20 are pixels. Read as packed rows, the second row would start in the 0xEE filler.
    windows->component.deliver(bgra_buffer(5, 3, 32), 5, 3);  // 12 surplus bytes a row
    BgrFrame frame = capturer.capture_window(7);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->size(), cv::Size(5, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(frame->at<cv::Vec3b>(y, x),
                      cv::Vec3b(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 50));

    // A window with a title bar and borders: the client area starts at (2, 1) of the image.
    windows->client_area = PixelRect{2, 1, 3, 2};
    capturer.capture_window(7);  // the session learns the client area
    windows->component.deliver(bgra_buffer(5, 3, 20), 5, 3);
    BgrFrame cropped = capturer.capture_window(7);
    ASSERT_NE(cropped, nullptr);
    EXPECT_EQ(cropped->size(), cv::Size(3, 2));
    // The crop starts at source pixel (2, 1), whose blue and green hold just these coordinates.
    EXPECT_EQ(cropped->at<cv::Vec3b>(0, 0), cv::Vec3b(2, 1, 50));
    // A mere view into the 5-pixel-wide image would not be continuous, so the crop must have
    // packed rows of its own.
    EXPECT_TRUE(cropped->isContinuous());
}

TEST(ScreenCapturerWindows, SessionStartFailures) {
    auto windows = std::make_shared<FakeWindows>();
    LogCapture logs;
    ScreenCapturer capturer("wgc", options_with(windows));

    // The fake knows no title for window 99, and the start gives up before it reaches the
    // component.
    EXPECT_EQ(capturer.capture_window(99), windows->gdi_frame);
    EXPECT_TRUE(logs.contains("WGC session start failed: could not get window title for hwnd 99", LogLevel::Warning));
    EXPECT_EQ(windows->component.starts, 0);

    // Two entries script a single capture call: the borderless attempt throws and the retry with
    // the default border succeeds. starts therefore reads 1 although two requests were made.
    windows->component.errors = {"Borderless capture is not supported", ""};
    EXPECT_EQ(capturer.capture_window(7), windows->gdi_frame);
    EXPECT_TRUE(logs.contains("Borderless WGC not supported; retrying with OS default border", LogLevel::Warning));
    EXPECT_EQ(windows->component.starts, 1);
    EXPECT_EQ(windows->component.requests.back().border, WgcBorder::OsDefault);
    EXPECT_EQ(capturer.wgc_border(), WgcBorder::OsDefault);

    capturer.set_capture_backend("wgc");  // resolution sets the border again, and the session goes
    EXPECT_EQ(capturer.wgc_border(), WgcBorder::Off);
    // An error that does not concern the border is reported as it is, and the caller still gets a
    // picture from BitBlt.
    windows->component.errors = {"device lost"};
    EXPECT_EQ(capturer.capture_window(7), windows->gdi_frame);
    EXPECT_TRUE(logs.contains("WGC session start failed: device lost", LogLevel::Warning));
}

// On build 19045 the constructor tries a borderless capture of monitor 1 to learn whether the
// border can be turned off. An error about missing support switches to the default border; another
// failure, such as denied access, is logged and leaves the border off.
TEST(ScreenCapturerWindows, BorderlessProbeOnOlderBuilds) {
    struct Case {
        std::string probe_error;
        WgcBorder expected;
    };
    const std::vector<Case> cases{{"", WgcBorder::Off},
                                  {"IsBorderRequired unsupported", WgcBorder::OsDefault},
                                  {"access denied", WgcBorder::Off}};
    for (const auto& c : cases) {
        auto windows = std::make_shared<FakeWindows>();
        windows->build = 19045;
        windows->component.errors = {c.probe_error};
        LogCapture logs;
        ScreenCapturer capturer("wgc", options_with(windows));
        EXPECT_EQ(capturer.active_window_backend(), "wgc");
        EXPECT_EQ(capturer.wgc_border(), c.expected) << c.probe_error;
        // No window is captured in this test, so the single request is the probe made by the
        // constructor.
        ASSERT_EQ(windows->component.requests.size(), 1u);
        EXPECT_EQ(windows->component.requests[0].monitor_index, 1);
        EXPECT_EQ(windows->component.requests[0].border, WgcBorder::Off);
        EXPECT_EQ(logs.contains("WGC borderless probe error"), !c.probe_error.empty());
    }
}

TEST(ScreenCapturerWindows, ThrottleRestartsOnlyPastAFactorOfTwo) {
    auto windows = std::make_shared<FakeWindows>();
    LogCapture logs;
    ScreenCapturer capturer("wgc", options_with(windows));
    capturer.set_wgc_throttle(0.25);
    capturer.capture_window(7);
    ASSERT_EQ(windows->component.starts, 1);
    EXPECT_EQ(windows->component.requests.back().min_update_interval_ms, 250);

    // 250 ms to 500 ms is not past the limit, so the running session keeps the 250 ms interval it
    // was started with.
    capturer.set_wgc_throttle(0.5);  // ratio exactly 2.0
    EXPECT_EQ(windows->component.starts, 1);
    // A factor of 5. The log names 500, the value set last, although the running session was
    // started with 250. The restart happens inside this call, without waiting for a capture.
    capturer.set_wgc_throttle(0.1);  // 500 ms to 100 ms
    EXPECT_EQ(windows->component.starts, 2);
    EXPECT_EQ(windows->component.requests.back().min_update_interval_ms, 100);
    EXPECT_TRUE(logs.contains("WGC throttle changed 500ms → 100ms, restarting session", LogLevel::Info));

    capturer.set_wgc_throttle(0.0);
    // Setting the backend drops the session, so the next capture has to start one, and its request
    // shows what a throttle of 0 turns into.
    capturer.set_capture_backend("wgc");
    capturer.capture_window(7);
    EXPECT_EQ(windows->component.requests.back().min_update_interval_ms, std::nullopt) << "no OS interval for 0";
}

TEST(ScreenCapturerWindows, SoftwareThrottleDropsFramesArrivingTooSoon) {
    auto windows = std::make_shared<FakeWindows>();
    // The clock lambda refers to this variable, so it is declared before the capturer and outlives
    // it.
    double now = 100.0;
    ScreenCapturerOptions options = options_with(windows);
    options.monotonic = [&now] { return now; };
    ScreenCapturer capturer("wgc", options);
    capturer.set_wgc_throttle(0.25, true);
    capturer.capture_window(7);
    // The first delivery is 4x4 and the later ones are 8x8, so the size alone tells which frame
    // got through.
    windows->component.deliver(bgra_buffer(4, 4, 16), 4, 4);
    BgrFrame kept = capturer.capture_window(7);
    ASSERT_NE(kept, nullptr);
    now += 0.1;
    windows->component.deliver(bgra_buffer(8, 8, 32), 8, 8);
    EXPECT_EQ(capturer.capture_window(7), kept) << "0.1 s after the last kept frame";
    // Now 100.3, which is 0.3 s after the frame kept at 100.0 and past the 0.25 s limit. The
    // dropped frame at 100.1 must not count: measured from it just 0.2 s would have passed, and
    // this frame would be lost too.
    now += 0.2;
    windows->component.deliver(bgra_buffer(8, 8, 32), 8, 8);
    EXPECT_EQ(capturer.capture_window(7)->size(), cv::Size(8, 8));
}

TEST(ScreenCapturerWindows, SuspensionOnOlderBuildsUntilBoosted) {
    auto windows = std::make_shared<FakeWindows>();
    windows->build = 19045;
    LogCapture logs;
    ScreenCapturer capturer("auto", options_with(windows));
    EXPECT_EQ(capturer.active_window_backend(), "bitblt") << "auto on 19045";
    // Without the second argument this throttle suspends WGC on build 19045, even while BitBlt is
    // the active backend.
    capturer.set_wgc_throttle(0.25);
    EXPECT_TRUE(capturer.wgc_suspended());
    capturer.set_wgc_throttle(1.0 / 30, true);
    EXPECT_FALSE(capturer.wgc_suspended());
    EXPECT_TRUE(logs.contains("WGC resumed (30.0 Hz, update_interval=33ms)", LogLevel::Info));
    capturer.set_wgc_throttle(0.25);
    EXPECT_TRUE(capturer.wgc_suspended());
    // The preference was auto before as well, so it is the call itself that clears the suspension
    // and not a different choice.
    capturer.set_capture_backend("auto");
    EXPECT_FALSE(capturer.wgc_suspended()) << "a backend change clears it";
}

#ifndef _WIN32
// The real grabber on a private X server, over a window painted in two known colours.
TEST(X11ScreenGrabber, SharedMemoryAndPlainReadsShowTheWindow) {
    testing::XvfbSession x;
    if (!x.ok()) GTEST_SKIP() << x.why();
    Window w = x.create_window("pattern", 100, 50, 200, 100, 1);
    XSetWindowBackground(x.display(), w, 0xff0000);  // red
    XClearWindow(x.display(), w);
    // The child covers columns 0 to 79 of the 200. A colour edge at a known column reveals a
    // shifted or wrongly strided read that a plain area would hide.
    Window left = XCreateSimpleWindow(x.display(), w, 0, 0, 80, 100, 0, 0, 0x0000ff);  // blue
    XMapWindow(x.display(), left);
    // Xlib buffers requests; this sends them and waits until the server has processed them, so the
    // windows exist before the first grab.
    XSync(x.display(), False);

    for (bool shared : {true, false}) {
        auto grabber = std::make_unique<X11ScreenGrabber>(X11GrabberOptions{.allow_shared_memory = shared});
        EXPECT_EQ(grabber->method(), shared ? "XShm" : "XGetImage");
        ScreenCapturerOptions options;
        // The grabber checked above is the one the capturer takes over, so ownership passes
        // through the lambda as a raw pointer. Each run of the lambda wraps that same pointer, so
        // it must run exactly once per grabber.
        auto* raw = grabber.release();
        options.make_grabber = [raw] { return std::unique_ptr<ScreenGrabber>(raw); };
        ScreenCapturer capturer(std::nullopt, options);
        BgrFrame frame;
        // Polls until both colours are in the frame. The null check comes first because a capture
        // may yield no frame.
        ASSERT_TRUE(x.wait_for([&] {
            frame = capturer.capture_window(w, WindowGeometry{100, 50, 200, 100});
            return frame && frame->at<cv::Vec3b>(50, 150) == cv::Vec3b(0, 0, 255) &&
                   frame->at<cv::Vec3b>(50, 10) == cv::Vec3b(255, 0, 0);
        })) << (shared ? "XShm" : "XGetImage");
        EXPECT_EQ(frame->size(), cv::Size(200, 100));
        EXPECT_EQ(frame->at<cv::Vec3b>(50, 10), cv::Vec3b(255, 0, 0));
        // Frames are in BGR order, so the window colour 0x0000ff reads as (255, 0, 0). Columns 79
        // and 80 are the last blue and the first red one.
        EXPECT_EQ(frame->at<cv::Vec3b>(50, 79), cv::Vec3b(255, 0, 0));
        EXPECT_EQ(frame->at<cv::Vec3b>(50, 80), cv::Vec3b(0, 0, 255));
        // A smaller grab after a larger one, then a larger one again, reuse and regrow the segment.
        EXPECT_EQ(capturer.capture_region(100, 50, 20, 20)->at<cv::Vec3b>(0, 0), cv::Vec3b(255, 0, 0));
        EXPECT_EQ(capturer.capture_full_screen(1)->size(), cv::Size(1280, 1024));
    }
}

// Adds a monitor to the server's RandR list, as "xrandr --setmonitor" does.
void set_randr_monitor(Display* dpy, const char* name, WindowGeometry g, bool primary) {
    int opcode = 0, first_event = 0, first_error = 0;
    // The server assigns the extension's major opcode at run time, so it has to be asked for. On
    // failure the ASSERT returns from this helper but not from the test that called it.
    ASSERT_TRUE(XQueryExtension(dpy, "RANDR", &opcode, &first_event, &first_error));
    // Has to come before the request is begun, because interning an atom can be a request of its
    // own, with its own locking and round trip.
    const Atom atom = XInternAtom(dpy, name, False);
    LockDisplay(dpy);
    // Reserves the request in the display's output buffer, sets its length and returns a pointer
    // into that buffer, so the fields must be filled before another Xlib call uses it. The 0 is a
    // placeholder for the type set next.
    auto* request = static_cast<xRRSetMonitorReq*>(_XGetRequest(dpy, 0, sz_xRRSetMonitorReq));
    request->reqType = static_cast<CARD8>(opcode);
    request->randrReqType = X_RRSetMonitor;
    request->window = static_cast<CARD32>(DefaultRootWindow(dpy));
    request->monitor.name = static_cast<CARD32>(atom);
    request->monitor.primary = primary ? xTrue : xFalse;
    request->monitor.automatic = xFalse;
    // With no outputs listed nothing follows the fixed part, so sz_xRRSetMonitorReq is the full
    // length of the request.
    request->monitor.noutput = 0;
    request->monitor.x = static_cast<INT16>(g.x);
    request->monitor.y = static_cast<INT16>(g.y);
    request->monitor.width = static_cast<CARD16>(g.width);
    request->monitor.height = static_cast<CARD16>(g.height);
    request->monitor.widthInMillimeters = static_cast<CARD32>(g.width / 4);
    request->monitor.heightInMillimeters = static_cast<CARD32>(g.height / 4);
    UnlockDisplay(dpy);
    // The macro refers to a variable named dpy, so the parameter cannot be renamed freely. It
    // comes after the unlock because the handler it may run locks the display itself.
    SyncHandle();
    // Waits for the server to process the request, so the monitor is in the list when the caller
    // builds its next grabber.
    XSync(dpy, False);
}

// The root window spans every monitor; monitor 1 is one of the desktop's monitors (the primary).
TEST(X11ScreenGrabber, MonitorsAreTheDesktopsOwnNotTheWholeRoot) {
    testing::XvfbSession x(false, {"-screen", "0", "1600x900x24"});
    if (!x.ok()) GTEST_SKIP() << x.why();
    X11ScreenGrabber one;
    const WindowGeometry root{0, 0, 1600, 900};
    EXPECT_EQ(one.monitors(), (std::vector<WindowGeometry>{root, root})) << "one monitor covers the screen";

    const WindowGeometry left{0, 0, 700, 900};
    const WindowGeometry right{700, 0, 900, 900};
    set_randr_monitor(x.display(), "LEFT", left, false);
    // RIGHT is neither the first one set nor the leftmost, so finding it at index 1 points to its
    // primary flag.
    set_randr_monitor(x.display(), "RIGHT", right, true);
    X11ScreenGrabber two;
    const auto monitors = two.monitors();
    // The union, RIGHT and LEFT make three. The count is a lower bound because a server may list
    // monitors of its own, and for the same reason LEFT is searched for instead of expected at a
    // fixed index.
    ASSERT_GE(monitors.size(), 3u);
    EXPECT_EQ(monitors[0], root) << "index 0 is the union";
    EXPECT_EQ(monitors[1], right) << "the primary comes first";
    EXPECT_NE(std::find(monitors.begin(), monitors.end(), left), monitors.end());

    ScreenCapturerOptions options;
    options.make_grabber = [] { return std::make_unique<X11ScreenGrabber>(); };
    ScreenCapturer capturer(std::nullopt, options);
    const BgrFrame first = capturer.capture_full_screen(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), cv::Size(900, 900)) << "one monitor, not both";
}

TEST(X11ScreenGrabber, OnAXineramaServerTheFirstMonitorIsTheFirstScreen) {
    testing::XvfbSession x(false, {"+xinerama", "-screen", "0", "800x600x24", "-screen", "1", "1024x768x24"});
    if (!x.ok()) GTEST_SKIP() << x.why();
    X11ScreenGrabber grabber;
    const auto monitors = grabber.monitors();
    ASSERT_GE(monitors.size(), 2u);
    // The union equals the larger screen, so both screens start at the origin; side by side they
    // would span 1824x768. The first screen is the smaller one, so its size cannot be confused
    // with that of the root.
    EXPECT_EQ(monitors[0], (WindowGeometry{0, 0, 1024, 768})) << "the root spans both screens";
    EXPECT_EQ(monitors[1], (WindowGeometry{0, 0, 800, 600}));
}

#endif  // _WIN32

}  // namespace
}  // namespace quillane
