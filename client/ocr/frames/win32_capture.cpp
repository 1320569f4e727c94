// The Windows facilities of the window capturer. Only compiled on Windows.
#ifdef _WIN32
#include "ocr/frames/windows_capture.h"
#include "platform/win32_api.h"
#include "platform/win32_gdi_copy.h"

namespace quillane {
namespace {

using RtlGetVersion = long(__stdcall*)(win32::OsVersionInfo*);

win32::Handle as_handle(WindowId window) {
    return reinterpret_cast<win32::Handle>(static_cast<std::uintptr_t>(window));
}

class Win32CaptureSystem : public WindowsCaptureSystem {
public:
    int windows_build() override {
        // GetVersionEx answers what the manifest claims; ntdll tells the real build.
        static const int build = [] {
            win32::Handle ntdll = win32::GetModuleHandleW(L"ntdll.dll");
            auto get = ntdll ? reinterpret_cast<RtlGetVersion>(win32::GetProcAddress(ntdll, "RtlGetVersion")) : nullptr;
            win32::OsVersionInfo info{};
            info.size = sizeof(info);
            return get && get(&info) == 0 ? static_cast<int>(info.build) : 0;
        }();
        return build;
    }

    // The Windows Graphics Capture component (Direct3D 11 frame pool over the WinRT capture API)
    // is not part of this build, so WGC counts as unavailable and "auto" resolves to BitBlt.
    WgcComponent* wgc() override { return nullptr; }

    std::string window_title(WindowId window) override {
        const int length = win32::GetWindowTextLengthW(as_handle(window));
        if (length <= 0) return {};
        std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
        const int read = win32::GetWindowTextW(as_handle(window), title.data(), length + 1);
        title.resize(static_cast<std::size_t>(read > 0 ? read : 0));
        return win32::narrow(title);
    }

    std::optional<PixelRect> client_area_in_capture(WindowId window) override {
        win32::PerMonitorDpiScope dpi;
        win32::RectL frame{};
        if (win32::DwmGetWindowAttribute(as_handle(window), win32::DWMWA_EXTENDED_FRAME_BOUNDS, &frame,
                                         sizeof(frame)) != 0)
            return std::nullopt;
        win32::RectL client{};
        win32::PointL origin{0, 0};
        if (!win32::GetClientRect(as_handle(window), &client) || !win32::ClientToScreen(as_handle(window), &origin))
            return std::nullopt;
        return PixelRect{static_cast<int>(origin.x - frame.left), static_cast<int>(origin.y - frame.top),
                         static_cast<int>(client.right - client.left), static_cast<int>(client.bottom - client.top)};
    }

    BgrFrame gdi_capture(WindowId window, bool print_window) override {
        auto pixels = win32::copy_client_area(window, print_window);
        if (!pixels) return nullptr;
        return bgr_from_bgra(pixels->bgra.data(), pixels->width, pixels->height,
                             static_cast<std::size_t>(pixels->width) * 4);
    }
};

}  // namespace

std::shared_ptr<WindowsCaptureSystem> create_windows_capture_system() { return std::make_shared<Win32CaptureSystem>(); }

}  // namespace quillane
#endif
