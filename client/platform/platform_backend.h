#pragma once
// Everything the program asks of the desktop outside its own widgets goes through one
// PlatformBackend (backend() in platform.h). Callers never ask which desktop they run on: an
// operation a backend cannot perform does nothing and answers its "no" value (false, empty text,
// 0, nullopt). No operation throws.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillane {

// A top-level desktop window in the running backend's own terms; 0 is no window.
using WindowId = std::uint64_t;

// Outer rectangle in desktop pixels; x and y are the top-left corner.
struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const WindowGeometry&) const = default;
};

// One key transition seen by the global keyboard hook.
struct KeyHookEvent {
    std::string name;            // "f", "f2", "ctrl", ...
    std::string event_type;      // "down" or "up"
    std::int64_t scan_code = 0;  // the same for the same key for the whole run
};

// Answers true to let the key reach the focused application, false to swallow it (where the
// backend can swallow keys). The hook is identified by the shared object, so the caller passes
// the same KeyHook to register and unregister.
using KeyHookCallback = std::function<bool(const KeyHookEvent&)>;
using KeyHook = std::shared_ptr<const KeyHookCallback>;

inline KeyHook make_key_hook(KeyHookCallback callback) {
    return std::make_shared<const KeyHookCallback>(std::move(callback));
}

// The modifiers held down at the moment of asking.
struct HeldModifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;

    // Whether the modifier of that name ("ctrl", "shift", "alt") is held; false for other names.
    bool holds(std::string_view name) const {
        return (name == "ctrl" && ctrl) || (name == "shift" && shift) || (name == "alt" && alt);
    }
    bool operator==(const HeldModifiers&) const = default;
};

class PlatformBackend {
public:
    virtual ~PlatformBackend() = default;

    // True when get_foreground_window_title and get_foreground_window_id give real answers.
    virtual bool supports_focus_detection() = 0;
    // True when register_hotkey_hook can install a hook.
    virtual bool supports_global_hotkeys() = 0;
    virtual std::string get_foreground_window_title() = 0;
    virtual WindowId get_foreground_window_id() = 0;
    // A window whose title begins with prefix (exact letter case), in the backend's search order.
    virtual std::optional<WindowId> find_window_by_title_prefix(std::string_view prefix) = 0;
    virtual bool is_window_visible(WindowId window) = 0;
    virtual bool is_window_minimized(WindowId window) = 0;
    virtual std::optional<WindowGeometry> get_window_geometry(WindowId window) = 0;
    virtual std::int64_t get_window_pid(WindowId window) = 0;
    // True when another application's window above target covers a sizeable part of it; windows
    // in ignore never count.
    virtual bool is_window_occluded(WindowId target, const std::set<WindowId>& ignore) = 0;
    // The window lets every mouse input through to what lies below.
    virtual bool set_click_through(WindowId window) = 0;
    virtual void cloak_window(WindowId window) = 0;
    virtual void uncloak_window(WindowId window) = 0;
    virtual bool bring_to_foreground(WindowId window) = 0;
    // Activates a window whose title begins with prefix; true when one was found and activated.
    virtual bool release_focus_to(std::string_view title_prefix) = 0;
    virtual bool enable_shadow(WindowId window) = 0;
    // Builds the keyboard hook's tables once so that a later registration costs no time.
    virtual void preinit_hotkeys() = 0;
    virtual bool register_hotkey_hook(KeyHook hook) = 0;
    // Removes the hook of that callback, or every hook when none is given.
    virtual bool unregister_hotkey_hook(const KeyHook& hook = nullptr) = 0;
    // The key combinations ("ctrl+f", "f2", "ctrl+shift+d") the hook must see, on desktops that
    // hand a hook only the keys it grabs (X11): exactly these are grabbed while a hook is installed.
    // Each call replaces the last one's, installed hook or not. Where a hook sees every key this
    // does nothing.
    virtual void set_hook_keys(const std::vector<std::string>& combinations) { (void)combinations; }
    // The identity under which the desktop groups the program's windows.
    virtual void set_app_id(std::string_view app_id) = 0;
    virtual void flash_taskbar(WindowId window) = 0;
    // The planet the player last visited, from the game's own saved state.
    virtual std::optional<std::string> get_current_planet() = 0;
    // Which of ctrl, shift and alt are held now. Called from a key hook's callback, it answers
    // for the key event being handled. None held where the keyboard state cannot be read.
    virtual HeldModifiers get_held_modifiers() = 0;
};

}  // namespace quillane
