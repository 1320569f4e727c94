// The X11 backend against a real X server (Xvfb) with a real EWMH window manager (openbox).
// gtest comes before the X headers, whose macros (None, Bool, Status) would break it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <dirent.h>
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/hotkey_facility.h"
#include "platform/x11_backend.h"
#include "platform/x11_hotkey_facility.h"
#include "support/xvfb_session.h"

namespace quillane {
namespace {

using testing::XvfbSession;

constexpr long X11_OTHER_PID = 1;  // a process that is not this one

// Threads of this process with that name.
int threads_named(const std::string& name) {
    int count = 0;
    DIR* dir = opendir("/proc/self/task");
    // The result -1 cannot be mistaken for a real count, so a test expecting 0 threads fails when
    // the directory cannot be read.
    if (!dir) return -1;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        // Each entry is a thread id, and its comm file holds the thread's name. If the thread ends
        // before the file is opened, the line stays empty and does not match the name sought.
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string line;
        std::getline(comm, line);
        if (line == name) ++count;
    }
    closedir(dir);
    return count;
}

// Collects key events from the hook thread; the test waits on it, never sleeps.
struct KeyRecorder {
    std::mutex mutex;  // guards events and modifiers
    std::condition_variable changed;
    std::vector<KeyHookEvent> events;
    std::vector<HeldModifiers> modifiers;

    // True once at least this many events have arrived, counting those that came before the call;
    // false after ten seconds. The lock is released on return, so a caller must take the mutex
    // again before reading the vectors.
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() >= count; });
    }
};

// Collects the names of the hotkeys that fired, in order; the test waits on it, never sleeps.
struct FiredHotkeys {
    std::mutex mutex;  // guards names
    std::condition_variable changed;
    std::vector<std::string> names;

    std::function<void()> record(std::string name) {
        // The callback keeps its own copy of the name but refers to this object by pointer. It
        // takes the lock because it may run on a different thread from the waiting test.
        return [this, name] {
            std::lock_guard lock(mutex);
            names.push_back(name);
            changed.notify_all();
        };
    }
    std::vector<std::string> wait_for(std::size_t count) {
        std::unique_lock lock(mutex);
        // The result of the wait is dropped on purpose: after a time-out the names so far are
        // returned, and the caller's comparison fails showing what did fire.
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return names.size() >= count; });
        return names;
    }
};

// A second client that records the keys a window receives, as the game would: its own
// connection, so the keys arrive however the backend's grabs treat them.
class KeyListener {
public:
    KeyListener(const std::string& display, Window window) : display_(XOpenDisplay(display.c_str())) {
        if (!display_) return;
        XSelectInput(display_, window, KeyPressMask | KeyReleaseMask);
        // The sync makes the server handle the event selection before the constructor returns, so
        // a key sent right afterwards is not missed. Event masks are kept per client, so this
        // leaves the selections of other connections alone.
        XSync(display_, False);
    }
    ~KeyListener() {
        if (display_) XCloseDisplay(display_);
    }
    // The destructor closes the connection, so a copy would close it a second time.
    KeyListener(const KeyListener&) = delete;
    KeyListener& operator=(const KeyListener&) = delete;

    bool ok() const { return display_ != nullptr; }

    // Reads events until the key-up of `key` has come; false after the time limit.
    bool wait_for_release(const std::string& key) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            // Xlib's own queue has to be emptied before polling: events already read from the
            // socket sit there and would not wake poll.
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type != KeyPress && event.type != KeyRelease) continue;
                // Index 0 asks for the key's unshifted symbol whatever modifiers are held, so
                // control with E is recorded as "e". A key without a symbol name becomes "?".
                const char* name = XKeysymToString(XLookupKeysym(&event.xkey, 0));
                std::string text = name ? name : "?";
                if (event.type == KeyPress) presses.push_back(text);
                if (event.type == KeyRelease && text == key) return true;
            }
            pollfd p{ConnectionNumber(display_), POLLIN, 0};
            // The wait ends after 100 ms at the latest, so the loop gets back to its deadline even
            // when no event comes.
            poll(&p, 1, 100);
        }
        return false;
    }

    std::vector<std::string> presses;  // key-downs received, by keysym name

private:
    Display* display_;
};

class X11BackendTest : public ::testing::Test {
protected:
    // One session serves all tests of the suite. Windows, lock keys and key mappings changed by
    // one test would show up in the next, so each test has to undo what it changes.
    static void SetUpTestSuite() { session_ = new XvfbSession(true); }
    static void TearDownTestSuite() {
        delete session_;
        session_ = nullptr;
    }

    void SetUp() override {
        // After a skip here backend_ stays null and the test body does not run, but gtest still
        // calls TearDown, which is why that checks the session as well.
        if (!session_->ok()) GTEST_SKIP() << session_->why();
        backend_ = std::make_unique<X11Backend>();
    }

    void TearDown() override {
        // The backend goes first, while the test's windows still exist. The sync at the end has
        // the server carry out the destroy requests before the next test starts.
        backend_.reset();
        if (!session_->ok()) return;
        for (Window w : windows_) XDestroyWindow(x(), w);
        XSync(x(), False);
    }

    Display* x() { return session_->display(); }

    // Creates a window, notes it for TearDown and checks that the window manager lists it. A test
    // that destroys the window itself must also take it out of windows_. The check is an EXPECT
    // because gtest's ASSERT macros work just in functions that return void.
    Window window(const std::string& title, int px, int py, unsigned w, unsigned h, long pid = X11_OTHER_PID) {
        Window id = session_->create_window(title, px, py, w, h, pid);
        windows_.push_back(id);
        EXPECT_TRUE(session_->in_list(XInternAtom(x(), "_NET_CLIENT_LIST_STACKING", False), id))
            << "the window manager never took " << title;
        return id;
    }

    // The window at the top of the window manager's stacking order, or 0.
    Window topmost() {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The request reads at most 4096 entries of the list, starting from the first. On failure
        // data stays null, and the result is 0.
        XGetWindowProperty(x(), session_->root(), XInternAtom(x(), "_NET_CLIENT_LIST_STACKING", False), 0, 4096, False,
                           XA_WINDOW, &type, &format, &count, &after, &data);
        Window top = 0;
        if (data) {
            // EWMH orders this list from bottom to top, so the last entry is the topmost window.
            // Xlib hands 32-bit property items back as longs, even where a long has 64 bits, hence
            // the cast to unsigned long.
            if (count > 0) top = reinterpret_cast<unsigned long*>(data)[count - 1];
            XFree(data);
        }
        return top;
    }

    // Activation is complete once the window manager has both focused the window and raised it to
    // the top. It announces the two in separate property changes, in an order of its own, and the
    // tests read the stacking order right after; so the wait is for both.
    bool activate(Window w) {
        backend_->bring_to_foreground(w);
        return session_->wait_for([&] { return backend_->get_foreground_window_id() == w && topmost() == w; });
    }

    static XvfbSession* session_;
    std::unique_ptr<X11Backend> backend_;
    // Windows still to be destroyed, newest last. That order lets a test drop the one it has just
    // created with pop_back.
    std::vector<Window> windows_;
};

XvfbSession* X11BackendTest::session_ = nullptr;

TEST_F(X11BackendTest, FindsTheLowestMatchInStackingOrderAndReportsFocus) {
    Window lower = window("Entropia Universe Client (64-bit) PlanetCalypso", 0, 0, 400, 300);
    Window upper = window("Entropia Universe Client copy", 500, 0, 400, 300);
    window("Some Editor", 0, 400, 300, 200);

    // Raising the second match puts it above the first and gives it the focus. The search must
    // still return the lower one, so neither focus nor top position may decide the result.
    ASSERT_TRUE(activate(upper));
    EXPECT_EQ(backend_->find_window_by_title_prefix("Entropia Universe Client"), lower);
    EXPECT_EQ(backend_->find_window_by_title_prefix("entropia"), std::nullopt) << "letter case is exact";
    // The window manager may still be working through the focus changes of the windows it just
    // mapped, and passes through "no active window" on the way: wait for the settled answer.
    EXPECT_TRUE(session_->wait_for([&] {
        return backend_->get_foreground_window_title() == "Entropia Universe Client copy";
    })) << "foreground: '"
        << backend_->get_foreground_window_title() << "'";
    EXPECT_TRUE(backend_->supports_focus_detection());

    ASSERT_TRUE(activate(lower));
    EXPECT_TRUE(session_->wait_for([&] { return backend_->get_foreground_window_id() == lower; }));
    // The return value tells whether a window with that title was found. The focus itself moves
    // later, when the window manager has acted, so it is waited for separately.
    EXPECT_TRUE(backend_->release_focus_to("Some Editor"));
    EXPECT_TRUE(session_->wait_for([&] { return backend_->get_foreground_window_title() == "Some Editor"; }));
    EXPECT_FALSE(backend_->release_focus_to("No such window"));
}

TEST_F(X11BackendTest, TitlesFallBackToTheIcccmNameAndDecodeBadBytes) {
    Window w = window("placeholder", 0, 0, 300, 200);
    // Without the EWMH name, just the older WM_NAME is left to read. Its STRING type means
    // Latin-1, so the byte E9 has to come out as the two UTF-8 bytes C3 A9.
    XDeleteProperty(x(), w, XInternAtom(x(), "_NET_WM_NAME", False));
    const unsigned char latin1[] = {'C', 'a', 'f', 0xE9};
    XChangeProperty(x(), w, XA_WM_NAME, XA_STRING, 8, PropModeReplace, latin1, 4);
    XSync(x(), False);
    EXPECT_EQ(backend_->window_title(w), "Caf\xC3\xA9");

    // The byte FF cannot occur in UTF-8 and must turn into the replacement character, EF BF BD,
    // with the letters around it kept. The WM_NAME set above is still there, so this also shows
    // that _NET_WM_NAME takes precedence.
    const unsigned char broken[] = {'A', 0xFF, 'B'};
    XChangeProperty(x(), w, XInternAtom(x(), "_NET_WM_NAME", False), XInternAtom(x(), "UTF8_STRING", False), 8,
                    PropModeReplace, broken, 3);
    XSync(x(), False);
    // The expected text is split into two literals because a hex escape takes in every hex digit
    // that follows: written together, the B would become part of the escape BD.
    EXPECT_EQ(backend_->window_title(w),
              "A\xEF\xBF\xBD"
              "B");
}

TEST_F(X11BackendTest, GeometryVisibilityPidAndVanishedWindows) {
    Window w = window("Geometry probe", 120, 80, 320, 240, 4242);
    auto geometry = backend_->get_window_geometry(w);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 320);
    EXPECT_EQ(geometry->height, 240);
    EXPECT_EQ(geometry->x, 120);
    EXPECT_EQ(geometry->y, 80);
    EXPECT_TRUE(backend_->is_window_visible(w));
    EXPECT_EQ(backend_->get_window_pid(w), 4242);
    EXPECT_FALSE(backend_->is_window_minimized(w));

    XIconifyWindow(x(), w, DefaultScreen(x()));
    // Iconifying is a request to the window manager, so the state changes some time after the call
    // returns.
    ASSERT_TRUE(session_->wait_for([&] { return backend_->is_window_minimized(w); }));

    XDestroyWindow(x(), w);
    // The window is already destroyed, and TearDown would otherwise send a second destroy request
    // for an id that no longer exists.
    windows_.pop_back();
    XSync(x(), False);
    // A window can vanish between being found and being queried. Each query must then give its
    // empty answer, such as nullopt, 0, false or an empty title, rather than fail.
    EXPECT_EQ(backend_->get_window_geometry(w), std::nullopt);
    EXPECT_FALSE(backend_->is_window_visible(w));
    EXPECT_EQ(backend_->get_window_pid(w), 0);
    EXPECT_EQ(backend_->window_title(w), "");
    EXPECT_FALSE(backend_->is_window_occluded(w, {}));
    EXPECT_FALSE(backend_->is_window_visible(0));
}

TEST_F(X11BackendTest, OcclusionFollowsTheSizeOverlapAndOwnerRules) {
    Window game = window("Entropia Universe Client", 300, 300, 600, 400);
    ASSERT_TRUE(activate(game));
    // The positions in the table count on this exact rectangle, 300 to 900 across and 300 to 700
    // down, so a window manager that shifted the game would spoil the cases.
    ASSERT_EQ(backend_->get_window_geometry(game), (WindowGeometry{300, 300, 600, 400}));
    EXPECT_FALSE(backend_->is_window_occluded(game, {})) << "nothing above the game";

    struct Case {
        const char* what;
        int x, y;
        unsigned w, h;
        long pid;
        bool occludes;
    };
    // The first cover spans 150 to 350 on both axes and shares 50 with the game, which is enough.
    // Starting at 149 it ends at 349 and shares 49. The 199 rows lie fully inside the game, so
    // size alone rules them out; the window at 920 begins beyond the game's right edge at 900.
    const Case cases[] = {
        {"200 by 200 of another program overlapping by 50 by 50", 150, 150, 200, 200, X11_OTHER_PID, true},
        {"overlap of 49 across", 149, 150, 200, 200, X11_OTHER_PID, false},
        {"overlap of 49 down", 150, 149, 200, 200, X11_OTHER_PID, false},
        {"199 wide", 300, 300, 199, 400, X11_OTHER_PID, false},
        {"199 high", 300, 300, 400, 199, X11_OTHER_PID, false},
        {"a window of this process", 300, 300, 600, 400, getpid(), false},
        {"large window beside the game", 920, 300, 300, 300, X11_OTHER_PID, false},
    };
    Atom stacking = XInternAtom(x(), "_NET_CLIENT_LIST_STACKING", False);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Window cover = window("Cover", c.x, c.y, c.w, c.h, c.pid);
        // Activation raises the cover above the game; without that, a false result could simply
        // mean that it lay below.
        ASSERT_TRUE(activate(cover));
        EXPECT_EQ(backend_->is_window_occluded(game, {}), c.occludes);
        EXPECT_FALSE(backend_->is_window_occluded(game, {cover})) << "ignored windows never count";
        XDestroyWindow(x(), cover);
        windows_.pop_back();
        // The next case may start only when this cover has left the stacking list, or the old
        // cover could still count against the game.
        ASSERT_TRUE(session_->wait_for([&] { return !session_->in_list(stacking, cover); }));
    }
}

TEST_F(X11BackendTest, MinimisedAndLowerWindowsNeverOcclude) {
    Window big = window("Editor", 0, 0, 1000, 800);
    Window game = window("Entropia Universe Client", 100, 100, 600, 400);
    ASSERT_TRUE(activate(game));
    EXPECT_FALSE(backend_->is_window_occluded(game, {})) << "the editor lies below the game";

    ASSERT_TRUE(activate(big));
    // This proves that the editor does cover the game while it is on top, so the false result at
    // the end can come from nothing but the minimising.
    ASSERT_TRUE(backend_->is_window_occluded(game, {}));
    XIconifyWindow(x(), big, DefaultScreen(x()));
    ASSERT_TRUE(session_->wait_for([&] { return backend_->is_window_minimized(big); }));
    EXPECT_FALSE(backend_->is_window_occluded(game, {}));
}

TEST_F(X11BackendTest, ClickThroughEmptiesTheInputShape) {
    Window w = window("Overlay", 0, 0, 300, 200, getpid());
    ASSERT_TRUE(backend_->set_click_through(w));
    // Starting at -1 tells a count that was never filled in from the 0 the test wants. With no
    // rectangle in its input shape, a window takes no pointer input, and clicks go to whatever
    // lies beneath.
    int count = -1, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(x(), w, ShapeInput, &count, &ordering);
    if (rects) XFree(rects);
    EXPECT_EQ(count, 0);
}

TEST_F(X11BackendTest, GrabbedControlKeysReachTheHookWithLocksOn) {
    Window game = window("Entropia Universe Client", 100, 100, 600, 400);
    ASSERT_TRUE(activate(game));
    auto recorder = std::make_shared<KeyRecorder>();
    X11Backend* backend = backend_.get();
    KeyHook hook = make_key_hook([recorder, backend](const KeyHookEvent& event) {
        // The modifiers are read inside the callback, while the event is being handled; by the
        // time the test thread wakes, control may be up again. Both vectors grow under one lock,
        // so the same index in each belongs to the same event.
        HeldModifiers held = backend->get_held_modifiers();
        std::lock_guard lock(recorder->mutex);
        recorder->events.push_back(event);
        recorder->modifiers.push_back(held);
        recorder->changed.notify_all();
        // False swallows the key, which keeps the grab until the key comes up. That is why the
        // hook gets the key-up too, and why each step below counts two events.
        return false;
    });
    backend_->set_hook_keys({"ctrl+f"});
    ASSERT_TRUE(backend_->register_hotkey_hook(hook));

    struct Step {
        const char* what;
        std::vector<std::string> toggle;  // lock keys pressed before ctrl+f
    };
    // X treats Caps Lock and Num Lock as modifier bits, and a key grab matches its modifiers
    // exactly. A grab for control with F alone would miss the key while a lock is on, so each
    // combination of the two locks is tried.
    const Step steps[] = {{"no locks", {}},
                          {"Caps Lock on", {"Caps_Lock"}},
                          {"Num Lock on", {"Num_Lock"}},
                          {"both on", {"Caps_Lock", "Num_Lock"}}};
    std::size_t expected = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        for (const auto& key : step.toggle) ASSERT_EQ(session_->xdotool({"key", key}), 0);
        ASSERT_EQ(session_->xdotool({"key", "ctrl+f"}), 0);
        // Each step adds one down and one up: the first step reads events 0 and 1, the fourth
        // reads 6 and 7.
        expected += 2;
        ASSERT_TRUE(recorder->wait_for(expected));
        std::lock_guard lock(recorder->mutex);
        const auto& down = recorder->events[expected - 2];
        const auto& up = recorder->events[expected - 1];
        EXPECT_EQ(down.name, "f");
        EXPECT_EQ(down.event_type, "down");
        EXPECT_EQ(up.name, "f");
        EXPECT_EQ(up.event_type, "up");
        EXPECT_EQ(down.scan_code, up.scan_code);
        EXPECT_TRUE(recorder->modifiers[expected - 2].ctrl) << "the held modifiers are those of the event";
        EXPECT_FALSE(recorder->modifiers[expected - 2].shift);
        // Pressing the lock keys again turns them off, so the next step and the later tests on
        // this server start without locks.
        for (const auto& key : step.toggle) ASSERT_EQ(session_->xdotool({"key", key}), 0);
    }
    EXPECT_TRUE(backend_->unregister_hotkey_hook(hook));
}

TEST_F(X11BackendTest, ExactlyTheHooksKeysReachItAndFollowEachChange) {
    Window game = window("Entropia Universe Client", 100, 100, 600, 400);
    ASSERT_TRUE(activate(game));
    auto recorder = std::make_shared<KeyRecorder>();
    KeyHook hook = make_key_hook([recorder](const KeyHookEvent& event) {
        std::lock_guard lock(recorder->mutex);
        // Only key-downs are recorded, so each press counts once. The notification is sent for
        // other events too, which does no harm because the waiter checks the count.
        if (event.event_type == "down") recorder->events.push_back(event);
        recorder->changed.notify_all();
        return true;
    });
    auto names = [&] {
        std::lock_guard lock(recorder->mutex);
        std::vector<std::string> out;
        for (const auto& e : recorder->events) out.push_back(e.name);
        return out;
    };
    // The unknown key name and the empty one must be passed over without costing the valid keys
    // their grabs.
    backend_->set_hook_keys({"f3", "ctrl+f", "nosuchkey", ""});
    ASSERT_TRUE(backend_->register_hotkey_hook(hook));
    // Control with G goes first. Once F3 has been recorded, a wrongly grabbed G would already
    // stand before it in the list.
    for (const char* key : {"ctrl+g", "F3"}) ASSERT_EQ(session_->xdotool({"key", key}), 0);
    ASSERT_TRUE(recorder->wait_for(1));
    EXPECT_EQ(names(), std::vector<std::string>{"f3"}) << "control with G is no key of the hook";

    // Replaced while the hook is installed: F3 and control with F are let go, shift+F9 and
    // control with G taken.
    backend_->set_hook_keys({"shift+f9", "ctrl+g"});
    for (const char* key : {"F3", "ctrl+f", "F9", "shift+F9", "ctrl+g"}) ASSERT_EQ(session_->xdotool({"key", key}), 0);
    // The count includes the F3 from before the change. Control with G is sent last and belongs to
    // the new keys, so a wrong delivery of F3, control with F or plain F9 would show up ahead of
    // it.
    ASSERT_TRUE(recorder->wait_for(3));
    // Event names carry no modifiers: shift+F9 is recorded as "f9". It appears once, so F9 without
    // shift was not taken.
    EXPECT_EQ(names(), (std::vector<std::string>{"f3", "f9", "g"}));
    EXPECT_TRUE(backend_->unregister_hotkey_hook(hook));
}

TEST_F(X11BackendTest, TheHooksAnswerPassesAGrabbedKeyToTheFocusedWindowOrSwallowsIt) {
    Window game = window("Entropia Universe Client", 100, 100, 600, 400);
    ASSERT_TRUE(activate(game));
    // The listener must be selecting events on the game before the first key is sent, or the list
    // of keys that reached the window would have gaps.
    KeyListener listener(session_->name(), game);
    ASSERT_TRUE(listener.ok());
    auto recorder = std::make_shared<KeyRecorder>();
    KeyHook hook = make_key_hook([recorder](const KeyHookEvent& event) {
        std::lock_guard lock(recorder->mutex);
        recorder->events.push_back(event);
        recorder->changed.notify_all();
        return event.name != "f";  // control with F is swallowed, F3 and control with E go on
    });
    backend_->set_hook_keys({"f3", "ctrl+f", "ctrl+e"});
    ASSERT_TRUE(backend_->register_hotkey_hook(hook));

    // "x" is grabbed by nobody: once the game has its key-up, every key before it has been decided.
    for (const char* key : {"F3", "ctrl+f", "ctrl+e", "x"}) ASSERT_EQ(session_->xdotool({"key", key}), 0);
    ASSERT_TRUE(listener.wait_for_release("x"));
    // The control key itself is not among the hook's keys and reaches the game with each
    // combination, so it is left out of the comparison.
    std::vector<std::string> reached;
    for (const auto& key : listener.presses)
        if (key != "Control_L") reached.push_back(key);
    EXPECT_EQ(reached, (std::vector<std::string>{"F3", "e", "x"}));

    // A swallowed key keeps the grab until it comes up; a replayed one's key-up goes to the game.
    ASSERT_TRUE(recorder->wait_for(4));
    std::lock_guard lock(recorder->mutex);
    std::vector<std::string> seen;
    for (const auto& e : recorder->events) seen.push_back(e.name + " " + e.event_type);
    EXPECT_EQ(seen, (std::vector<std::string>{"f3 down", "f down", "f up", "e down"}));
}

TEST_F(X11BackendTest, RegisteringAgainKeepsExactlyOneHookThread) {
    KeyHook hook = make_key_hook([](const KeyHookEvent&) { return true; });
    ASSERT_TRUE(backend_->register_hotkey_hook(hook));
    // The count is read without waiting, so registering must not return before the thread runs
    // under its name, and unregistering must not return before it has ended.
    EXPECT_EQ(threads_named("x11-hotkey"), 1);
    // A second registration has to replace the running thread, not add another.
    ASSERT_TRUE(backend_->register_hotkey_hook(hook));
    EXPECT_EQ(threads_named("x11-hotkey"), 1);
    // Unregistering works without naming the hook as well as with it; both forms must leave no
    // thread behind, and the hook can be registered again afterwards.
    ASSERT_TRUE(backend_->unregister_hotkey_hook());
    EXPECT_EQ(threads_named("x11-hotkey"), 0);
    ASSERT_TRUE(backend_->register_hotkey_hook(hook));
    EXPECT_EQ(threads_named("x11-hotkey"), 1);
    ASSERT_TRUE(backend_->unregister_hotkey_hook(hook));
    EXPECT_EQ(threads_named("x11-hotkey"), 0);
}

TEST_F(X11BackendTest, HotkeyFacilityFiresRegisteredCombinationsOnly) {
    X11HotkeyFacility facility;
    FiredHotkeys fired;
    auto record = [&](std::string name) { return fired.record(std::move(name)); };
    facility.add_hotkey("f12", record("screenshot"));
    facility.add_hotkey("ctrl+shift+r", record("toggle_recording"));
    // An unknown modifier and an unknown key are both reported by an exception when the hotkey is
    // added, not by a hotkey that silently never fires.
    EXPECT_THROW(facility.add_hotkey("hyper+q", record("x")), HotkeyError);
    EXPECT_THROW(facility.add_hotkey("ctrl+nosuchkey", record("x")), HotkeyError);
    {
        // The X server lets one client at a time hold a grab on a key with given modifiers, so a
        // second facility is refused. It ends with this block, and the first one must keep its
        // grab.
        X11HotkeyFacility other;
        EXPECT_THROW(other.add_hotkey("f12", record("x")), HotkeyError) << "one grab per combination";
    }

    // Caps Lock stays on for all three combinations, so the facility's grabs have to work with a
    // lock active. The second press further down turns it off again for later tests.
    ASSERT_EQ(session_->xdotool({"key", "Caps_Lock"}), 0);
    ASSERT_EQ(session_->xdotool({"key", "ctrl+r"}), 0);  // not registered: shift missing
    ASSERT_EQ(session_->xdotool({"key", "ctrl+shift+r"}), 0);
    ASSERT_EQ(session_->xdotool({"key", "F12"}), 0);
    ASSERT_EQ(session_->xdotool({"key", "Caps_Lock"}), 0);
    // The names come in the order the keys were pressed. Had control with R fired without shift,
    // its name would stand first and the comparison would fail.
    EXPECT_EQ(fired.wait_for(2), (std::vector<std::string>{"toggle_recording", "screenshot"}));

    facility.remove_hotkey("f12");
    X11HotkeyFacility other;
    // The same combination that was refused above is accepted now, so removing a hotkey must give
    // up its grab at once and not when the facility ends.
    EXPECT_NO_THROW(other.add_hotkey("f12", record("again"))) << "the grab was released";
}

TEST_F(X11BackendTest, HotkeyFacilityTakesTheRecordersKeyNames) {
    X11HotkeyFacility facility;
    FiredHotkeys fired;
    auto record = [&](std::string name) { return fired.record(std::move(name)); };
    // The texts the hotkey field writes for Ctrl+Shift with the plus key and for Page Up.
    facility.add_hotkey("ctrl+shift++", record("plus"));
    facility.add_hotkey("alt+pgup", record("page up"));
    facility.add_hotkey("shift+!", record("exclamation mark"));  // Shift+1 on a US layout
    // A plus sign is both separator and key. In "ctrl+shift++" the last one is the key, while
    // "ctrl+" ends after a separator with no key to grab and is refused.
    EXPECT_THROW(facility.add_hotkey("ctrl+", record("x")), HotkeyError);

    ASSERT_EQ(session_->xdotool({"key", "alt+Prior"}), 0);
    ASSERT_EQ(session_->xdotool({"key", "ctrl+shift+plus"}), 0);
    // The hotkey was given as the character "!", but what is pressed is the 1 key with shift. The
    // facility has to find the key that produces the character.
    ASSERT_EQ(session_->xdotool({"key", "shift+1"}), 0);
    EXPECT_EQ(fired.wait_for(3), (std::vector<std::string>{"page up", "plus", "exclamation mark"}));
}

// A key of a German keyboard on a spare key code of the test display, as long as it lives.
class GermanLetterKey {
public:
    explicit GermanLetterKey(Display* display) : display_(display) {
        int first = 0, last = 0;
        XDisplayKeycodes(display_, &first, &last);
        int per_code = 0;
        KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(first), last - first + 1, &per_code);
        // Searches from the highest key code down for one with no symbols at all, so no key in use
        // is overwritten. The mapping is a flat array with per_code entries for each code,
        // beginning at first, which gives the index (code - first) * per_code + i.
        for (int code = last; code >= first && code_ == 0; --code) {
            bool empty = true;
            for (int i = 0; i < per_code; ++i) empty = empty && map[(code - first) * per_code + i] == NoSymbol;
            if (empty) code_ = code;
        }
        XFree(map);
        // Keysyms for Latin-1 characters equal their character codes. The first entry is the plain
        // key, the second the one with shift.
        KeySym letters[2] = {0xE4, 0xC4};  // adiaeresis, Adiaeresis
        if (code_ != 0) XChangeKeyboardMapping(display_, code_, 2, letters, 1);
        // The new mapping must be in place on the server before anything looks up or grabs the
        // letter.
        XSync(display_, False);
    }
    ~GermanLetterKey() {
        // Empties the key code again, so the shared display is left as it was found and the code
        // is free for another use.
        KeySym none[2] = {NoSymbol, NoSymbol};
        if (code_ != 0) XChangeKeyboardMapping(display_, code_, 2, none, 1);
        XSync(display_, False);
    }
    bool ok() const { return code_ != 0; }

private:
    Display* display_;
    // 0 means that no spare code was found; X key codes start at 8, so it cannot clash with a real
    // one.
    int code_ = 0;
};

// The hotkey field writes "ctrl+ä" for Ctrl+Ä: the grabs find the key, and the hook names it so.
TEST_F(X11BackendTest, LettersOutsideAsciiAreGrabbedAndNamedAsTheRecorderWritesThem) {
    // Created before the facility, because the letter can be looked up only once a key produces
    // it. Being declared first, it is also destroyed last, after the facility and the hotkeys on
    // that key are gone.
    GermanLetterKey key(x());
    ASSERT_TRUE(key.ok()) << "no spare key code on the test display";
    X11HotkeyFacility facility;
    FiredHotkeys fired;
    // The two bytes are the letter in UTF-8, while its keysym is E4, so the text has to be decoded
    // before the key is looked up.
    facility.add_hotkey("ctrl+\xc3\xa4", fired.record("umlaut"));
    ASSERT_EQ(session_->xdotool({"key", "ctrl+adiaeresis"}), 0);
    EXPECT_EQ(fired.wait_for(1), std::vector<std::string>{"umlaut"});

    Window game = window("Entropia Universe Client", 100, 100, 600, 400);
    ASSERT_TRUE(activate(game));
    auto recorder = std::make_shared<KeyRecorder>();
    KeyHook hook = make_key_hook([recorder](const KeyHookEvent& event) {
        std::lock_guard lock(recorder->mutex);
        if (event.event_type == "down") recorder->events.push_back(event);
        recorder->changed.notify_all();
        return true;
    });
    // The hook takes the letter without control, so its grab does not collide with the one the
    // facility still holds for control with the same key.
    backend_->set_hook_keys({"\xc3\xa4"});
    ASSERT_TRUE(backend_->register_hotkey_hook(hook));
    ASSERT_EQ(session_->xdotool({"key", "adiaeresis"}), 0);
    ASSERT_TRUE(recorder->wait_for(1));
    {
        std::lock_guard lock(recorder->mutex);
        // The event must carry the UTF-8 letter and not the X keysym name "adiaeresis"; otherwise
        // it would not match the text given to set_hook_keys.
        EXPECT_EQ(recorder->events.front().name, "\xc3\xa4");
    }
    EXPECT_TRUE(backend_->unregister_hotkey_hook(hook));
}

}  // namespace
}  // namespace quillane
