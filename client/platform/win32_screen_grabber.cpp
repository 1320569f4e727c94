// The Windows region grabber: GDI copies of the virtual desktop. Only compiled on Windows.
#ifdef _WIN32
#include "platform/screen_grabber.h"
#include "platform/win32_api.h"
#include "platform/win32_gdi_copy.h"

namespace quillane {
namespace {

// A region returned by grab points into last_ and owns no pixels, so it holds only until the next
// successful grab or the end of the grabber. A failed grab leaves last_ untouched.
class Win32ScreenGrabber : public ScreenGrabber {
public:
    std::optional<GrabbedRegion> grab(const WindowGeometry& rect) override {
        auto pixels = win32::copy_screen(rect);
        if (!pixels) return std::nullopt;
        last_ = std::move(*pixels);
        GrabbedRegion region;
        // Rows follow each other without padding at four bytes a pixel, so a width of 100 gives a
        // stride of 400.
        region.pixels = {last_.bgra.data(), last_.width, last_.height, static_cast<std::size_t>(last_.width) * 4};
        return region;
    }
    std::vector<WindowGeometry> monitors() override {
        // Must come before the metrics are read, since Windows scales them for a thread that is
        // not DPI aware.
        win32::PerMonitorDpiScope dpi;
        WindowGeometry all{
            win32::GetSystemMetrics(win32::SM_XVIRTUALSCREEN), win32::GetSystemMetrics(win32::SM_YVIRTUALSCREEN),
            win32::GetSystemMetrics(win32::SM_CXVIRTUALSCREEN), win32::GetSystemMetrics(win32::SM_CYVIRTUALSCREEN)};
        // The primary monitor starts at 0, 0 by definition, while the virtual desktop can start at
        // negative coordinates.
        WindowGeometry primary{0, 0, win32::GetSystemMetrics(win32::SM_CXSCREEN),
                               win32::GetSystemMetrics(win32::SM_CYSCREEN)};
        return {all, primary};
    }
    std::string method() const override { return "GDI"; }

private:
    win32::GdiPixels last_;  // the pixels handed out by the last grab
};

}  // namespace

std::unique_ptr<ScreenGrabber> create_screen_grabber() { return std::make_unique<Win32ScreenGrabber>(); }

}  // namespace quillane
#endif
