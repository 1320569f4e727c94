#pragma once
// The backend of an unknown desktop, and of an X11 or Wayland session whose own backend could not
// start: every query answers its "no" value and every operation does nothing, so the program runs
// with the desktop features switched off.
#include "platform/platform_backend.h"

namespace quillane {

class FallbackBackend : public PlatformBackend {
public:
    bool supports_focus_detection() override { return false; }
    bool supports_global_hotkeys() override { return false; }
    std::string get_foreground_window_title() override { return {}; }
    WindowId get_foreground_window_id() override { return 0; }
    std::optional<WindowId> find_window_by_title_prefix(std::string_view) override { return std::nullopt; }
    bool is_window_visible(WindowId) override { return false; }
    bool is_window_minimized(WindowId) override { return false; }
    std::optional<WindowGeometry> get_window_geometry(WindowId) override { return std::nullopt; }
    std::int64_t get_window_pid(WindowId) override { return 0; }
    bool is_window_occluded(WindowId, const std::set<WindowId>&) override { return false; }
    bool set_click_through(WindowId) override { return false; }
    void cloak_window(WindowId) override {}
    void uncloak_window(WindowId) override {}
    bool bring_to_foreground(WindowId) override { return false; }
    bool release_focus_to(std::string_view) override { return false; }
    bool enable_shadow(WindowId) override { return false; }
    void preinit_hotkeys() override {}
    bool register_hotkey_hook(KeyHook) override { return false; }
    bool unregister_hotkey_hook(const KeyHook& = nullptr) override { return false; }
    void set_app_id(std::string_view) override {}
    void flash_taskbar(WindowId) override {}
    std::optional<std::string> get_current_planet() override { return std::nullopt; }
    HeldModifiers get_held_modifiers() override { return {}; }
};

}  // namespace quillane
