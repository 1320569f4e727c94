#pragma once
// The backend of X11 desktops: EWMH and ICCCM window properties for titles, focus, stacking,
// state and owning process; the SHAPE extension for click-through; the EWMH activation message;
// and key grabs on the root window for the hook's keys (exactly the combinations set_hook_keys
// names: the overlay hotkeys), read by the "x11-hotkey" thread. The grabs are synchronous: the
// hook's answer replays a key to the focused window or swallows it.
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform_backend.h"

namespace quillane {

class X11Connection;

class X11Backend : public PlatformBackend {
public:
    // Opens the display named by DISPLAY and interns the atoms; throws PlatformError on failure.
    X11Backend();
    ~X11Backend() override;

    bool supports_focus_detection() override { return true; }
    bool supports_global_hotkeys() override { return true; }
    std::string get_foreground_window_title() override;
    WindowId get_foreground_window_id() override;
    std::optional<WindowId> find_window_by_title_prefix(std::string_view prefix) override;
    bool is_window_visible(WindowId window) override;
    bool is_window_minimized(WindowId window) override;
    std::optional<WindowGeometry> get_window_geometry(WindowId window) override;
    std::int64_t get_window_pid(WindowId window) override;
    bool is_window_occluded(WindowId target, const std::set<WindowId>& ignore) override;
    bool set_click_through(WindowId window) override;
    void cloak_window(WindowId) override {}
    void uncloak_window(WindowId) override {}
    bool bring_to_foreground(WindowId window) override;
    bool release_focus_to(std::string_view title_prefix) override;
    bool enable_shadow(WindowId) override { return false; }
    void preinit_hotkeys() override {}
    bool register_hotkey_hook(KeyHook hook) override;
    bool unregister_hotkey_hook(const KeyHook& hook = nullptr) override;
    void set_hook_keys(const std::vector<std::string>& combinations) override;
    void set_app_id(std::string_view app_id) override;
    void flash_taskbar(WindowId) override {}
    std::optional<std::string> get_current_planet() override { return std::nullopt; }
    HeldModifiers get_held_modifiers() override;

    // The title of a window: _NET_WM_NAME, else WM_NAME; empty when neither is there.
    std::string window_title(WindowId window);

private:
    struct Atoms;
    struct KeyGrab {
        std::string combination;  // as given, for messages
        std::string key;
        unsigned keycode = 0;
        unsigned modifiers = 0;
    };

    std::vector<WindowId> stacking_list();
    bool release_grabs();
    // Grabs or releases the combinations; false when the server refused one.
    bool grab_keys(const std::vector<KeyGrab>& grabs, bool grab);
    bool hands_on(const std::string& key) const;
    void stop_hook_thread();

    std::unique_ptr<X11Connection> connection_;
    std::unique_ptr<Atoms> atoms_;

    std::mutex hook_mutex_;  // guards hook_thread_, wake_fd_ and grabs_active_; held by (un)register
    std::jthread hook_thread_;
    int wake_fd_ = -1;  // wakes the hook thread when it is asked to stop
    bool grabs_active_ = false;
    std::vector<KeyGrab> key_grabs_;  // guarded by hook_mutex_

    mutable std::mutex hook_keys_mutex_;  // guards hook_keys_; read by the hook thread
    std::set<std::string> hook_keys_;     // the key names handed to the hook
};

}  // namespace quillane
