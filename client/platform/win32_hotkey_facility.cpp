// Global hotkeys on Windows ride on the backend's low-level keyboard hook: a key-down whose name
// is a registered combination's key, with exactly its modifiers held, fires that combination.
#ifdef _WIN32
#include <map>
#include <mutex>

#include "platform/hotkey_facility.h"
#include "platform/key_combination.h"
#include "platform/platform.h"

namespace quillane {
namespace {

// The modifiers are compared as a whole with those held, so one held beyond the combination
// prevents a match just as a missing one does.
struct Combination {
    std::string key;
    HeldModifiers modifiers;
};

// Throws HotkeyError when the text has no key or names a modifier other than ctrl, shift or alt.
// add_hotkey calls this before it locks or installs anything, so a bad text leaves the table and
// the hook as they were.
Combination parse(std::string_view text) {
    auto parsed = parse_key_combination(text);
    if (!parsed) throw HotkeyError("no key in '" + std::string(text) + "'");
    Combination c;
    c.key = parsed->key;
    for (const auto& part : parsed->modifiers) {
        if (part == "ctrl") c.modifiers.ctrl = true;
        else if (part == "shift") c.modifiers.shift = true;
        else if (part == "alt") c.modifiers.alt = true;
        else throw HotkeyError("unknown modifier '" + part + "'");
    }
    return c;
}

class Win32HotkeyFacility : public HotkeyFacility {
public:
    explicit Win32HotkeyFacility(PlatformBackend& backend) : backend_(backend) {
        hook_ = make_key_hook([this](const KeyHookEvent& event) { return on_key(event); });
    }
    // The members still exist while this body runs, so mutex_ and hotkeys_ remain usable by on_key
    // until the hook has been removed.
    ~Win32HotkeyFacility() override { backend_.unregister_hotkey_hook(hook_); }

    void add_hotkey(std::string_view combination, std::function<void()> on_press) override {
        Combination c = parse(combination);
        std::lock_guard lock(mutex_);
        // The hook goes in with the first hotkey, before the entry is stored. If that fails the
        // table stays empty, and the next call tries again.
        if (hotkeys_.empty() && !backend_.register_hotkey_hook(hook_))
            throw HotkeyError("the keyboard hook could not be installed");
        // The text as given is the map key: adding the same text again replaces its callback.
        hotkeys_[std::string(combination)] = {c, std::move(on_press)};
    }

    void remove_hotkey(std::string_view combination) override {
        bool last = false;
        {
            std::lock_guard lock(mutex_);
            // erase returns 0 for a text that was never added, so such a call does not remove the
            // hook even when the table is empty.
            last = hotkeys_.erase(std::string(combination)) && hotkeys_.empty();
        }
        // Outside the lock: removing the hook waits for the hook thread, which may be in on_key.
        if (last) backend_.unregister_hotkey_hook(hook_);
    }

private:
    bool on_key(const KeyHookEvent& event) {
        if (event.event_type != "down") return true;
        // The callback is copied under the lock and called after it. std::mutex is not recursive,
        // so a callback that calls add_hotkey would otherwise block on its own thread.
        std::function<void()> fire;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [text, entry] : hotkeys_) {
                if (entry.first.key != event.name) continue;
                if (backend_.get_held_modifiers() == entry.first.modifiers) fire = entry.second;
            }
        }
        if (fire) fire();
        return true;
    }

    PlatformBackend& backend_;
    KeyHook hook_;
    std::mutex mutex_;  // guards hotkeys_
    std::map<std::string, std::pair<Combination, std::function<void()>>> hotkeys_;
};

}  // namespace

std::unique_ptr<HotkeyFacility> create_hotkey_facility() { return std::make_unique<Win32HotkeyFacility>(backend()); }

}  // namespace quillane
#endif
