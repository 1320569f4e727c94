#pragma once
// Global hotkeys on X11: every combination is grabbed on the root window of its own display
// connection, four times (with and without Caps Lock and Num Lock), and the "x11-global-keys"
// thread turns grabbed presses into callbacks.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/hotkey_facility.h"

namespace quillane {

class X11Connection;

class X11HotkeyFacility : public HotkeyFacility {
public:
    // Throws PlatformError when the display cannot be opened.
    X11HotkeyFacility();
    ~X11HotkeyFacility() override;

    void add_hotkey(std::string_view combination, std::function<void()> on_press) override;
    void remove_hotkey(std::string_view combination) override;

private:
    struct Grab {
        unsigned keycode = 0;
        unsigned modifiers = 0;
        std::shared_ptr<const std::function<void()>> on_press;
    };

    void run(std::stop_token stop);
    void ungrab(const Grab& grab);

    std::unique_ptr<X11Connection> connection_;
    std::mutex grabs_mutex_;             // guards grabs_
    std::map<std::string, Grab> grabs_;  // by combination text
    int wake_fd_ = -1;
    std::jthread thread_;
};

}  // namespace quillane
