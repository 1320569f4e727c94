#pragma once
// The overlay hotkeys (the rows of the overlay actions table with a combination) as the keyboard
// hook sees them. handle() runs
// on the platform's hook thread for every key of the desktop while the hook is installed; the
// bindings, the overlay window ids and the swallowed scan codes are changed on the GUI thread, so
// one mutex guards the three and is held only for lookups and updates, never while emitting.
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/config.h"
#include "overlay/overlay_actions.h"
#include "platform/platform_backend.h"

namespace quillane {

class OverlayHotkeys {
public:
    // Called on the hook's thread with the id of the action whose combination was pressed.
    using Emit = std::function<void(const char* id)>;

    OverlayHotkeys(PlatformBackend& backend, Emit emit);

    // Replaces the bindings with those of the configuration.
    void rebuild(const AppConfig& config);
    // The native ids of the overlays seen visible; a hotkey also fires while one of them is in
    // front.
    void set_overlay_ids(std::set<WindowId> ids);
    void clear_suppressed();

    // The hook's answer: true lets the key through, false swallows it.
    bool handle(const KeyHookEvent& event);

    // Whether a key name triggers some binding.
    bool is_trigger(const std::string& name) const;

private:
    struct Binding {
        std::vector<std::string> modifiers;
        const char* id;
    };

    PlatformBackend& backend_;
    Emit emit_;

    mutable std::mutex mutex_;                              // guards bindings_, overlay_ids_ and suppressed_
    std::map<std::string, std::vector<Binding>> bindings_;  // by trigger key name
    std::set<WindowId> overlay_ids_;
    std::set<std::int64_t> suppressed_;  // key-downs swallowed whose key-up is still to come
};

}  // namespace quillane
