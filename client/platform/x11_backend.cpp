/*
 * Answers window questions and runs global hotkeys over one X11 connection, which the calling
 * threads and the hook thread share through connection_->run. Window facts come from properties
 * and geometry, and the occlusion test combines them along the stacking list. For hotkeys,
 * set_hook_keys turns texts into key grabs, register_hotkey_hook places them and starts a thread
 * that puts grabbed keys to the hook, and unregister_hotkey_hook ends that thread before it gives
 * the grabs back. hook_mutex_ orders starting, stopping and changing the grabs, while
 * hook_keys_mutex_ covers just the key names the thread looks up.
 */
#include "platform/x11_backend.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <future>

#include "core/logging.h"
#include "core/threads.h"
#include "platform/app_identity.h"
#include "platform/key_combination.h"
#include "platform/key_names.h"
#include "platform/platform_error.h"
#include "platform/text_decoding.h"
#include "platform/x11_connection.h"
#include "platform/x11_keys.h"

namespace quillane {
namespace {

const Logger& x11_backend_log() { return get_named_logger("platform.x11"); }

// A window smaller than this in either direction never covers the game, and the overlap must
// reach OCCLUDER_MIN_OVERLAP in both directions: small popups and tooltips do not hide overlays.
constexpr int OCCLUDER_MIN_SIZE = 200;
constexpr int OCCLUDER_MIN_OVERLAP = 50;

const std::int64_t OWN_PID = getpid();

// Upper bound on the sleep between two reads. Another thread's call can pull key events from the
// socket into Xlib's queue, and poll would then not report them.
constexpr std::chrono::milliseconds HOOK_POLL{50};
constexpr std::chrono::milliseconds HOOK_ERROR_PAUSE{100};

// The modifier state of the key event whose callback runs on this thread, if any.
thread_local std::optional<unsigned> t_event_state;

// Mod1 is taken as alt, its usual mapping. The Caps Lock and Num Lock bits are dropped, so they do
// not disturb an exact comparison of modifiers.
HeldModifiers modifiers_of(unsigned state) {
    return HeldModifiers{(state & ControlMask) != 0, (state & ShiftMask) != 0, (state & Mod1Mask) != 0};
}

// The raw bytes of a property; nullopt when it is missing or has another type.
struct Property {
    Atom type = None;
    int format = 0;
    // Counts items, not bytes. It is set for every format, though format 16 leaves both vectors
    // empty.
    unsigned long count = 0;
    std::vector<unsigned char> bytes;   // format 8
    std::vector<unsigned long> values;  // format 32 (Xlib hands these out as longs)
};

std::optional<Property> read_property(Display* d, Window w, Atom property, Atom type) {
    Atom actual_type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is given in 32-bit units, so LONG_MAX / 4 asks for the whole property while the
    // same length in bytes still fits a long.
    int status =
        XGetWindowProperty(d, w, property, 0, LONG_MAX / 4, False, type, &actual_type, &format, &count, &after, &data);
    // A property that does not exist is reported as Success with the type None, so the status
    // alone is not enough.
    if (status != Success || actual_type == None) {
        if (data) XFree(data);
        return std::nullopt;
    }
    Property p;
    p.type = actual_type;
    p.format = format;
    p.count = count;
    if (data) {
        if (format == 32) {
            auto* longs = reinterpret_cast<unsigned long*>(data);
            p.values.assign(longs, longs + count);
        } else if (format == 8) {
            p.bytes.assign(data, data + count);
        }
        XFree(data);
    }
    // On a type mismatch the server reports the actual type but hands out no items. The test
    // stands after XFree so that this path releases the buffer too.
    if (type != AnyPropertyType && actual_type != type) return std::nullopt;
    return p;
}

std::optional<WindowGeometry> geometry_of(Display* d, Window root, Window w) {
    Window geometry_root = 0;
    int gx = 0, gy = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    // Only the size is used from here: gx and gy are relative to the parent, which is the frame
    // when the window manager has wrapped the window in one.
    if (!XGetGeometry(d, w, &geometry_root, &gx, &gy, &width, &height, &border, &depth)) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(d, root, w, 0, 0, &x, &y, &child)) return std::nullopt;
    // The translation gives the root's origin as seen from the window, which is the window's
    // position with the signs turned. A window at 300, 40 on the root yields -300, -40, and
    // negating that gives 300, 40 back.
    return WindowGeometry{-x, -y, static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace

// Filled once by the constructor. An atom keeps its number as long as the server runs, so later
// calls need no further round trip to look it up.
struct X11Backend::Atoms {
    Atom net_active_window;
    Atom net_wm_name;
    Atom net_wm_pid;
    Atom net_wm_state;
    Atom net_wm_state_hidden;
    Atom net_client_list_stacking;
    Atom utf8_string;
};

X11Backend::X11Backend() : connection_(std::make_unique<X11Connection>()), atoms_(std::make_unique<Atoms>()) {
    bool ok = connection_->run([&](Display* d) {
        auto intern = [d](const char* name) {
            // False makes the server create a missing name, so None means that the request failed,
            // not that the window manager lacks the feature.
            Atom atom = XInternAtom(d, name, False);
            if (atom == None) throw PlatformError(std::string("cannot intern ") + name);
            return atom;
        };
        atoms_->net_active_window = intern("_NET_ACTIVE_WINDOW");
        atoms_->net_wm_name = intern("_NET_WM_NAME");
        atoms_->net_wm_pid = intern("_NET_WM_PID");
        atoms_->net_wm_state = intern("_NET_WM_STATE");
        atoms_->net_wm_state_hidden = intern("_NET_WM_STATE_HIDDEN");
        atoms_->net_client_list_stacking = intern("_NET_CLIENT_LIST_STACKING");
        atoms_->utf8_string = intern("UTF8_STRING");
    });
    if (!ok) throw PlatformError("cannot intern the window manager atoms");
    x11_backend_log().info("X11 backend initialised (display {})", connection_->name());
}

X11Backend::~X11Backend() {
    // The hook thread uses the connection and other members, which still exist while this body
    // runs, so it has to be stopped here and not after them.
    std::lock_guard lock(hook_mutex_);
    stop_hook_thread();
}

// Zero stands for no window: the property is missing or empty, or the read failed. The other
// queries that take a window id return early on it.
WindowId X11Backend::get_foreground_window_id() {
    WindowId id = 0;
    bool ok = connection_->run([&](Display* d) {
        auto p = read_property(d, connection_->root(), atoms_->net_active_window, XA_WINDOW);
        if (p && !p->values.empty()) id = p->values.front();
    });
    return ok ? id : 0;
}

std::string X11Backend::window_title(WindowId window) {
    if (window == 0) return {};
    std::string title;
    bool ok = connection_->run([&](Display* d) {
        // The UTF-8 title is preferred. An empty one counts as missing, and the older WM_NAME is
        // tried next.
        if (auto p = read_property(d, window, atoms_->net_wm_name, atoms_->utf8_string); p && !p->bytes.empty()) {
            title = decode_utf8_lossy({reinterpret_cast<const char*>(p->bytes.data()), p->bytes.size()});
            return;
        }
        // WM_NAME may carry one of several text types, so any type is accepted and the bytes are
        // read as Latin-1.
        if (auto p = read_property(d, window, XA_WM_NAME, AnyPropertyType); p && p->format == 8) {
            title = decode_latin1({reinterpret_cast<const char*>(p->bytes.data()), p->bytes.size()});
        }
    });
    return ok ? title : std::string();
}

std::string X11Backend::get_foreground_window_title() { return window_title(get_foreground_window_id()); }

// Window managers give this list from the bottom to the top, so the frontmost window is the last
// element. A missing property and a failed read both give an empty list.
std::vector<WindowId> X11Backend::stacking_list() {
    std::vector<WindowId> windows;
    bool ok = connection_->run([&](Display* d) {
        auto p = read_property(d, connection_->root(), atoms_->net_client_list_stacking, XA_WINDOW);
        if (p) windows.assign(p->values.begin(), p->values.end());
    });
    return ok ? windows : std::vector<WindowId>{};
}

std::optional<WindowId> X11Backend::find_window_by_title_prefix(std::string_view prefix) {
    // This walk starts at the bottom of the stack, so of several matching windows the lowest one
    // is returned.
    for (WindowId window : stacking_list()) {
        if (window_title(window).starts_with(prefix)) return window;
    }
    return std::nullopt;
}

bool X11Backend::is_window_visible(WindowId window) {
    if (window == 0) return false;
    bool mapped = false;
    bool ok = connection_->run([&](Display* d) {
        XWindowAttributes attributes{};
        // IsUnviewable, a mapped window with an unmapped ancestor, counts as visible here.
        if (XGetWindowAttributes(d, window, &attributes)) mapped = attributes.map_state != IsUnmapped;
    });
    return ok && mapped;
}

bool X11Backend::is_window_minimized(WindowId window) {
    if (window == 0) return false;
    bool hidden = false;
    bool ok = connection_->run([&](Display* d) {
        auto p = read_property(d, window, atoms_->net_wm_state, XA_ATOM);
        // The property is a list of state atoms, and the window manager adds the hidden one while
        // a window is minimized.
        if (p) hidden = std::count(p->values.begin(), p->values.end(), atoms_->net_wm_state_hidden) > 0;
    });
    return ok && hidden;
}

std::optional<WindowGeometry> X11Backend::get_window_geometry(WindowId window) {
    if (window == 0) return std::nullopt;
    std::optional<WindowGeometry> geometry;
    bool ok = connection_->run([&](Display* d) { geometry = geometry_of(d, connection_->root(), window); });
    return ok ? geometry : std::nullopt;
}

// The number is what the window's own program wrote into the property. Zero means that it wrote
// none, and zero never equals OWN_PID.
std::int64_t X11Backend::get_window_pid(WindowId window) {
    if (window == 0) return 0;
    std::int64_t pid = 0;
    bool ok = connection_->run([&](Display* d) {
        auto p = read_property(d, window, atoms_->net_wm_pid, XA_CARDINAL);
        if (p && !p->values.empty()) pid = static_cast<std::int64_t>(p->values.front());
    });
    return ok ? pid : 0;
}

bool X11Backend::is_window_occluded(WindowId target, const std::set<WindowId>& ignore) {
    auto target_geometry = get_window_geometry(target);
    if (!target_geometry) return false;
    auto windows = stacking_list();
    // The reverse walk goes from the top down and can end at the target, because the windows left
    // after it lie beneath.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        WindowId window = *it;
        if (window == target) return false;
        // Windows of this process are passed over, so an overlay lying on the target does not
        // count as covering it.
        if (ignore.count(window) || is_window_minimized(window) || get_window_pid(window) == OWN_PID) continue;
        auto g = get_window_geometry(window);
        if (!g || g->width < OCCLUDER_MIN_SIZE || g->height < OCCLUDER_MIN_SIZE) continue;
        const auto& t = *target_geometry;
        // Nearer end minus farther start, negative when the two are apart. A 300 by 300 window at
        // 0, 0 and an 800 by 600 target at 240, 200 overlap by 300 - 240 = 60 and 300 - 200 = 100,
        // both at least 50, so the target is occluded.
        int overlap_x = std::min(g->x + g->width, t.x + t.width) - std::max(g->x, t.x);
        int overlap_y = std::min(g->y + g->height, t.y + t.height) - std::max(g->y, t.y);
        if (overlap_x >= OCCLUDER_MIN_OVERLAP && overlap_y >= OCCLUDER_MIN_OVERLAP) return true;
    }
    return false;
}

bool X11Backend::set_click_through(WindowId window) {
    bool ok = connection_->run([&](Display* d) {
        int event_base = 0, error_base = 0;
        if (!XShapeQueryExtension(d, &event_base, &error_base)) throw PlatformError("no SHAPE extension");
        // Setting the input shape to a list of no rectangles leaves no point that takes the
        // pointer, so clicks reach the window below. The drawn shape is a separate one and stays
        // as it is.
        XShapeCombineRectangles(d, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
        XFlush(d);
    });
    if (!ok)
        x11_backend_log().warning("Failed to set click-through via XShape: {}", fmt::format("window {:#x}", window));
    return ok;
}

// Asks the window manager to activate the window. True means that the request was sent, not that
// it was granted.
bool X11Backend::bring_to_foreground(WindowId window) {
    bool ok = connection_->run([&](Display* d) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atoms_->net_active_window;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;  // the request comes from a pager-like tool, not the window
        event.xclient.data.l[1] = 0;
        event.xclient.data.l[2] = 0;
        // The message goes to the root with these masks because the window manager listens for
        // them there.
        XSendEvent(d, connection_->root(), False, SubstructureNotifyMask | SubstructureRedirectMask, &event);
        XFlush(d);
    });
    if (!ok) x11_backend_log().warning("Failed to bring window to foreground: {}", fmt::format("window {:#x}", window));
    return ok;
}

bool X11Backend::release_focus_to(std::string_view title_prefix) {
    auto window = find_window_by_title_prefix(title_prefix);
    return window && bring_to_foreground(*window);
}

void X11Backend::set_app_id(std::string_view) { set_desktop_file_name("quillane"); }

HeldModifiers X11Backend::get_held_modifiers() {
    // Inside a hook callback the answer is the state stored with the key event, since the live
    // state may have moved on by then. The variable is thread_local, so calls from other threads
    // still ask the server.
    if (t_event_state) return modifiers_of(*t_event_state);
    unsigned mask = 0;
    connection_->run([&](Display* d) {
        Window root_return = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        // False means that the pointer is on another screen, and the modifiers then count as not
        // held.
        if (!XQueryPointer(d, connection_->root(), &root_return, &child, &rx, &ry, &wx, &wy, &mask)) mask = 0;
    });
    return modifiers_of(mask);
}

bool X11Backend::release_grabs() {
    // The grabs go first, so no new key-down can freeze the keyboard after the replay below.
    const bool ungrabbed = grab_keys(key_grabs_, false);
    bool ok = connection_->run([&](Display* d) {
        // A key that froze the keyboard after the hook thread's last read goes on to the focused
        // window, and a grab still held for a key being held ends here.
        XAllowEvents(d, ReplayKeyboard, CurrentTime);
        XUngrabKeyboard(d, CurrentTime);
        XFlush(d);
    });
    return ungrabbed && ok;
}

// Places or removes the grabs. A failure does not end the loop, it only makes the final result
// false.
bool X11Backend::grab_keys(const std::vector<KeyGrab>& grabs, bool grab) {
    bool all = true;
    for (const auto& key : grabs) {
        // One at a time: a combination another program holds costs that combination only.
        const bool ok = connection_->run([&](Display* d) {
            // X matches the modifiers of a grab exactly, lock keys included, so a combination is
            // grabbed once for each lock variant or it would fail with such a lock on. Ungrabbing
            // has to cover the same variants.
            for (unsigned lock : X11_LOCK_VARIANTS) {
                if (grab) {
                    // The pointer keeps running while the keyboard freezes at the key-down. That
                    // gives the hook thread time to decide, and the keyboard stays frozen until
                    // XAllowEvents answers.
                    XGrabKey(d, key.keycode, key.modifiers | lock, connection_->root(), True, GrabModeAsync,
                             GrabModeSync);
                } else {
                    XUngrabKey(d, key.keycode, key.modifiers | lock, connection_->root());
                }
            }
        });
        if (!ok && grab) {
            x11_backend_log().warning("Failed to register X11 hotkey grabs: {}",
                                      "'" + key.combination + "' is taken by another program");
        }
        all = all && ok;
    }
    return all;
}

// Called on the hook thread, so it must not take hook_mutex_: stop_hook_thread joins this thread
// while its caller holds that one, and both would wait forever.
bool X11Backend::hands_on(const std::string& key) const {
    std::lock_guard lock(hook_keys_mutex_);
    return hook_keys_.count(key) > 0;
}

void X11Backend::set_hook_keys(const std::vector<std::string>& combinations) {
    std::vector<KeyGrab> grabs;
    std::set<std::string> keys;
    connection_->run([&](Display* d) {
        for (const auto& text : combinations) {
            auto combination = parse_key_combination(text);
            if (!combination) continue;
            KeyGrab grab{text, combination->key, x11_keycode(d, combination->key), 0};
            // Zero is not a valid keycode in X, so it marks a key that the keyboard does not have.
            // One unknown modifier also drops the whole combination.
            bool known = grab.keycode != 0;
            for (const auto& name : combination->modifiers) {
                auto mask = x11_modifier_mask(name);
                known = known && mask.has_value();
                grab.modifiers |= mask.value_or(0);
            }
            if (!known) {
                x11_backend_log().warning("Cannot grab the hotkey '{}': no such key on this keyboard", text);
                continue;
            }
            // Compares what would be grabbed, not the text, since the same modifiers in another
            // order give the same grab.
            const bool twice = std::any_of(grabs.begin(), grabs.end(), [&](const KeyGrab& g) {
                return g.keycode == grab.keycode && g.modifiers == grab.modifiers;
            });
            if (twice) continue;
            keys.insert(grab.key);
            grabs.push_back(std::move(grab));
        }
    });
    std::lock_guard lock(hook_mutex_);
    // The old grabs are removed before the new ones are placed. In the other order, a combination
    // present in both lists would lose its new grab.
    if (grabs_active_) {
        grab_keys(key_grabs_, false);
        grab_keys(grabs, true);
    }
    key_grabs_ = std::move(grabs);
    // Taken while hook_mutex_ is held. The hook thread takes this mutex by itself, so the two
    // cannot block each other.
    std::lock_guard keys_lock(hook_keys_mutex_);
    hook_keys_ = std::move(keys);
}

// Expects the caller to hold hook_mutex_ and does nothing without a running thread.
void X11Backend::stop_hook_thread() {
    if (!hook_thread_.joinable()) return;
    hook_thread_.request_stop();
    // Adding to the eventfd ends the thread's poll at once. The stop is requested first, so the
    // woken loop finds it set.
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(wake_fd_, &one, sizeof one);
    if (hook_thread_.get_id() == std::this_thread::get_id()) {
        join_in_background(std::move(hook_thread_));  // asked from inside a callback: the loop ends on its own
    } else {
        hook_thread_.join();
    }
    hook_thread_ = {};
    // A thread stopped from its own callback may still be running, but its loop tests for the stop
    // before it polls, so it does not use this descriptor again.
    close(wake_fd_);
    wake_fd_ = -1;
}

bool X11Backend::register_hotkey_hook(KeyHook hook) {
    std::lock_guard lock(hook_mutex_);
    // There is one hook at a time: registering a new one ends the thread of the one before.
    stop_hook_thread();
    // A combination another program holds costs that combination only (logged), never the others.
    grab_keys(key_grabs_, true);
    grabs_active_ = true;
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without the eventfd the thread could not be woken to stop, so the grabs just placed are
    // given back and the call fails.
    if (wake_fd_ < 0) {
        x11_backend_log().warning("Failed to register X11 hotkey grabs: {}", std::strerror(errno));
        release_grabs();
        grabs_active_ = false;
        return false;
    }
    // The thread is running (and named) when this call returns.
    auto started = std::make_shared<std::promise<void>>();
    auto running = started->get_future();
    hook_thread_ =
        start_jthread("x11-hotkey", [this, hook = std::move(hook), wake = wake_fd_, started](std::stop_token stop) {
            started->set_value();
            struct Key {
                std::string name;
                bool down;
                unsigned state;
                // The server's time of the event. XAllowEvents ignores a time earlier than the
                // latest keyboard grab, so the answer has to carry this one.
                Time time;
            };
            while (!stop.stop_requested()) {
                std::vector<Key> keys;
                bool read_ok = connection_->run([&](Display* d) {
                    // XNextEvent blocks on an empty queue and would hold the connection meanwhile,
                    // so it is called only while events are pending.
                    while (XPending(d) > 0) {
                        XEvent event;
                        XNextEvent(d, &event);
                        if (event.type != KeyPress && event.type != KeyRelease) continue;
                        // Index 0 is the key without shift, so shift and 1 on a US layout give the
                        // name of 1 and not of the exclamation mark.
                        KeySym sym = XLookupKeysym(&event.xkey, 0);
                        const char* name = sym == NoSymbol ? nullptr : XKeysymToString(sym);
                        // While a grab is active the server sends every key here; only the grabbed
                        // ones are handed on, so the hook never sees what else the user types.
                        std::string key =
                            name ? key_name_from_keysym(static_cast<std::uint32_t>(sym), name) : std::string();
                        if (name && hands_on(key)) {
                            keys.push_back({key, event.type == KeyPress, event.xkey.state, event.xkey.time});
                        } else if (event.type == KeyPress) {
                            // A key grabbed a moment ago and let go since: never leave it frozen.
                            XAllowEvents(d, ReplayKeyboard, event.xkey.time);
                        }
                    }
                });
                // The callback runs outside the connection lock: it asks the backend about the
                // foreground window, which needs the connection again. A grabbed key-down freezes
                // the keyboard until the hook answers: replayed, it reaches the focused window as
                // if nothing had grabbed it; swallowed, the grab lasts until the key comes up.
                for (const auto& key : keys) {
                    // Without a hook, or once a stop is requested, the remaining keys pass. They
                    // still get their answer below, so none of them leaves the keyboard frozen.
                    bool pass = true;
                    if (!stop.stop_requested() && hook && *hook) {
                        t_event_state = key.state;
                        pass = (*hook)(KeyHookEvent{key.name, key.down ? "down" : "up", scan_code_for(key.name)});
                        t_event_state.reset();
                    }
                    if (!key.down) continue;
                    connection_->run([&](Display* d) {
                        XAllowEvents(d, pass ? ReplayKeyboard : AsyncKeyboard, key.time);
                        // Left in the output buffer, the answer could wait through the poll below
                        // with the keyboard still frozen.
                        XFlush(d);
                    });
                }
                if (stop.stop_requested()) break;
                // The first descriptor wakes the loop for new events, the second for a stop.
                std::array<pollfd, 2> fds{pollfd{connection_->fd(), POLLIN, 0}, pollfd{wake, POLLIN, 0}};
                auto pause = read_ok ? HOOK_POLL : HOOK_ERROR_PAUSE;
                poll(fds.data(), fds.size(), static_cast<int>(pause.count()));
            }
        });
    running.wait();
    return true;
}

bool X11Backend::unregister_hotkey_hook(const KeyHook&) {
    std::lock_guard lock(hook_mutex_);
    // The thread ends before the grabs are released, so it no longer answers keys while
    // release_grabs replays a last one.
    stop_hook_thread();
    // With no active grabs there is nothing to give back, so a repeated call also succeeds.
    if (!grabs_active_) return true;
    grabs_active_ = false;
    return release_grabs();
}

}  // namespace quillane
