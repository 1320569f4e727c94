#pragma once
// The capturer as its users see it: the frame distributor's loop, the skills detector's on-demand
// captures and media capture's screenshots. ScreenCapturer is the real one; tests script others.
#include <optional>
#include <string>
#include <string_view>

#include "ocr/frames/bgr_frame.h"
#include "platform/platform_backend.h"

namespace quillane {

class FrameCapturer {
public:
    virtual ~FrameCapturer() = default;
    // A frame of the window, or null. geometry (screen pixels) is what is captured on desktops
    // that grab screen regions; there, no geometry gives no frame.
    virtual BgrFrame capture_window(WindowId window, std::optional<WindowGeometry> geometry = std::nullopt) = 0;
    // The screen rectangle as currently visible, overlays included.
    virtual BgrFrame capture_region(int x, int y, int width, int height) = 0;
    // One monitor: 0 is the union of all monitors, 1 the first.
    virtual BgrFrame capture_full_screen(int monitor = 1) = 0;
    // A new preference, applied at once (even when unchanged); empty means "auto".
    virtual void set_capture_backend(std::string_view name) = 0;
    // Fits WGC to the distributor's tick interval.
    virtual void set_wgc_throttle(double interval_s, bool boosted = false) = 0;
    // wgc, bitblt or printwindow; absent on desktops without window backends.
    virtual std::optional<std::string> active_window_backend() const = 0;
    // Ends any running WGC session.
    virtual void stop() = 0;
};

}  // namespace quillane
