#pragma once
// Takes the pixels of the game window for every screen reader. On Windows by one of three window
// backends (a persistent Windows Graphics Capture session, a GDI BitBlt copy, GDI PrintWindow);
// elsewhere by grabbing the screen rectangle where the window lies.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ocr/frames/capture_backends.h"
#include "ocr/frames/frame_capturer.h"
#include "ocr/frames/windows_capture.h"
#include "platform/platform.h"

namespace quillane {

class ScreenGrabber;
class WgcSession;

struct ScreenCapturerOptions {
    // Makes the region grabber; its failure (an exception) fails the construction.
    std::function<std::unique_ptr<ScreenGrabber>()> make_grabber;
    // The Windows facilities; null on desktops without window backends.
    std::shared_ptr<WindowsCaptureSystem> windows;
    EnvLookup env = process_env;
    // Monotonic seconds, for the WGC software throttle.
    std::function<double()> monotonic;

    // The grabber and Windows facilities of the running desktop.
    static ScreenCapturerOptions for_this_desktop();
};

class ScreenCapturer : public FrameCapturer {
public:
    // preference empty or absent: QUILLANE_CAPTURE_BACKEND when set, else "auto". Throws when the
    // region grabber cannot be made.
    explicit ScreenCapturer(std::optional<std::string> preference = std::nullopt,
                            ScreenCapturerOptions options = ScreenCapturerOptions::for_this_desktop());
    ~ScreenCapturer() override;

    BgrFrame capture_window(WindowId window, std::optional<WindowGeometry> geometry = std::nullopt) override;
    BgrFrame capture_region(int x, int y, int width, int height) override;
    BgrFrame capture_full_screen(int monitor = 1) override;
    void set_capture_backend(std::string_view name) override;
    void set_wgc_throttle(double interval_s, bool boosted = false) override;
    std::optional<std::string> active_window_backend() const override;
    void stop() override;

    // The normalised preference.
    std::string preference() const;
    bool wgc_suspended() const;
    int wgc_fail_streak() const;
    WgcBorder wgc_border() const;

private:
    void resolve_locked();
    BgrFrame region_locked(const WindowGeometry& rect);
    BgrFrame wgc_frame_locked(WindowId window);
    bool start_session_locked(WindowId window);
    bool start_session_once_locked(WindowId window, const std::string& title);
    void stop_session_locked();
    bool probe_borderless_locked();

    ScreenCapturerOptions options_;
    mutable std::mutex mutex_;  // serialises every public operation; guards everything below
    std::unique_ptr<ScreenGrabber> grabber_;
    std::string preference_;
    std::optional<std::string> active_backend_;
    WgcBorder border_ = WgcBorder::OsDefault;
    std::shared_ptr<WgcSession> session_;
    WindowId session_window_ = 0;
    int fail_streak_ = 0;
    double throttle_s_ = 0.0;
    std::optional<int> os_interval_ms_;
    bool suspended_ = false;
};

}  // namespace quillane
