/*
 * Copies pixels of a window or of the desktop into memory by way of a temporary GDI bitmap. Both
 * public functions switch the thread's DPI awareness first, then take a device context, let
 * copy_from() do the work and release the context. The DPI scope is created before anything is
 * measured and ends last, so sizes and pixels use the same units.
 */
#include "platform/win32_gdi_copy.h"

#ifdef _WIN32
#include "platform/win32_api.h"

namespace quillane::win32 {
namespace {

using SetDpiContext = Handle(__stdcall*)(Handle);

// SetThreadDpiAwarenessContext exists from Windows 10 1607 on; older systems copy unscaled.
SetDpiContext dpi_setter() {
    // Looked up once and by name, so the program still starts on systems without the function;
    // there the result is null and the DPI scope does nothing.
    static const SetDpiContext setter = [] {
        Handle user32 = GetModuleHandleW(L"user32.dll");
        return user32 ? reinterpret_cast<SetDpiContext>(GetProcAddress(user32, "SetThreadDpiAwarenessContext"))
                      : nullptr;
    }();
    return setter;
}

// Copies width x height pixels from source (at x, y) into a fresh bitmap and reads them back.
// Every GDI object made here is released before returning.
std::optional<GdiPixels> copy_from(Handle source_dc, Handle print_window, int x, int y, int width, int height) {
    Handle memory_dc = CreateCompatibleDC(source_dc);
    if (!memory_dc) return std::nullopt;
    // Made from the source context, because a fresh memory context holds a monochrome bitmap and
    // would give one without colour.
    Handle bitmap = CreateCompatibleBitmap(source_dc, width, height);
    if (!bitmap) {
        DeleteDC(memory_dc);
        return std::nullopt;
    }
    // Kept so it can be put back before the cleanup: a bitmap still selected into a context cannot
    // be deleted.
    Handle previous = SelectObject(memory_dc, bitmap);
    bool copied = false;
    if (print_window) copied = PrintWindow(print_window, memory_dc, PW_RENDERFULLCONTENT) != 0;
    if (!copied) copied = BitBlt(memory_dc, 0, 0, width, height, source_dc, x, y, SRCCOPY) != 0;
    std::optional<GdiPixels> pixels;
    if (copied) {
        BitmapInfo info{};
        info.size = 40;
        info.width = width;
        info.height = -height;  // rows top-down
        info.planes = 1;
        info.bit_count = 32;
        info.compression = BI_RGB;
        GdiPixels out;
        out.width = width;
        out.height = height;
        // Widened before multiplying, so large areas do not overflow int. 1920 x 1080 pixels take
        // 8294400 bytes, and rows of 32-bit pixels need no padding.
        out.bgra.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        // GetDIBits returns the number of rows read; anything short of the full height counts as a
        // failure.
        if (GetDIBits(memory_dc, bitmap, 0, static_cast<unsigned>(height), out.bgra.data(), &info, DIB_RGB_COLORS) ==
            height)
            pixels = std::move(out);
    }
    SelectObject(memory_dc, previous);
    DeleteObject(bitmap);
    DeleteDC(memory_dc);
    return pixels;
}

}  // namespace

PerMonitorDpiScope::PerMonitorDpiScope() {
    if (SetDpiContext set = dpi_setter()) previous_ = set(DPI_CONTEXT_PER_MONITOR_V2);
}

PerMonitorDpiScope::~PerMonitorDpiScope() {
    // previous_ is null when the switch was unavailable or failed, and then there is nothing to
    // restore.
    if (SetDpiContext set = dpi_setter(); set && previous_) set(previous_);
}

std::optional<GdiPixels> copy_client_area(WindowId window, bool print_window) {
    // Has to precede GetClientRect: at 150 percent scaling, a client area 800 units wide is then
    // measured as 1200 pixels.
    PerMonitorDpiScope dpi;
    Handle hwnd = reinterpret_cast<Handle>(static_cast<std::uintptr_t>(window));
    RectL client{};
    if (!GetClientRect(hwnd, &client)) return std::nullopt;
    const int width = static_cast<int>(client.right - client.left);
    const int height = static_cast<int>(client.bottom - client.top);
    if (width <= 0 || height <= 0) return std::nullopt;  // minimised
    Handle window_dc = GetDC(hwnd);
    if (!window_dc) return std::nullopt;
    auto pixels = copy_from(window_dc, print_window ? hwnd : nullptr, 0, 0, width, height);
    ReleaseDC(hwnd, window_dc);
    return pixels;
}

std::optional<GdiPixels> copy_screen(const WindowGeometry& rect) {
    if (rect.width <= 0 || rect.height <= 0) return std::nullopt;
    PerMonitorDpiScope dpi;
    // A null window gives the context of the whole screen, so the rectangle's own position is the
    // source offset here, where a window copy starts at 0, 0.
    Handle screen_dc = GetDC(nullptr);
    if (!screen_dc) return std::nullopt;
    auto pixels = copy_from(screen_dc, nullptr, rect.x, rect.y, rect.width, rect.height);
    ReleaseDC(nullptr, screen_dc);
    return pixels;
}

}  // namespace quillane::win32
#endif
