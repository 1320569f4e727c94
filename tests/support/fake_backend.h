/*
 * Stands in for a desktop by keeping its state in memory: tests set windows, focus and modifiers,
 * and the overridden platform calls answer from that state. Requests such as shadows, flashes and
 * cloaks are only recorded, and accessors return copies of the records for a test to check. Key
 * events follow a separate path: a registered hook is stored, and press hands events to it
 * directly on the calling thread. One mutex guards the private state, while the public switches
 * sit outside it.
 */
#pragma once
// A scriptable platform backend: a window table, a foreground window, held modifiers, and the
// installed key hook, into which tests feed key events from any thread.
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fallback_backend.h"

namespace quillane::testing {

class FakeBackend : public FallbackBackend {
public:
    struct Window {
        std::string title;
        WindowGeometry geometry;
        bool visible = true;
        bool occluded = false;    // the answer of is_window_occluded when no ignored window covers it
        WindowId covered_by = 0;  // when set, occlusion holds unless this id is ignored
    };

    // Changes only what supports_focus_detection reports; the foreground queries keep answering
    // when it is false.
    bool focus_detection = true;
    // When false, it also makes register_hotkey_hook refuse new hooks, but a hook that is already
    // installed stays and still receives events from press.
    bool global_hotkeys = true;
    // When set, the foreground query throws, as a desktop that went away might.
    bool fail_foreground_query = false;

    // Replaces the whole entry for an existing id, so fields left out of the new Window return to
    // their defaults.
    void set_window(WindowId id, Window window) {
        std::lock_guard lock(mutex_);
        windows_[id] = std::move(window);
    }
    // Leaves foreground_ alone: after the foreground window is removed, its id is still reported
    // while its title becomes empty.
    void remove_window(WindowId id) {
        std::lock_guard lock(mutex_);
        windows_.erase(id);
    }
    void set_foreground(WindowId id) {
        std::lock_guard lock(mutex_);
        foreground_ = id;
    }
    void set_held(HeldModifiers held) {
        std::lock_guard lock(mutex_);
        held_ = held;
    }
    KeyHook hook() const {
        std::lock_guard lock(mutex_);
        return hook_;
    }
    // Counts successful registrations over the object's life; unregistering does not lower it.
    int registrations() const {
        std::lock_guard lock(mutex_);
        return registrations_;
    }
    // Feeds one key event to the installed hook; true (let through) when none is installed.
    bool press(const std::string& name, const std::string& type, std::int64_t scan_code) {
        // hook() releases the mutex before the call, so the hook may call back into this backend.
        // Calling it under the lock would deadlock, because the mutex is not recursive.
        KeyHook current = hook();
        return current ? (*current)(KeyHookEvent{name, type, scan_code}) : true;
    }

    bool supports_focus_detection() override { return focus_detection; }
    bool supports_global_hotkeys() override { return global_hotkeys; }
    std::string get_foreground_window_title() override {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(foreground_);
        return it == windows_.end() ? std::string() : it->second.title;
    }
    // Only this query honours fail_foreground_query; the title query still answers. The lock is
    // released as the exception leaves.
    WindowId get_foreground_window_id() override {
        std::lock_guard lock(mutex_);
        if (fail_foreground_query) throw std::runtime_error("the desktop went away");
        return foreground_;
    }
    // Foreground requests are recorded and leave the foreground window as it was (tests set it).
    bool bring_to_foreground(WindowId id) override {
        std::lock_guard lock(mutex_);
        brought_to_front_.push_back(id);
        // Reports success for every id, including one absent from the window table.
        return true;
    }
    bool release_focus_to(std::string_view title_prefix) override {
        std::lock_guard lock(mutex_);
        // Recorded before the search, so attempts that match no window are kept too. The element
        // is a std::string, which owns its text after the caller's view ends.
        focus_released_to_.emplace_back(title_prefix);
        for (const auto& [id, w] : windows_)
            if (w.visible && w.title.starts_with(title_prefix)) return true;
        return false;
    }
    std::vector<WindowId> brought_to_front() const {
        std::lock_guard lock(mutex_);
        return brought_to_front_;
    }
    std::vector<std::string> focus_released_to() const {
        std::lock_guard lock(mutex_);
        return focus_released_to_;
    }
    // The map is ordered by id, so the smallest matching id wins: if windows 3 and 7 are both
    // visible and match, 3 is returned. An empty prefix matches the first visible window.
    std::optional<WindowId> find_window_by_title_prefix(std::string_view prefix) override {
        std::lock_guard lock(mutex_);
        for (const auto& [id, w] : windows_)
            if (w.visible && w.title.starts_with(prefix)) return id;
        return std::nullopt;
    }
    bool is_window_visible(WindowId id) override {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(id);
        return it != windows_.end() && it->second.visible;
    }
    // A hidden window still has a geometry; only an unknown id gives nullopt.
    std::optional<WindowGeometry> get_window_geometry(WindowId id) override {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(id);
        if (it == windows_.end()) return std::nullopt;
        return it->second.geometry;
    }
    bool is_window_occluded(WindowId target, const std::set<WindowId>& ignore) override {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(target);
        if (it == windows_.end()) return false;
        // A nonzero covered_by overrides occluded. With covered_by 5, ignoring {5} gives false
        // even if occluded is true, and an empty ignore set gives true.
        if (it->second.covered_by) return !ignore.count(it->second.covered_by);
        return it->second.occluded;
    }
    bool register_hotkey_hook(KeyHook hook) override {
        std::lock_guard lock(mutex_);
        if (!global_hotkeys) return false;
        // Takes the place of any earlier hook without requiring it to be unregistered first.
        hook_ = std::move(hook);
        ++registrations_;
        return true;
    }
    bool unregister_hotkey_hook(const KeyHook& hook = nullptr) override {
        std::lock_guard lock(mutex_);
        // A null argument removes whatever is installed; otherwise the hook must be the installed
        // one. If A is replaced by B, unregistering A returns false and leaves B in place.
        if (!hook_ || (hook && hook != hook_)) return false;
        hook_.reset();
        return true;
    }
    // The combinations are kept for hook_keys() only; press does not filter events by them.
    void set_hook_keys(const std::vector<std::string>& combinations) override {
        std::lock_guard lock(mutex_);
        hook_keys_ = combinations;
    }
    std::vector<std::string> hook_keys() const {
        std::lock_guard lock(mutex_);
        return hook_keys_;
    }
    void cloak_window(WindowId id) override {
        std::lock_guard lock(mutex_);
        // A missing entry starts at 0, so the first call makes it 1. Uncloaks are counted
        // separately and do not reduce this, so a test compares the two counts.
        ++cloaks_[id];
    }
    void uncloak_window(WindowId id) override {
        std::lock_guard lock(mutex_);
        ++uncloaks_[id];
    }
    int cloaks(WindowId id) const {
        std::lock_guard lock(mutex_);
        // Uses find because operator[] would insert an entry and cannot be called on a const map.
        auto it = cloaks_.find(id);
        return it == cloaks_.end() ? 0 : it->second;
    }
    int uncloaks(WindowId id) const {
        std::lock_guard lock(mutex_);
        auto it = uncloaks_.find(id);
        return it == uncloaks_.end() ? 0 : it->second;
    }
    // Returns what set_held last stored; press does not update it, even for modifier keys.
    HeldModifiers get_held_modifiers() override {
        std::lock_guard lock(mutex_);
        return held_;
    }
    // Records each request; answers as a desktop without window shadows does.
    bool enable_shadow(WindowId id) override {
        std::lock_guard lock(mutex_);
        shadows_.push_back(id);
        return false;
    }
    std::vector<WindowId> shadows() const {
        std::lock_guard lock(mutex_);
        return shadows_;
    }
    void flash_taskbar(WindowId id) override {
        std::lock_guard lock(mutex_);
        flashes_.push_back(id);
    }
    std::vector<WindowId> flashes() const {
        std::lock_guard lock(mutex_);
        return flashes_;
    }

private:
    // Mutable so that const accessors can lock it. A method holding it must not call another
    // method that locks.
    mutable std::mutex mutex_;  // guards everything below
    std::map<WindowId, Window> windows_;
    WindowId foreground_ = 0;
    HeldModifiers held_;
    KeyHook hook_;
    std::vector<std::string> hook_keys_;
    int registrations_ = 0;
    std::map<WindowId, int> cloaks_;
    std::map<WindowId, int> uncloaks_;
    std::vector<WindowId> shadows_;
    std::vector<WindowId> flashes_;
    std::vector<WindowId> brought_to_front_;
    std::vector<std::string> focus_released_to_;
};

}  // namespace quillane::testing
