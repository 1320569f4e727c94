#pragma once
// The backend of Windows, where the program does most of its work: window queries over the
// z-order, the occlusion test, click-through and cloaking of overlays, foreground changes against
// the focus-stealing rules, the low-level keyboard hook and the game's planet in the registry.
// The decisions live in win32_rules.h; this class only asks Windows.
#ifdef _WIN32
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform_backend.h"

namespace quillane {

class Win32Backend : public PlatformBackend {
public:
    Win32Backend();
    ~Win32Backend() override;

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
    void cloak_window(WindowId window) override;
    void uncloak_window(WindowId window) override;
    bool bring_to_foreground(WindowId window) override;
    bool release_focus_to(std::string_view title_prefix) override;
    bool enable_shadow(WindowId window) override;
    void preinit_hotkeys() override;
    bool register_hotkey_hook(KeyHook hook) override;
    bool unregister_hotkey_hook(const KeyHook& hook = nullptr) override;
    void set_app_id(std::string_view app_id) override;
    void flash_taskbar(WindowId window) override;
    std::optional<std::string> get_current_planet() override;
    HeldModifiers get_held_modifiers() override;

    // Called by the hook procedure on the hook thread; false swallows the key.
    bool dispatch_key(unsigned message, unsigned scan_code, bool extended);

private:
    // Asks the hook thread to end; the caller joins it outside hooks_mutex_.
    std::thread stop_hook_thread();
    const std::string& key_name(unsigned scan_code, bool extended);

    std::mutex hooks_mutex_;  // guards hooks_, hook_thread_ and hook_thread_id_
    std::vector<KeyHook> hooks_;
    std::thread hook_thread_;
    unsigned long hook_thread_id_ = 0;

    std::once_flag names_once_;
    std::vector<std::string> names_;  // by scan code, extended keys in the upper half; filled once
};

}  // namespace quillane
#endif
