#pragma once
// What the window capturer asks of Windows, behind our own interface: the OS build, the Windows
// Graphics Capture component, window titles and client areas, and the GDI copies (BitBlt and
// PrintWindow under a per-monitor-v2 DPI context). The real one exists only in Windows builds
// (win32_capture.cpp); tests drive the capturer's decisions through fakes of it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "ocr/frames/bgr_frame.h"
#include "ocr/frames/capture_backends.h"
#include "platform/platform_backend.h"

namespace quillane {

// Raised by the WGC component when a capture cannot be created or started; the text tells why
// (one that contains "border" means capture without the border is not supported).
class WgcError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One capture to create. Exactly one of window_title (a window) and monitor_index (the border
// probe) is set. Cursor capture is always off.
struct WgcCaptureRequest {
    std::string window_title;
    std::optional<int> monitor_index;
    WgcBorder border = WgcBorder::OsDefault;
    std::optional<int> min_update_interval_ms;
    // On the component's thread: 4 bytes a pixel (blue, green, red, alpha), length bytes in all,
    // width by height pixels; the buffer is valid only during the call.
    std::function<void(const std::uint8_t* data, std::size_t length, int width, int height)> on_frame;
    std::function<void()> on_closed;
};

// The control handle of a running capture.
class WgcControl {
public:
    virtual ~WgcControl() = default;
    virtual void stop() = 0;
};

class WgcComponent {
public:
    virtual ~WgcComponent() = default;
    // Creates the capture and starts it on a thread of the component's own. Throws WgcError.
    virtual std::unique_ptr<WgcControl> start(WgcCaptureRequest request) = 0;
};

class WindowsCaptureSystem {
public:
    virtual ~WindowsCaptureSystem() = default;
    virtual int windows_build() = 0;
    // The WGC component, or null when it does not load.
    virtual WgcComponent* wgc() = 0;
    // Empty when the title cannot be read.
    virtual std::string window_title(WindowId window) = 0;
    // Where the client area lies in the image WGC delivers for the window (its frame bounds);
    // absent when unknown.
    virtual std::optional<PixelRect> client_area_in_capture(WindowId window) = 0;
    // A GDI copy of the client area (BitBlt, or PrintWindow with BitBlt when that fails); null for
    // an empty client rectangle or a missing device context. Never throws.
    virtual BgrFrame gdi_capture(WindowId window, bool print_window) = 0;
};

// The Windows implementation; null where there is none (every other desktop).
std::shared_ptr<WindowsCaptureSystem> create_windows_capture_system();

}  // namespace quillane
