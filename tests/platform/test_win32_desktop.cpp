// The Win32 backend, the GDI copies and the global keys against a real window of another process:
// the stand-in game window (tests/support/windows), on Windows or under Wine with an X display;
// and the Run value of the start with Windows. Each case opens stand-ins of titles of its own, so a
// case never finds another's window.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/autostart.h"
#include "platform/hotkey_facility.h"
#include "platform/win32_backend.h"
#include "platform/win32_gdi_copy.h"
#include "support/temp_dir.h"
#include "support/windows/standin_picture.h"
#include "support/windows/standin_window.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;
using testing::OwnWindow;
using testing::StandInOptions;
using testing::StandInWindow;

std::string case_title(const std::string& tag) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("Entropia Universe Client (64 bit) [") + info->name() + " " + tag + "]";
}

StandInOptions standin_at(const std::string& title, int x, int y, int width, int height) {
    StandInOptions options;
    options.title = title;
    options.x = x;
    options.y = y;
    options.width = width;
    options.height = height;
    return options;
}

// Polls until the condition holds: the window manager of Wine answers moves and focus changes
// after the X server has seen them.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The pixels of a copy that differ from the stand-in's picture of that size (at most a few named).
std::string picture_differences(const win32::GdiPixels& copy) {
    std::string out;
    int wrong = 0;
    for (int y = 0; y < copy.height; ++y) {
        for (int x = 0; x < copy.width; ++x) {
            const std::uint8_t* p = copy.bgra.data() + (static_cast<std::size_t>(y) * copy.width + x) * 4;
            const testing::StandInColour want = testing::standin_pixel(x, y, copy.width, copy.height);
            if (p[0] == want.blue && p[1] == want.green && p[2] == want.red) continue;
            if (++wrong <= 3)
                out += "(" + std::to_string(x) + "," + std::to_string(y) + ") is " + std::to_string(p[2]) + "/" +
                       std::to_string(p[1]) + "/" + std::to_string(p[0]) + " not " + std::to_string(want.red) + "/" +
                       std::to_string(want.green) + "/" + std::to_string(want.blue) + "; ";
        }
    }
    if (wrong > 3) out += std::to_string(wrong) + " pixels wrong";
    return out;
}

TEST(Win32Desktop, TheBackendFindsTheStandInByItsTitleAndFollowsItsMovesStateAndFocus) {
    const std::string title = case_title("game");
    StandInWindow game(standin_at(title, 60, 40, 640, 480));
    ASSERT_TRUE(game.ok()) << game.why();
    Win32Backend backend;

    // Found by its title's beginning, with its own process; a prefix no window has finds nothing.
    ASSERT_EQ(backend.find_window_by_title_prefix(title.substr(0, title.size() - 1)), game.window());
    EXPECT_EQ(backend.get_window_pid(game.window()), game.pid());
    EXPECT_EQ(backend.find_window_by_title_prefix(title + " and more"), std::nullopt);

    // Its outer rectangle follows a move and a resize.
    ASSERT_TRUE(game.command("move 150 120 700 500"));
    EXPECT_TRUE(eventually([&] {
        return backend.get_window_geometry(game.window()) == WindowGeometry{150, 120, 700, 500};
    })) << "at "
        << backend.get_window_geometry(game.window()).value_or(WindowGeometry{}).x;

    // Minimised and restored, hidden (no longer found) and shown; a renamed window is found by
    // its new title only.
    ASSERT_TRUE(game.command("minimize"));
    EXPECT_TRUE(eventually([&] { return backend.is_window_minimized(game.window()); }));
    ASSERT_TRUE(game.command("restore"));
    EXPECT_TRUE(eventually([&] { return !backend.is_window_minimized(game.window()); }));
    ASSERT_TRUE(game.command("hide"));
    EXPECT_FALSE(backend.is_window_visible(game.window()));
    EXPECT_EQ(backend.find_window_by_title_prefix(title), std::nullopt);
    ASSERT_TRUE(game.command("show"));
    EXPECT_TRUE(backend.is_window_visible(game.window()));
    ASSERT_TRUE(game.command("title " + title + " renamed"));
    EXPECT_EQ(backend.find_window_by_title_prefix(title + " renamed"), game.window());

    // Focus: the stand-in brought to the front is the foreground window and says it has the
    // focus; another window in front takes the focus from it, and the backend gives it back.
    ASSERT_TRUE(game.command("front"));
    EXPECT_TRUE(eventually([&] { return backend.get_foreground_window_id() == game.window(); }));
    EXPECT_EQ(backend.get_foreground_window_title(), title + " renamed");
    StandInWindow other(standin_at(case_title("other"), 300, 300, 400, 300));
    ASSERT_TRUE(other.ok()) << other.why();
    ASSERT_TRUE(other.command("front"));
    EXPECT_TRUE(eventually([&] { return backend.get_foreground_window_id() == other.window(); }));
    EXPECT_TRUE(game.wait_for("focus 0"));
    EXPECT_TRUE(backend.release_focus_to(title));
    EXPECT_TRUE(eventually([&] { return backend.get_foreground_window_id() == game.window(); }));
    EXPECT_TRUE(game.wait_for("focus 1"));
}

TEST(Win32Desktop, AnotherProgramsWindowInFrontCoversTheGameAndTheProgramsOwnWindowsNever) {
    const std::string title = case_title("game");
    StandInWindow game(standin_at(title, 100, 100, 800, 600));
    ASSERT_TRUE(game.ok()) << game.why();
    ASSERT_TRUE(game.command("front"));
    Win32Backend backend;
    EXPECT_TRUE(eventually([&] { return !backend.is_window_occluded(game.window(), {}); }));

    struct Case {
        const char* what;
        StandInOptions options;
        bool own;  // a window of this process, as the program's overlays are
        bool covers;
    };
    const std::vector<Case> cases = {
        {"another program's window over its middle", standin_at(case_title("cover"), 300, 250, 400, 300), false, true},
        {"another program's window beside it", standin_at(case_title("beside"), 1000, 100, 400, 300), false, false},
        {"another program's tool window",
         [&] {
             auto options = standin_at(case_title("tool"), 300, 250, 400, 300);
             options.tool_window = true;
             return options;
         }(),
         false, false},
        {"a window of this process", standin_at(case_title("own"), 300, 250, 400, 300), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.own) {
            OwnWindow overlay(c.options);
            ASSERT_NE(overlay.window(), 0u);
            EXPECT_TRUE(eventually([&] { return backend.is_window_occluded(game.window(), {}) == c.covers; }));
            continue;
        }
        StandInWindow cover(c.options);
        ASSERT_TRUE(cover.ok()) << cover.why();
        ASSERT_TRUE(cover.command("front"));
        EXPECT_TRUE(eventually([&] { return backend.is_window_occluded(game.window(), {}) == c.covers; }));
        // A window the caller names never counts.
        EXPECT_FALSE(backend.is_window_occluded(game.window(), {cover.window()}));
    }
    // With the others gone the game is uncovered again, and a minimised cover counts for nothing.
    EXPECT_TRUE(eventually([&] { return !backend.is_window_occluded(game.window(), {}); }));
    StandInWindow cover(standin_at(case_title("minimised"), 300, 250, 400, 300));
    ASSERT_TRUE(cover.ok()) << cover.why();
    ASSERT_TRUE(cover.command("front"));
    EXPECT_TRUE(eventually([&] { return backend.is_window_occluded(game.window(), {}); }));
    ASSERT_TRUE(cover.command("minimize"));
    EXPECT_TRUE(eventually([&] { return !backend.is_window_occluded(game.window(), {}); }));
}

// BitBlt from the window's device context and PrintWindow, of a window that declares itself
// per-monitor DPI aware and of one that does not, framed and frameless: each copy is the client
// area's picture exactly, at its size. The PrintWindow cases copy a window of this process: Wine's
// PrintWindow of another process's window returns black (the next case).
TEST(Win32Desktop, BitBltAndPrintWindowCopiesAreTheWindowsPictureAtItsClientSize) {
    struct Case {
        const char* what;
        bool dpi_aware;
        bool popup;
        bool print_window;
    };
    const Case cases[] = {
        {"BitBlt of a framed window", false, false, false},
        {"BitBlt of a DPI-aware window", true, false, false},
        {"BitBlt of a DPI-aware frameless window", true, true, false},
        {"PrintWindow of a framed window", false, false, true},
        {"PrintWindow of a frameless window", false, true, true},
    };
    Win32Backend backend;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto options = standin_at(case_title(c.what), 80, 60, 500, 360);
        options.dpi_aware = c.dpi_aware;
        options.popup = c.popup;
        std::optional<StandInWindow> game;
        std::optional<OwnWindow> own;
        WindowId window = 0;
        if (c.print_window) {
            own.emplace(options);
            window = own->window();
        } else {
            game.emplace(options);
            ASSERT_TRUE(game->ok()) << game->why();
            EXPECT_EQ(game->dpi(), 96);  // Wine offers one DPI, the prefix's, to every window
            ASSERT_TRUE(game->command("front"));
            ASSERT_TRUE(eventually([&] { return backend.get_foreground_window_id() == game->window(); }));
            window = game->window();
        }
        ASSERT_NE(window, 0u);
        std::optional<win32::GdiPixels> copy;
        // The first paint reaches the screen a moment after the window is shown.
        const bool same = eventually([&] {
            copy = win32::copy_client_area(window, c.print_window);
            return copy && picture_differences(*copy).empty();
        });
        ASSERT_TRUE(copy);
        EXPECT_TRUE(same) << picture_differences(*copy);
        if (c.popup) {
            EXPECT_EQ(copy->width, 500);
            EXPECT_EQ(copy->height, 360);
        } else {
            EXPECT_LT(copy->width, 500);  // the frame is not part of the client area
            EXPECT_LT(copy->height, 360);
        }
    }
}

// The game is another process: PrintWindow must copy its window too (on Windows it does; Wine
// hands back a black picture, so the test run skips this case under Wine).
TEST(Win32Desktop, PrintWindowCopiesAnotherProgramsWindow) {
    StandInWindow game(standin_at(case_title("game"), 80, 60, 500, 360));
    ASSERT_TRUE(game.ok()) << game.why();
    ASSERT_TRUE(game.command("front"));
    std::optional<win32::GdiPixels> copy;
    const bool same = eventually([&] {
        copy = win32::copy_client_area(game.window(), true);
        return copy && picture_differences(*copy).empty();
    });
    ASSERT_TRUE(copy);
    EXPECT_TRUE(same) << picture_differences(*copy);
}

// A copy of the desktop where a frameless stand-in lies is its picture; a minimised window has no
// client area to copy.
TEST(Win32Desktop, TheDesktopCopyOverTheStandInIsItsPictureAndAMinimisedWindowGivesNone) {
    auto options = standin_at(case_title("game"), 200, 150, 320, 240);
    options.popup = true;
    StandInWindow game(options);
    ASSERT_TRUE(game.ok()) << game.why();
    ASSERT_TRUE(game.command("front"));
    std::optional<win32::GdiPixels> copy;
    const bool same = eventually([&] {
        copy = win32::copy_screen(WindowGeometry{200, 150, 320, 240});
        return copy && picture_differences(*copy).empty();
    });
    ASSERT_TRUE(copy);
    EXPECT_TRUE(same) << picture_differences(*copy);
    EXPECT_EQ(win32::copy_screen(WindowGeometry{0, 0, 0, 10}), std::nullopt);

    ASSERT_TRUE(game.command("minimize"));
    Win32Backend backend;
    ASSERT_TRUE(eventually([&] { return backend.is_window_minimized(game.window()); }));
    EXPECT_TRUE(eventually([&] { return !win32::copy_client_area(game.window(), false).has_value(); }));
}

// Keys typed at the X server (xdotool), with the stand-in in front: the global hotkey fires, and
// the backend's keyboard hook sees each key and decides whether it reaches the game.
class Win32Keys : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::under_wine()) GTEST_SKIP() << "types at an X server through xdotool";
        if (!std::filesystem::exists("Z:/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
    }
    // Without a window manager the X keyboard focus does not follow the Windows foreground, so
    // xdotool first gives it to the stand-in (found by its case's name, free of pattern signs).
    static bool type(std::vector<std::string> keys) {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        keys.insert(keys.begin(),
                    {"/usr/bin/xdotool", "search", "--name", name, "windowfocus", "--sync", "key", "--delay", "50"});
        return testing::start_program(keys);
    }
};

TEST_F(Win32Keys, AGlobalHotkeyFiresForItsCombinationOnly) {
    StandInWindow game(standin_at(case_title("game"), 100, 100, 640, 480));
    ASSERT_TRUE(game.ok()) << game.why();
    ASSERT_TRUE(game.command("front"));
    Win32Backend backend;
    ASSERT_TRUE(eventually([&] { return backend.get_foreground_window_id() == game.window(); }));

    auto facility = create_hotkey_facility();
    ASSERT_NE(facility, nullptr);
    std::atomic<int> presses{0};
    facility->add_hotkey("ctrl+shift+f9", [&] { ++presses; });
    EXPECT_THROW(facility->add_hotkey("ctrl+hyper+f9", [] {}), HotkeyError);

    ASSERT_TRUE(type({"F9"}));  // without its modifiers: not the hotkey
    ASSERT_TRUE(game.wait_for("key up 120"));
    ASSERT_TRUE(type({"ctrl+shift+F9"}));
    EXPECT_TRUE(eventually([&] { return presses.load() == 1; })) << presses.load() << " presses";
    facility->remove_hotkey("ctrl+shift+f9");
    ASSERT_TRUE(type({"ctrl+shift+F9"}));
    ASSERT_TRUE(game.wait_for("key up 120"));
    EXPECT_EQ(presses.load(), 1);
}

TEST_F(Win32Keys, TheKeyboardHookSeesEveryKeyAndASwallowedOneNeverReachesTheGame) {
    StandInWindow game(standin_at(case_title("game"), 100, 100, 640, 480));
    ASSERT_TRUE(game.ok()) << game.why();
    ASSERT_TRUE(game.command("front"));
    Win32Backend backend;
    ASSERT_TRUE(eventually([&] { return backend.get_foreground_window_id() == game.window(); }));

    std::mutex mutex;
    std::vector<std::string> seen;
    auto hook = make_key_hook([&](const KeyHookEvent& event) {
        std::lock_guard lock(mutex);
        seen.push_back(event.name + " " + event.event_type);
        return event.name != "g";  // g is swallowed
    });
    backend.preinit_hotkeys();
    ASSERT_TRUE(backend.register_hotkey_hook(hook));
    ASSERT_TRUE(type({"f", "g", "h"}));
    ASSERT_TRUE(game.wait_for("key up 70"));                                 // f reached the game
    ASSERT_TRUE(eventually([&] { return game.has_written("key up 72"); }));  // and so did h, the last
    EXPECT_FALSE(game.has_written("key down 71"));                           // g never did
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(seen, (std::vector<std::string>{"f down", "f up", "g down", "g up", "h down", "h up"}));
    }
    ASSERT_TRUE(backend.unregister_hotkey_hook(hook));
    ASSERT_TRUE(type({"g"}));
    EXPECT_TRUE(game.wait_for("key down 71"));  // with the hook gone g arrives
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen.size(), 6u);
}

// The Run value: the launch command as one text, its parts joined by blanks and each part with a
// blank in double quotes, so that Windows splits it back into the same arguments; the legacy
// value goes whenever the registration changes. Only in a Wine prefix: it changes the user's own
// Run key.
class Win32RunKey : public ::testing::Test {
protected:
    static constexpr const wchar_t* RUN = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    void SetUp() override {
        if (!testing::under_wine()) GTEST_SKIP() << "changes the user's Run key, which only a Wine prefix may lose";
    }
    void TearDown() override {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, RUN, L"Quillane Client");
        RegDeleteKeyValueW(HKEY_CURRENT_USER, RUN, L"Quillane");
    }
    static std::optional<std::wstring> value(const wchar_t* name) {
        wchar_t buffer[4096];
        DWORD size = sizeof buffer;
        DWORD type = 0;
        if (RegGetValueW(HKEY_CURRENT_USER, RUN, name, RRF_RT_ANY, &type, buffer, &size) != ERROR_SUCCESS)
            return std::nullopt;
        if (type != REG_SZ) return L"(not REG_SZ)";
        return std::wstring(buffer);
    }
    static std::wstring quoted(const std::filesystem::path& path) {
        const std::wstring text = path.wstring();
        return text.find(L' ') == std::wstring::npos ? text : L"\"" + text + L"\"";
    }
};

TEST_F(Win32RunKey, TheValueIsTheQuotedLaunchCommandAndTheLegacyValueGoes) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, RUN, L"Quillane", REG_SZ, L"old.exe", 16), ERROR_SUCCESS);
    testing::TempDir folder;
    const auto config = folder.path() / "my games" / "login config.json";
    wchar_t exe[MAX_PATH];
    const std::filesystem::path program(std::wstring(exe, GetModuleFileNameW(nullptr, exe, MAX_PATH)));

    autostart::set_enabled(true, true, config.string());
    EXPECT_TRUE(autostart::is_enabled());
    EXPECT_EQ(value(L"Quillane"), std::nullopt);
    EXPECT_EQ(value(L"Quillane Client"), quoted(program) + L" --config " + quoted(config) + L" --minimized");
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(value(L"Quillane Client").value_or(L"x").c_str(), &count);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(std::filesystem::path(argv[2]), config);
    LocalFree(argv);

    autostart::set_enabled(true, false);
    EXPECT_EQ(value(L"Quillane Client"), quoted(program));
    autostart::set_enabled(false);
    EXPECT_FALSE(autostart::is_enabled());
    EXPECT_EQ(value(L"Quillane Client"), std::nullopt);
    autostart::set_enabled(false);  // nothing to remove is no error
    EXPECT_FALSE(autostart::is_enabled());
}

}  // namespace
}  // namespace quillane
#endif
