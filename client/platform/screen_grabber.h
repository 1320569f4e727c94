#pragma once
// Reading pixels of the visible screen, overlays and all: the region grabber the window capturer
// uses on desktops where a window's own pixels cannot be had (X11, Wayland).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform_backend.h"

namespace quillane {

// A grabbed block of 32-bit pixels in blue, green, red, unused order, rows top-down, pitch bytes
// from one row to the next. Valid until the grabber's next grab.
struct BgraView {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t pitch = 0;
};

// The part of a requested rectangle that lies on the screen, and where it sits inside the request.
struct GrabbedRegion {
    BgraView pixels;
    int offset_x = 0;  // position of pixels inside the requested rectangle
    int offset_y = 0;
};

class ScreenGrabber {
public:
    virtual ~ScreenGrabber() = default;
    // The part of the rectangle (screen pixels) that lies on the screen; nullopt when none of it
    // does, when the rectangle is empty or when the desktop refuses the grab. Never throws.
    virtual std::optional<GrabbedRegion> grab(const WindowGeometry& rect) = 0;
    // The monitors: index 0 is the union of all, 1 the first monitor. Empty when unknown.
    virtual std::vector<WindowGeometry> monitors() = 0;
    // How pixels are read, for the log ("XShm", "XGetImage").
    virtual std::string method() const = 0;
};

// The grabber of the running desktop. Throws PlatformError when the desktop offers none.
std::unique_ptr<ScreenGrabber> create_screen_grabber();

}  // namespace quillane
