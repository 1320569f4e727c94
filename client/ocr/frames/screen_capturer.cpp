/*
 * Turns a window, a screen region or a whole monitor into BGR frames. With a Windows capture
 * system, a window comes from a running WGC session or from a GDI copy; without one, its geometry
 * is grabbed from the screen. A WGC session is started by the first capture that needs it. From
 * then on the component's thread stores frames in the session, and capture_window picks up the
 * newest without waiting. The capturer's state is guarded by mutex_, which callers of the methods
 * ending in _locked must already hold.
 */
#include "ocr/frames/screen_capturer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>

#include <opencv2/imgproc.hpp>

#include "core/error_text.h"
#include "core/logging.h"
#include "platform/screen_grabber.h"

namespace quillane {
namespace {

const Logger& capturer_log() { return get_logger("ScreenCapturer"); }

// The backend last written to the log by any capturer, so that a second capturer repeats the
// line only when its choice differs.
std::mutex g_logged_mutex;  // guards g_logged
std::string g_logged;

void log_backend_if_new(const std::string& display, const std::optional<std::string>& previous) {
    std::lock_guard lock(g_logged_mutex);
    if (previous && *previous == display && g_logged == display) return;
    g_logged = display;
    capturer_log().info("Window capture backend: {}", display);
}

bool mentions_border(const std::string& text) {
    std::string lower(text);
    // Lower-cased so "Border" and "border" both match. The unsigned char parameter matters, as
    // tolower is undefined for negative values.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("border") != std::string::npos;
}

double capturer_seconds() {
    // A steady clock, because a wall clock set back would make on_frame drop frames until it had
    // caught up.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// One running WGC capture of one window. Shared with the component's callbacks, which run on its
// own thread and may outlive the capturer's interest in the session.
class WgcSession {
public:
    explicit WgcSession(std::function<double()> monotonic) : monotonic_(std::move(monotonic)) {}

    // Null until on_frame has stored a first frame. Reading does not clear it, so the same frame
    // is returned until another arrives.
    BgrFrame newest() {
        std::lock_guard lock(frame_mutex_);
        return newest_;
    }
    void set_crop(std::optional<PixelRect> crop) {
        std::lock_guard lock(frame_mutex_);
        crop_ = crop;
    }
    void set_throttle(double seconds) { throttle_s_.store(seconds); }
    bool closed() const { return closed_.load(); }
    // Called from the component's thread, so it only sets a flag; wgc_frame_locked replaces the
    // session at the next capture.
    void mark_closed() { closed_.store(true); }

    // On the component's thread.
    void on_frame(const std::uint8_t* data, std::size_t length, int width, int height) {
        const double throttle = throttle_s_.load();
        const double now = monotonic_();
        // With a throttle of 0.25 and a frame kept at 10.0, one at 10.1 is dropped and one at
        // 10.25 is kept. Dropping here comes before the costly conversion.
        if (throttle > 0 && last_kept_ && now - *last_kept_ < throttle) return;
        last_kept_ = now;
        if (height <= 0 || width <= 0) return;
        // Rows may be padded, so the row length is derived from the buffer and not from the width:
        // 25600 bytes over 50 rows give 512 per row, even if 100 pixels fill only 400 of them.
        const std::size_t pitch = length / static_cast<std::size_t>(height);
        std::optional<PixelRect> crop;
        {
            std::lock_guard lock(frame_mutex_);
            // Copied so the conversion below runs without the lock and does not hold up newest()
            // or set_crop().
            crop = crop_;
        }
        BgrFrame frame = bgr_from_bgra(data, width, height, pitch, crop);
        // A failed conversion leaves the previous frame in place.
        if (!frame) return;
        std::lock_guard lock(frame_mutex_);
        newest_ = std::move(frame);
    }

    void attach(std::unique_ptr<WgcControl> control) { control_ = std::move(control); }
    void stop() {
        if (!control_) return;
        try {
            control_->stop();
        } catch (...) {  // a capture that ended on its own may refuse to stop
        }
        // Released even when stop threw, so a second call finds no control and does nothing.
        control_.reset();
    }

private:
    std::function<double()> monotonic_;
    std::mutex frame_mutex_;  // guards newest_ and crop_
    BgrFrame newest_;
    std::optional<PixelRect> crop_;
    std::atomic<double> throttle_s_{0.0};
    std::atomic<bool> closed_{false};
    std::optional<double> last_kept_;      // only the component's thread
    std::unique_ptr<WgcControl> control_;  // only under the capturer's lock
};

ScreenCapturerOptions ScreenCapturerOptions::for_this_desktop() {
    ScreenCapturerOptions options;
    options.make_grabber = [] { return create_screen_grabber(); };
    // Null on platforms other than Windows, which puts the capturer in its screen-region mode.
    options.windows = create_windows_capture_system();
    return options;
}

ScreenCapturer::ScreenCapturer(std::optional<std::string> preference, ScreenCapturerOptions options)
    : options_(std::move(options)) {
    if (!options_.monotonic) options_.monotonic = capturer_seconds;
    if (!options_.env) options_.env = process_env;
    if (!options_.make_grabber) throw std::runtime_error("no screen-region grabber on this desktop");
    grabber_ = options_.make_grabber();
    if (!grabber_) throw std::runtime_error("no screen-region grabber on this desktop");
    std::string wanted = preference.value_or("");
    // An empty argument counts as absent, so the environment variable decides next; if that is
    // unset too, the empty string goes to normalize_capture_backend.
    if (wanted.empty()) wanted = options_.env(CAPTURE_BACKEND_ENV).value_or("");
    preference_ = normalize_capture_backend(wanted);
    std::lock_guard lock(mutex_);
    if (options_.windows) {
        resolve_locked();
    } else {
        log_backend_if_new("Screen region (" + grabber_->method() + ")", std::nullopt);
    }
}

ScreenCapturer::~ScreenCapturer() {
    std::lock_guard lock(mutex_);
    stop_session_locked();
}

// Tries a real capture without a border, since the answer shows only in whether it starts. Only an
// error that mentions the border counts as a no. After any other error the answer stays yes, and
// start_session_locked can still fall back to the default border.
bool ScreenCapturer::probe_borderless_locked() {
    WgcComponent* component = options_.windows->wgc();
    if (!component) return false;
    try {
        WgcCaptureRequest request;
        request.monitor_index = 1;
        request.border = WgcBorder::Off;
        request.on_frame = [](const std::uint8_t*, std::size_t, int, int) {};
        request.on_closed = [] {};
        auto control = component->start(std::move(request));
        if (control) control->stop();
        return true;
    } catch (...) {
        const std::string error = current_error_text();
        capturer_log().warning("WGC borderless probe error: {}", error);
        return !mentions_border(error);
    }
}

void ScreenCapturer::resolve_locked() {
    WgcFacts facts;
    facts.component_loads = options_.windows->wgc() != nullptr;
    facts.windows_build = options_.windows->windows_build();
    // Called back while mutex_ is held, so the probe must not lock it again.
    facts.borderless_probe = [this] { return probe_borderless_locked(); };
    const ResolvedBackend resolved = resolve_window_backend(preference_, facts);
    // Taken before the members are overwritten, so the log can compare the old choice with the new
    // one.
    std::optional<std::string> previous_display;
    if (active_backend_) previous_display = backend_display_name(*active_backend_, border_);
    active_backend_ = resolved.backend;
    border_ = resolved.border;
    log_backend_if_new(backend_display_name(resolved.backend, resolved.border), previous_display);
}

std::string ScreenCapturer::preference() const {
    std::lock_guard lock(mutex_);
    return preference_;
}

bool ScreenCapturer::wgc_suspended() const {
    std::lock_guard lock(mutex_);
    return suspended_;
}

int ScreenCapturer::wgc_fail_streak() const {
    std::lock_guard lock(mutex_);
    return fail_streak_;
}

WgcBorder ScreenCapturer::wgc_border() const {
    std::lock_guard lock(mutex_);
    return border_;
}

std::optional<std::string> ScreenCapturer::active_window_backend() const {
    std::lock_guard lock(mutex_);
    return active_backend_;
}

BgrFrame ScreenCapturer::region_locked(const WindowGeometry& rect) {
    if (rect.width <= 0 || rect.height <= 0) return nullptr;
    auto grabbed = grabber_->grab(rect);
    if (!grabbed) return nullptr;
    const BgraView& view = grabbed->pixels;
    if (grabbed->offset_x == 0 && grabbed->offset_y == 0 && view.width == rect.width && view.height == rect.height)
        return bgr_from_bgra(view.data, view.width, view.height, view.pitch);
    // Partly off the screen: the frame keeps the asked size, so positions inside it stay those of
    // the window, and the part beyond the screen is black.
    cv::Mat frame = cv::Mat::zeros(rect.height, rect.width, CV_8UC3);
    const cv::Mat source(view.height, view.width, CV_8UC4, const_cast<std::uint8_t*>(view.data), view.pitch);
    // A view into frame, not a copy: size and type already match, so cvtColor writes straight into
    // it. If the left 100 columns of an 800 wide window are off the screen, offset_x is 100, the
    // view is 700 wide and columns 0 to 99 stay black. The rectangle must lie inside frame, or
    // OpenCV throws.
    cv::Mat target = frame(cv::Rect(grabbed->offset_x, grabbed->offset_y, view.width, view.height));
    cv::cvtColor(source, target, cv::COLOR_BGRA2BGR);
    return share_frame(std::move(frame));
}

BgrFrame ScreenCapturer::capture_region(int x, int y, int width, int height) {
    std::lock_guard lock(mutex_);
    return region_locked({x, y, width, height});
}

BgrFrame ScreenCapturer::capture_full_screen(int monitor) {
    std::lock_guard lock(mutex_);
    const auto monitors = grabber_->monitors();
    // Monitors count from 0 here; an index outside the list gives null.
    if (monitor < 0 || static_cast<std::size_t>(monitor) >= monitors.size()) return nullptr;
    return region_locked(monitors[static_cast<std::size_t>(monitor)]);
}

BgrFrame ScreenCapturer::capture_window(WindowId window, std::optional<WindowGeometry> geometry) {
    std::lock_guard lock(mutex_);
    // Without a Windows capture system only the geometry matters and the window id is ignored;
    // with one it is the other way round.
    if (!options_.windows) return geometry ? region_locked(*geometry) : nullptr;
    WindowsCaptureSystem& windows = *options_.windows;
    if (active_backend_ == BACKEND_WGC) {
        if (BgrFrame frame = wgc_frame_locked(window)) {
            fail_streak_ = 0;
            return frame;
        }
        // A new session often has no frame yet, so a miss is normal at first. The same call then
        // answers through BitBlt, and only an unbroken run of misses ends the session.
        ++fail_streak_;
        if (fail_streak_ == 1) capturer_log().debug("WGC session returned no frame; using BitBlt fallback");
        if (fail_streak_ >= WGC_MAX_FAIL_STREAK) {
            capturer_log().warning(
                "WGC returned no frames {} times in a row; stopping session (will retry on next call)", fail_streak_);
            stop_session_locked();
            // Gives the session started by the next capture a full count of its own.
            fail_streak_ = 0;
        }
        return windows.gdi_capture(window, false);
    }
    return windows.gdi_capture(window, active_backend_ == BACKEND_PRINTWINDOW);
}

BgrFrame ScreenCapturer::wgc_frame_locked(WindowId window) {
    if (suspended_) return nullptr;
    // One session serves one window, so another window, or a capture that ended by itself, needs a
    // new one.
    if (!session_ || session_window_ != window || session_->closed()) {
        stop_session_locked();
        if (!start_session_locked(window)) return nullptr;
    }
    // The client area's place in the delivered image can change with the window (a resize, a
    // change of the frame); it is read on every capture so frames stay cropped to it.
    session_->set_crop(options_.windows->client_area_in_capture(window));
    // Any stored frame counts as success, so a window that delivers nothing new does not add to
    // the fail streak.
    return session_->newest();
}

bool ScreenCapturer::start_session_once_locked(WindowId window, const std::string& title) {
    WgcComponent* component = options_.windows->wgc();
    if (!component) throw WgcError("WGC component not loaded");
    auto session = std::make_shared<WgcSession>(options_.monotonic);
    // Throttle and crop are set before the start, because frames may arrive as soon as the
    // component runs.
    session->set_throttle(throttle_s_);
    session->set_crop(options_.windows->client_area_in_capture(window));
    WgcCaptureRequest request;
    request.window_title = title;
    request.border = border_;
    request.min_update_interval_ms = os_interval_ms_;
    // The callbacks hold the session weakly: a late frame finds it gone and is ignored, and
    // session and callbacks cannot keep each other alive.
    std::weak_ptr<WgcSession> weak = session;
    request.on_frame = [weak](const std::uint8_t* data, std::size_t length, int width, int height) {
        if (auto alive = weak.lock()) alive->on_frame(data, length, width, height);
    };
    request.on_closed = [weak] {
        if (auto alive = weak.lock()) alive->mark_closed();
    };
    // If start throws, session_ is still unset and the half-made session goes away with this
    // scope.
    session->attach(component->start(std::move(request)));
    session_ = std::move(session);
    session_window_ = window;
    return true;
}

bool ScreenCapturer::start_session_locked(WindowId window) {
    // The request names its window by title, so a window without one cannot be captured this way.
    const std::string title = options_.windows->window_title(window);
    if (title.empty()) {
        capturer_log().warning("WGC session start failed: could not get window title for hwnd {}", window);
        return false;
    }
    try {
        return start_session_once_locked(window, title);
    } catch (...) {
        const std::string error = current_error_text();
        if (border_ == WgcBorder::Off && mentions_border(error)) {
            capturer_log().warning("Borderless WGC not supported; retrying with OS default border");
            // Kept in the member, so later sessions skip the failing attempt until the backend is
            // resolved again.
            border_ = WgcBorder::OsDefault;
            try {
                return start_session_once_locked(window, title);
            } catch (...) {
                capturer_log().warning("WGC session start failed: {}", current_error_text());
                return false;
            }
        }
        capturer_log().warning("WGC session start failed: {}", error);
        return false;
    }
}

void ScreenCapturer::stop_session_locked() {
    if (!session_) return;
    // Stopped explicitly, as a callback still running may hold the session beyond the reset.
    session_->stop();
    session_.reset();
    session_window_ = 0;
}

void ScreenCapturer::set_capture_backend(std::string_view name) {
    std::lock_guard lock(mutex_);
    // The old session was started for the previous choice of backend and border, so it ends before
    // a new choice is made.
    stop_session_locked();
    suspended_ = false;
    preference_ = normalize_capture_backend(name);
    fail_streak_ = 0;
    if (options_.windows) resolve_locked();
}

void ScreenCapturer::set_wgc_throttle(double interval_s, bool boosted) {
    std::lock_guard lock(mutex_);
    const std::optional<int> next = wgc_update_interval_ms(interval_s);
    const std::optional<int> previous = os_interval_ms_;
    // Two limits work together: throttle_s_ drops frames in on_frame and can change while a
    // session runs, whereas os_interval_ms_ is part of the start request. Both are stored before
    // the suspend check, so a session started after a suspension uses the latest values. An
    // interval of 0.25 is logged as 4.0 Hz; zero or less means no throttle.
    throttle_s_ = interval_s > 0 ? interval_s : 0.0;
    os_interval_ms_ = next;
    const double rate = interval_s > 0 ? 1.0 / interval_s : 0.0;
    const int build = options_.windows ? options_.windows->windows_build() : 0;
    if (wgc_should_suspend(boosted, build, preference_)) {
        if (!suspended_) {
            suspended_ = true;
            if (session_) {
                capturer_log().info("WGC suspended (OS lacks MinUpdateInterval, {:.1f} Hz) — using BitBlt", rate);
                stop_session_locked();
            }
        }
        return;
    }
    if (suspended_) {
        // No session is started here; the next capture_window does that.
        suspended_ = false;
        capturer_log().info("WGC resumed ({:.1f} Hz, update_interval={}ms)", rate,
                            next ? std::to_string(*next) : std::string("None"));
        return;
    }
    if (!session_) return;
    session_->set_throttle(throttle_s_);
    if (wgc_interval_needs_restart(previous, next)) {
        capturer_log().info("WGC throttle changed {}ms → {}ms, restarting session", *previous, *next);
        // Saved first, because stop_session_locked sets session_window_ to 0. Should the restart
        // fail, the next capture tries again.
        const WindowId window = session_window_;
        stop_session_locked();
        start_session_locked(window);
    }
}

// Not final: a later capture_window may start a new session.
void ScreenCapturer::stop() {
    std::lock_guard lock(mutex_);
    stop_session_locked();
}

}  // namespace quillane

#ifndef _WIN32
namespace quillane {
// Only Windows has window backends; elsewhere the capturer grabs screen regions.
std::shared_ptr<WindowsCaptureSystem> create_windows_capture_system() { return nullptr; }
}  // namespace quillane
#endif
