/*
 * Turns the hook's key events into overlay action ids and decides whether a key travels on to the
 * game. rebuild() indexes the configured combinations by trigger key name; handle() looks a
 * key-down up in that index, tests the held modifiers, then the foreground window, and emits the
 * id of the first match. The bindings are copied out under the lock, so the backend calls and the
 * emission run with the mutex free.
 */
#include "overlay/overlay_hotkeys.h"

#include <algorithm>

#include "platform/game_window.h"
#include "platform/key_combination.h"

namespace quillane {

OverlayHotkeys::OverlayHotkeys(PlatformBackend& backend, Emit on_hotkey)
    : backend_(backend), emit_(std::move(on_hotkey)) {}

void OverlayHotkeys::rebuild(const AppConfig& config) {
    std::map<std::string, std::vector<Binding>> bindings;
    for (const OverlayAction& action : overlay_actions()) {
        if (!action.hotkey) continue;
        // A text without a key binds nothing.
        auto combination = parse_key_combination(config.*action.hotkey);
        if (!combination) continue;
        bindings[combination->key].push_back(Binding{std::move(combination->modifiers), action.id});
    }
    // The new map is complete before the lock is taken, so the hook thread waits for no more than
    // a move.
    std::lock_guard lock(mutex_);
    bindings_ = std::move(bindings);
}

void OverlayHotkeys::set_overlay_ids(std::set<WindowId> ids) {
    std::lock_guard lock(mutex_);
    overlay_ids_ = std::move(ids);
}

void OverlayHotkeys::clear_suppressed() {
    std::lock_guard lock(mutex_);
    suppressed_.clear();
}

bool OverlayHotkeys::is_trigger(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return bindings_.count(name) > 0;
}

bool OverlayHotkeys::handle(const KeyHookEvent& event) {
    if (event.event_type != "down") {
        std::lock_guard lock(mutex_);
        // erase() gives 1 for a stored scan code, so the key-up is swallowed like its key-down; 0
        // lets it through.
        return suppressed_.erase(event.scan_code) == 0;
    }
    std::vector<Binding> candidates;
    {
        std::lock_guard lock(mutex_);
        auto it = bindings_.find(event.name);
        if (it == bindings_.end()) return true;  // almost every key of the desktop ends here
        candidates = it->second;
    }
    HeldModifiers held = backend_.get_held_modifiers();
    const Binding* match = nullptr;
    // A binding without modifiers matches whatever else is held, and the first match wins, so the
    // order of rows sharing a trigger key matters.
    for (const auto& binding : candidates) {
        if (std::all_of(binding.modifiers.begin(), binding.modifiers.end(),
                        [&](const std::string& m) { return held.holds(m); })) {
            match = &binding;
            break;
        }
    }
    if (!match) return true;

    WindowId foreground = backend_.get_foreground_window_id();
    bool overlay_in_front = false;
    {
        std::lock_guard lock(mutex_);
        overlay_in_front = overlay_ids_.count(foreground) > 0;
    }
    if (!overlay_in_front && !backend_.get_foreground_window_title().starts_with(GAME_TITLE_PREFIX)) return true;

    // A plain key's down event passes, so its key-up must pass too and is not recorded.
    if (!match->modifiers.empty()) {
        std::lock_guard lock(mutex_);
        suppressed_.insert(event.scan_code);
    }
    if (emit_) emit_(match->id);
    // Combinations with modifiers are the program's alone; plain keys (F2, F3) reach the game too.
    return match->modifiers.empty();
}

}  // namespace quillane
