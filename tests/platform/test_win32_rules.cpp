// The Windows backend's decisions over fake window lists (z-order from the top).
#include <gtest/gtest.h>

#include <map>

#include "platform/win32_rules.h"

namespace quillane {
namespace {

using win32_rules::Rect;

constexpr std::int64_t OWN_PID = 100;
constexpr std::int64_t OTHER_PID = 200;

// The table below fills these fields by position, so their order matters: a new field belongs at
// the end. The defaults describe an ordinary shown window of another process, which lets a case
// spell out values just up to the one it changes.
struct FakeWindow {
    WindowId id;
    std::string title;
    Rect rect;
    std::int64_t pid = OTHER_PID;
    bool visible = true;
    bool minimized = false;
    bool cloaked = false;
    std::uint32_t ex_style = 0;
    std::string class_name = "AppWindow";
};

class FakeList : public win32_rules::WindowList {
public:
    explicit FakeList(std::vector<FakeWindow> windows) : windows_(std::move(windows)) {}
    // Id 0 stands for "no window": an empty list has no top, and next() gives 0 after the last
    // window or for an id that is not listed. Fake windows therefore need ids other than 0.
    WindowId top() const override { return windows_.empty() ? 0 : windows_.front().id; }
    WindowId next(WindowId w) const override {
        for (std::size_t i = 0; i + 1 < windows_.size(); ++i)
            if (windows_[i].id == w) return windows_[i + 1].id;
        return 0;
    }
    bool visible(WindowId w) const override { return find(w).visible; }
    bool minimized(WindowId w) const override { return find(w).minimized; }
    std::int64_t pid(WindowId w) const override { return find(w).pid; }
    bool cloaked(WindowId w) const override { return find(w).cloaked; }
    std::string title(WindowId w) const override { return find(w).title; }
    std::uint32_t ex_style(WindowId w) const override { return find(w).ex_style; }
    std::string class_name(WindowId w) const override { return find(w).class_name; }
    // An unknown id gives nullopt here, while the other queries go through find() and throw. The
    // check with target 42 depends on this difference.
    std::optional<Rect> rect(WindowId w) const override {
        for (const auto& window : windows_)
            if (window.id == w) return window.rect;
        return std::nullopt;
    }

private:
    const FakeWindow& find(WindowId w) const {
        for (const auto& window : windows_)
            if (window.id == w) return window;
        // Asking for an attribute of an unlisted window ends the test with an exception instead of
        // returning a made-up default.
        throw std::out_of_range("no such window");
    }
    std::vector<FakeWindow> windows_;
};

// The four numbers are left, top, right and bottom edges, so the game is 1000 wide and 700 high.
const Rect GAME_RECT{100, 100, 1100, 800};
const FakeWindow GAME{1, "Entropia Universe Client (64 bit) [Calypso]", GAME_RECT};

TEST(Win32Rules, OccluderTestTable) {
    struct Case {
        const char* what;
        FakeWindow cover;
        bool occludes;
    };
    // The first row spans -50 to 150, and the game starts at 100, so they share 150 - 100 = 50 on
    // both axes, which is just enough. Moving one edge to 149 leaves 49 and fails. From "hidden"
    // down, the cover has the game's own rectangle, so size and overlap pass and the one changed
    // attribute decides.
    const Case cases[] = {
        {"200 by 200 overlapping by 50 by 50", {2, "Editor", {-50, -50, 150, 150}}, true},
        {"199 by 1000", {2, "Editor", {100, 100, 299, 1100}}, false},
        {"overlap of 49 across", {2, "Editor", {-51, 100, 149, 800}}, false},
        {"overlap of 49 down", {2, "Editor", {100, -51, 1100, 149}}, false},
        {"hidden", {2, "Editor", GAME_RECT, OTHER_PID, false}, false},
        {"minimised", {2, "Editor", GAME_RECT, OTHER_PID, true, true}, false},
        {"this process", {2, "Quillane", GAME_RECT, OWN_PID}, false},
        {"cloaked", {2, "Settings", GAME_RECT, OTHER_PID, true, false, true}, false},
        {"untitled", {2, "", GAME_RECT}, false},
        {"tool window", {2, "Palette", GAME_RECT, OTHER_PID, true, false, false, 0x80}, false},
        {"no-activate window", {2, "Osd", GAME_RECT, OTHER_PID, true, false, false, 0x08000000}, false},
        {"taskbar", {2, "Taskbar", GAME_RECT, OTHER_PID, true, false, false, 0, "Shell_TrayWnd"}, false},
        {"desktop", {2, "Program Manager", GAME_RECT, OTHER_PID, true, false, false, 0, "Progman"}, false},
        {"start menu", {2, "Start", GAME_RECT, OTHER_PID, true, false, false, 0, "DV2ControlHost"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first entry is the top of the z-order, so the cover lies above the game here and
        // beneath it in the second list.
        FakeList above({c.cover, GAME});
        EXPECT_EQ(win32_rules::is_occluded(above, GAME.id, {}, OWN_PID), c.occludes);
        FakeList below({GAME, c.cover});
        EXPECT_FALSE(win32_rules::is_occluded(below, GAME.id, {}, OWN_PID)) << "windows below never count";
    }
}

TEST(Win32Rules, IgnoredWindowsAreSkippedAndTheWalkStopsAtTheGame) {
    FakeWindow overlay{2, "Search", GAME_RECT};
    FakeWindow editor{3, "Editor", GAME_RECT};
    FakeList windows({overlay, GAME, editor});
    // With the overlay ignored, the walk reaches the game before the editor, which would otherwise
    // count as a cover. Without the ignore entry, the overlay itself occludes.
    EXPECT_FALSE(win32_rules::is_occluded(windows, GAME.id, {overlay.id}, OWN_PID));
    EXPECT_TRUE(win32_rules::is_occluded(windows, GAME.id, {}, OWN_PID));
    EXPECT_FALSE(win32_rules::is_occluded(windows, 42, {}, OWN_PID)) << "no rectangle for the target";
}

TEST(Win32Rules, TitleSearchSkipsHiddenWindowsButFocusTargetsDoNot) {
    FakeWindow hidden{5, "Entropia Universe Client loader", GAME_RECT, OTHER_PID, false};
    // The hidden window lies above the game and its title also starts with the prefix, so the two
    // searches give different answers on one list. The untitled window on top must match neither.
    FakeList windows({{4, "", GAME_RECT}, hidden, GAME});
    EXPECT_EQ(win32_rules::find_by_title_prefix(windows, "Entropia Universe Client"), GAME.id);
    EXPECT_EQ(win32_rules::find_focus_target(windows, "Entropia Universe Client"), hidden.id);
    EXPECT_EQ(win32_rules::find_by_title_prefix(windows, "entropia"), std::nullopt);
    // Even an empty prefix finds nothing when there is no window to test.
    EXPECT_EQ(win32_rules::find_focus_target(FakeList({}), ""), std::nullopt);
}

TEST(Win32Rules, ForegroundChangeAttachesInputOnlyAcrossThreads) {
    // The first two arguments are compared as windows, the last two as threads. Equal windows, 7
    // and 7, mean nothing needs to change; different windows need attached input when the threads
    // differ, as 1 and 2 do, but not for 3 and 3.
    auto same = win32_rules::plan_foreground(7, 7, 1, 1);
    EXPECT_TRUE(same.already_foreground);
    EXPECT_FALSE(same.attach_input);
    EXPECT_TRUE(win32_rules::plan_foreground(7, 8, 1, 2).attach_input);
    EXPECT_FALSE(win32_rules::plan_foreground(7, 8, 3, 3).attach_input);
}

TEST(Win32Rules, RunValueAndPlanetText) {
    // Quotes go around a part that contains a space, here the program path. The plain argument and
    // the path without spaces stay as they are.
    EXPECT_EQ(win32_rules::join_run_command({R"(C:\Program Files\Quillane\quillane.exe)", "--minimized"}),
              R"("C:\Program Files\Quillane\quillane.exe" --minimized)");
    EXPECT_EQ(win32_rules::join_run_command({R"(C:\Quillane\quillane.exe)"}), R"(C:\Quillane\quillane.exe)");
    // Blanks and tabs are cut from both ends. A value with nothing left after that counts the same
    // as a missing one.
    EXPECT_EQ(win32_rules::planet_from_value("  Calypso \t"), "Calypso");
    EXPECT_EQ(win32_rules::planet_from_value("   "), std::nullopt);
    EXPECT_EQ(win32_rules::planet_from_value(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace quillane
