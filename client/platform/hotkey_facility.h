#pragma once
// System-wide key combinations for the global hotkey manager: on X11 key grabs on the root
// window, on Windows the low-level keyboard hook. A press calls back on the facility's own thread.
// The facility sees only the combinations registered with it and keeps no other key names.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace quillane {

// Why a combination could not be registered ("unknown key 'foo'", "already taken").
class HotkeyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class HotkeyFacility {
public:
    virtual ~HotkeyFacility() = default;
    // combination: key names joined by "+", the last one the key that fires ("ctrl+shift+space").
    // Throws HotkeyError when it cannot be registered.
    virtual void add_hotkey(std::string_view combination, std::function<void()> on_press) = 0;
    // Removes a registered combination; an unknown one is ignored.
    virtual void remove_hotkey(std::string_view combination) = 0;
};

// The facility of the running desktop; nullptr where there is none (Wayland, unknown desktops,
// or an X display that cannot be opened).
std::unique_ptr<HotkeyFacility> create_hotkey_facility();

}  // namespace quillane
