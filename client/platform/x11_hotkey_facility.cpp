/*
 * Turns textual key combinations into X key grabs and runs their callbacks when pressed.
 * add_hotkey parses and grabs on the caller's thread and stores the result in grabs_, where run,
 * on its own thread, looks up incoming presses by key code and modifiers. The connection's lock
 * and grabs_mutex_ are taken one after the other, not nested, and callbacks run with neither held,
 * so a callback may add or remove hotkeys.
 */
#include "platform/x11_hotkey_facility.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "core/logging.h"
#include "core/threads.h"
#include "platform/key_combination.h"
#include "platform/key_names.h"
#include "platform/platform.h"
#include "platform/platform_error.h"
#include "platform/x11_connection.h"
#include "platform/x11_keys.h"

namespace quillane {
namespace {

// The modifiers that tell combinations apart; Caps Lock and Num Lock never do.
constexpr unsigned RELEVANT = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;

// Throws instead of skipping an unknown name, since dropping a modifier would grab a broader
// combination than the one asked for.
unsigned modifier_mask(const std::string& name) {
    if (auto mask = x11_modifier_mask(name)) return *mask;
    throw HotkeyError("unknown modifier '" + name + "'");
}

}  // namespace

X11HotkeyFacility::X11HotkeyFacility() : connection_(std::make_unique<X11Connection>()) {
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) throw PlatformError("cannot create the wake-up descriptor");
    // Started last, because run uses connection_ and wake_fd_ at once.
    thread_ = start_jthread("x11-global-keys", [this](std::stop_token stop) { run(stop); });
}

X11HotkeyFacility::~X11HotkeyFacility() {
    // The stop request precedes the wake-up, so the loop sees it as soon as poll returns.
    thread_.request_stop();
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(wake_fd_, &one, sizeof one);
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            join_in_background(std::move(thread_));  // ended from its own callback: it ends on its own
        } else {
            thread_.join();
        }
    }
    std::map<std::string, Grab> grabs;
    {
        std::lock_guard lock(grabs_mutex_);
        grabs.swap(grabs_);
    }
    for (const auto& [combination, grab] : grabs) ungrab(grab);
    close(wake_fd_);
}

void X11HotkeyFacility::add_hotkey(std::string_view combination, std::function<void()> on_press) {
    auto parsed = parse_key_combination(combination);
    if (!parsed) throw HotkeyError("no key in '" + std::string(combination) + "'");
    const std::string& key = parsed->key;
    unsigned modifiers = 0;
    for (const auto& name : parsed->modifiers) modifiers |= modifier_mask(name);

    Grab grab;
    grab.modifiers = modifiers;
    // Shared so that run can keep the callback alive while remove_hotkey erases its entry.
    grab.on_press = std::make_shared<const std::function<void()>>(std::move(on_press));
    bool known = false;
    bool grabbed = connection_->run([&](Display* d) {
        grab.keycode = x11_keycode(d, key);
        known = grab.keycode != 0;
        if (!known) return;
        // X matches modifier state exactly, so each lock state needs its own grab: Ctrl+Shift (5)
        // is grabbed as 5, 7, 21 and 23.
        for (unsigned lock : X11_LOCK_VARIANTS)
            XGrabKey(d, grab.keycode, modifiers | lock, connection_->root(), True, GrabModeAsync, GrabModeAsync);
    });
    if (!known) throw HotkeyError("unknown key '" + key + "'");
    // One refused variant fails the whole set, so ungrab releases those that were granted.
    if (!grabbed) {
        ungrab(grab);
        throw HotkeyError("the combination is taken by another program");
    }
    std::lock_guard lock(grabs_mutex_);
    grabs_[std::string(combination)] = std::move(grab);
}

void X11HotkeyFacility::remove_hotkey(std::string_view combination) {
    Grab grab;
    {
        std::lock_guard lock(grabs_mutex_);
        auto it = grabs_.find(std::string(combination));
        if (it == grabs_.end()) return;
        grab = it->second;
        grabs_.erase(it);
    }
    ungrab(grab);
}

void X11HotkeyFacility::ungrab(const Grab& grab) {
    // Key code 0 is AnyKey to X and would release every key grabbed with these modifiers.
    if (grab.keycode == 0) return;
    connection_->run([&](Display* d) {
        for (unsigned lock : X11_LOCK_VARIANTS) XUngrabKey(d, grab.keycode, grab.modifiers | lock, connection_->root());
    });
}

void X11HotkeyFacility::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        std::vector<std::pair<unsigned, unsigned>> presses;  // keycode, modifier state
        connection_->run([&](Display* d) {
            // XNextEvent blocks on an empty queue, which would hold the connection's lock;
            // XPending prevents that.
            while (XPending(d) > 0) {
                XEvent event;
                XNextEvent(d, &event);
                // Masking drops the lock bits: Ctrl+Shift with Num Lock arrives as 21 and becomes
                // 5, the stored value.
                if (event.type == KeyPress) presses.emplace_back(event.xkey.keycode, event.xkey.state & RELEVANT);
            }
        });
        for (auto [keycode, state] : presses) {
            std::shared_ptr<const std::function<void()>> on_press;
            {
                std::lock_guard lock(grabs_mutex_);
                for (const auto& [combination, grab] : grabs_)
                    if (grab.keycode == keycode && grab.modifiers == state) on_press = grab.on_press;
            }
            if (on_press && *on_press) (*on_press)();
            // A callback that destroyed the facility has detached this thread: touch nothing more.
            if (stop.stop_requested()) return;
        }
        std::array<pollfd, 2> fds{pollfd{connection_->fd(), POLLIN, 0}, pollfd{wake_fd_, POLLIN, 0}};
        // Another thread's request can move events into Xlib's queue, leaving the descriptor
        // quiet; the 50 ms timeout bounds how long such a press waits.
        poll(fds.data(), fds.size(), 50);
    }
}

// Callers must expect null, both off X11 and when the constructor throws.
std::unique_ptr<HotkeyFacility> create_hotkey_facility() {
    if (display_server() != "x11") return nullptr;
    try {
        return std::make_unique<X11HotkeyFacility>();
    } catch (const std::exception& e) {
        get_named_logger("platform.x11").warning("Global hotkeys unavailable: {}", e.what());
        return nullptr;
    }
}

}  // namespace quillane
