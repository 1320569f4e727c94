// Which display server the environment names, and the backend chosen for it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "platform/fallback_backend.h"
#include "platform/platform.h"
#include "support/environment.h"
#include "support/log_capture.h"

namespace quillane {
namespace {

// Checks how a display server is picked from environment variables and which backend then comes
// back. Detection takes its variables through a lookup function, so its cases run on a made-up map
// and leave the real environment alone; the failing X11 case has to change the real DISPLAY and
// restore it. The lookup made here holds its own copy of the map, so it outlives the argument, and
// it keeps a missing name (nullopt) apart from one that is present but empty.
EnvLookup env_of(std::map<std::string, std::string> values) {
    return [values](std::string_view name) -> std::optional<std::string> {
        auto it = values.find(std::string(name));
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(DisplayServer, FollowsTheSessionTypeThenTheDisplayVariables) {
    struct Case {
        std::map<std::string, std::string> env;
        const char* expected;
    };
    // A session type of x11 or wayland decides in any letter case, even against the display
    // variables. Another value such as tty is passed over; then WAYLAND_DISPLAY goes before
    // DISPLAY, and an empty variable counts as not set.
    const Case cases[] = {
        {{{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-0"}}, "x11"},
        {{{"XDG_SESSION_TYPE", "X11"}}, "x11"},
        {{{"XDG_SESSION_TYPE", "Wayland"}, {"DISPLAY", ":0"}}, "wayland"},
        {{{"XDG_SESSION_TYPE", "tty"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, "wayland"},
        {{{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":1"}}, "x11"},
        {{{"DISPLAY", ""}}, "unknown"},
        {{}, "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(detect_display_server(env_of(c.env)), c.expected);
    }
}

TEST(BackendChoice, AnX11DisplayThatCannotOpenFallsBack) {
    const char* old = std::getenv("DISPLAY");
    // Copied before the variable is changed, because the pointer from getenv may no longer hold
    // the old text afterwards. Below, the pointer serves only to tell set from unset.
    std::string saved = old ? old : "";
    quillane::testing::set_env("DISPLAY", ":4095");  // no server there
    testing::LogCapture logs;
    auto chosen = create_backend("x11");
    if (old) {
        quillane::testing::set_env("DISPLAY", saved.c_str());
    } else {
        quillane::testing::set_env("DISPLAY", std::nullopt);
    }
    EXPECT_NE(dynamic_cast<FallbackBackend*>(chosen.get()), nullptr);
    EXPECT_TRUE(logs.contains("X11 backend failed to initialise: "));
    EXPECT_TRUE(logs.contains(" — using fallback"));
}

TEST(BackendChoice, UnknownDesktopGetsTheFallbackWhoseEveryOperationIsANo) {
    auto chosen = create_backend("unknown");
    // Stops the test here if the backend is null or of another type, since the next line
    // dereferences it.
    ASSERT_NE(dynamic_cast<FallbackBackend*>(chosen.get()), nullptr);
    PlatformBackend& b = *chosen;
    KeyHook hook = make_key_hook([](const KeyHookEvent&) { return true; });
    EXPECT_FALSE(b.supports_focus_detection());
    EXPECT_FALSE(b.supports_global_hotkeys());
    EXPECT_EQ(b.get_foreground_window_title(), "");
    EXPECT_EQ(b.get_foreground_window_id(), 0u);
    EXPECT_EQ(b.find_window_by_title_prefix("Entropia Universe Client"), std::nullopt);
    EXPECT_FALSE(b.is_window_visible(1));
    EXPECT_FALSE(b.is_window_minimized(1));
    EXPECT_EQ(b.get_window_geometry(1), std::nullopt);
    EXPECT_EQ(b.get_window_pid(1), 0);
    EXPECT_FALSE(b.is_window_occluded(1, {2}));
    EXPECT_FALSE(b.set_click_through(1));
    // Calls like this one return nothing to compare; the test only requires that they can be made
    // on the fallback and that it carries on.
    b.cloak_window(1);
    b.uncloak_window(1);
    EXPECT_FALSE(b.bring_to_foreground(1));
    EXPECT_FALSE(b.release_focus_to("x"));
    EXPECT_FALSE(b.enable_shadow(1));
    b.preinit_hotkeys();
    // The fallback refuses the hook, and so removing it has nothing to undo: both the call that
    // names the hook and the one without an argument answer false.
    EXPECT_FALSE(b.register_hotkey_hook(hook));
    EXPECT_FALSE(b.unregister_hotkey_hook(hook));
    EXPECT_FALSE(b.unregister_hotkey_hook());
    b.set_app_id("Quillane.Client.1");
    b.flash_taskbar(1);
    EXPECT_EQ(b.get_current_planet(), std::nullopt);
    EXPECT_EQ(b.get_held_modifiers(), HeldModifiers{});
}

TEST(HeldModifiers, AnswersByName) {
    // The three flags stand for ctrl, shift and alt in that order, so only shift is up here.
    HeldModifiers held{true, false, true};
    EXPECT_TRUE(held.holds("ctrl"));
    EXPECT_FALSE(held.holds("shift"));
    EXPECT_TRUE(held.holds("alt"));
    EXPECT_FALSE(held.holds("super")) << "only ctrl, shift and alt are ever held";
}

}  // namespace
}  // namespace quillane
