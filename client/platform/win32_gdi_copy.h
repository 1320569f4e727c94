#pragma once
// GDI copies of screen pixels on Windows: a window's client area (BitBlt from its device context,
// or PrintWindow with BitBlt when that fails) or a rectangle of the desktop, read as 32-bit
// top-down rows. The calling thread runs with per-monitor-v2 DPI awareness for the copy where the
// OS offers per-thread DPI contexts, so sizes are physical pixels. Only compiled on Windows.
#ifdef _WIN32
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/platform_backend.h"

namespace quillane::win32 {

struct GdiPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;  // width * height * 4 bytes, blue, green, red, unused
};

// Sets per-monitor-v2 DPI awareness on the calling thread for its lifetime, and restores what
// was in force before.
class PerMonitorDpiScope {
public:
    PerMonitorDpiScope();
    ~PerMonitorDpiScope();
    PerMonitorDpiScope(const PerMonitorDpiScope&) = delete;
    PerMonitorDpiScope& operator=(const PerMonitorDpiScope&) = delete;

private:
    void* previous_ = nullptr;
};

// The window's client area; nullopt for an empty client rectangle or a missing device context.
std::optional<GdiPixels> copy_client_area(WindowId window, bool print_window);
// A rectangle of the virtual desktop; nullopt when the copy fails.
std::optional<GdiPixels> copy_screen(const WindowGeometry& rect);

}  // namespace quillane::win32
#endif
