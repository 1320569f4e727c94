#pragma once
// The backend of Wayland sessions. Wayland lets no application look at other windows, so this
// backend asks the compositor's own tools, each run as a child process with a 2 s limit: KWin
// scripting over D-Bus on KDE Plasma (dbus-send), swaymsg on Sway, hyprctl on Hyprland. On GNOME
// and unknown compositors every query answers its "no" value.
//
// Window ids: the Sway container id; the Hyprland client address read as a hexadecimal number;
// on KDE a number made from the caption. The foreground id uses the same terms, so comparing it
// with a found window's id works on all three compositors.
#include <map>
#include <mutex>

#include "platform/platform.h"
#include "platform/platform_backend.h"

namespace quillane {

class WaylandBackend : public PlatformBackend {
public:
    explicit WaylandBackend(const EnvLookup& env = process_env);

    // "kde", "sway", "hyprland", "gnome" or "unknown".
    const std::string& compositor() const { return compositor_; }

    bool supports_focus_detection() override;
    bool supports_global_hotkeys() override { return false; }
    std::string get_foreground_window_title() override;
    WindowId get_foreground_window_id() override;
    std::optional<WindowId> find_window_by_title_prefix(std::string_view prefix) override;
    bool is_window_visible(WindowId) override { return false; }
    bool is_window_minimized(WindowId) override { return false; }
    std::optional<WindowGeometry> get_window_geometry(WindowId window) override;
    std::int64_t get_window_pid(WindowId) override { return 0; }
    bool is_window_occluded(WindowId, const std::set<WindowId>&) override { return false; }
    bool set_click_through(WindowId) override { return false; }
    void cloak_window(WindowId) override {}
    void uncloak_window(WindowId) override {}
    bool bring_to_foreground(WindowId window) override;
    bool release_focus_to(std::string_view title_prefix) override;
    bool enable_shadow(WindowId) override { return false; }
    void preinit_hotkeys() override {}
    bool register_hotkey_hook(KeyHook hook) override;
    bool unregister_hotkey_hook(const KeyHook& = nullptr) override { return false; }
    void set_app_id(std::string_view app_id) override;
    void flash_taskbar(WindowId) override {}
    std::optional<std::string> get_current_planet() override { return std::nullopt; }
    HeldModifiers get_held_modifiers() override { return {}; }

    // The compositor named by XDG_CURRENT_DESKTOP, else by the running processes (ps).
    static std::string detect_compositor(const EnvLookup& env);

    // The prefix as a single-quoted KWin script literal: backslashes doubled, quotes escaped.
    static std::string kwin_quote(std::string_view text);

    // The id made from a KDE caption: non-zero, equal for equal captions.
    static WindowId caption_id(std::string_view caption);

private:
    struct Focused {
        std::string title;
        WindowId id = 0;
    };
    std::optional<Focused> focused_window();
    std::string address_text(WindowId window);

    std::string compositor_;

    std::mutex cache_mutex_;  // guards geometry_cache_ and addresses_
    std::map<WindowId, WindowGeometry> geometry_cache_;
    std::map<WindowId, std::string> addresses_;  // Hyprland address text of each id seen
};

}  // namespace quillane
