// The overlay key handler (which keys fire, which are swallowed, with events coming from the
// hook's own thread as they do on the desktop) and the overlay actions table it binds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "overlay/overlay_actions.h"
#include "overlay/overlay_hotkeys.h"
#include "overlay/search_overlay_widget.h"
#include "support/fake_backend.h"
#include "support/overlay_test_application.h"
#include "ui/widgets/hotkey_input.h"

namespace quillane {
namespace {

using testing::FakeBackend;

// Feeds key events to OverlayHotkeys and checks two results: the action ids it fires and the bool
// it returns, where true lets the key through and false swallows it. The answer depends on the
// front window, the held modifiers and the bindings taken over by the last rebuild(), so a test
// that changes config_ calls rebuild() before it sends. The last test leaves the handler aside and
// compares the action table with the configuration fields and the search menu.
constexpr WindowId GAME = 1000;
constexpr WindowId BROWSER = 2000;
constexpr WindowId SEARCH_OVERLAY = 3000;
constexpr std::int64_t F_KEY = 33;
constexpr std::int64_t F2_KEY = 60;
constexpr std::int64_t F3_KEY = 61;
constexpr std::int64_t PLUS_KEY = 13;

// What the settings page stores after the user clicks a hotkey field and presses the keys.
std::string record(Qt::Key key, Qt::KeyboardModifiers held) {
    // The field is a widget, so the application has to exist first; the click then starts its
    // recording.
    testing::overlay_test_application();
    HotkeyInput input;
    QTest::mouseClick(&input, Qt::LeftButton);
    QTest::keyPress(&input, key, held);
    return input.combo().toStdString();
}

class OverlayHotkeysTest : public ::testing::Test {
protected:
    OverlayHotkeysTest() {
        backend_.set_window(GAME, {"Entropia Universe Client (64-bit) [Calypso]", {0, 0, 1280, 720}});
        backend_.set_window(BROWSER, {"Wiki - Browser", {0, 0, 800, 600}});
        backend_.set_foreground(GAME);
        // Binds the default keys; later changes to config_ need another rebuild().
        hotkeys_.rebuild(config_);
    }

    // Sends one key event from another thread, as the platform's hook does.
    bool send(const std::string& name, const std::string& type, std::int64_t scan) {
        bool answer = true;
        std::thread hook([&] { answer = hotkeys_.handle(KeyHookEvent{name, type, scan}); });
        // Joining first means answer is written before it is read, without a lock.
        hook.join();
        return answer;
    }

    AppConfig config_;
    FakeBackend backend_;
    std::mutex mutex_;  // guards fired_
    std::vector<std::string> fired_;
    // The callback runs on the thread that calls handle(). It uses mutex_ and fired_, so the
    // handler is declared after them and destroyed before them.
    OverlayHotkeys hotkeys_{backend_, [this](const char* id) {
                                std::lock_guard lock(mutex_);
                                fired_.push_back(id);
                            }};
};

TEST_F(OverlayHotkeysTest, CtrlFOverTheGameFiresAndIsSwallowedWhileF2PassesThrough) {
    // The first two held flags are ctrl and shift. A fired combination with a modifier is
    // swallowed, and its key-up with it, so that the game does not get a release without a press.
    backend_.set_held({true, false, false});
    EXPECT_FALSE(send("f", "down", F_KEY));
    EXPECT_FALSE(send("f", "up", F_KEY)) << "the matching key-up is swallowed too";
    EXPECT_TRUE(send("f", "up", F_KEY)) << "only once";
    backend_.set_held({});
    // F2 has no modifier: it fires overlay_toggle and still reaches the game.
    EXPECT_TRUE(send("f2", "down", F2_KEY));
    EXPECT_TRUE(send("f2", "up", F2_KEY));
    EXPECT_TRUE(send("x", "down", 45)) << "other keys always pass";
    EXPECT_EQ(fired_, (std::vector<std::string>{"search", "overlay_toggle"}));
}

TEST_F(OverlayHotkeysTest, OtherApplicationInFrontGetsTheKeys) {
    backend_.set_foreground(BROWSER);
    backend_.set_held({true, false, false});
    EXPECT_TRUE(send("f", "down", F_KEY));
    EXPECT_TRUE(send("f", "up", F_KEY));
    EXPECT_TRUE(fired_.empty());

    // Without this the search overlay would be one more foreign window in front.
    hotkeys_.set_overlay_ids({SEARCH_OVERLAY});
    backend_.set_foreground(SEARCH_OVERLAY);
    EXPECT_FALSE(send("f", "down", F_KEY)) << "an overlay in front counts like the game";
    EXPECT_EQ(fired_, (std::vector<std::string>{"search"}));
}

TEST_F(OverlayHotkeysTest, TableOrderDecidesBetweenBindingsOfOneKey) {
    // With ctrl held both search (ctrl+f) and gallery (f) match, and the row that comes first in
    // the table wins.
    config_.hotkey_gallery = "f";
    hotkeys_.rebuild(config_);
    backend_.set_held({true, true, false});  // further held modifiers do not matter
    EXPECT_FALSE(send("f", "down", F_KEY));
    EXPECT_FALSE(send("f", "up", F_KEY));
    backend_.set_held({});
    EXPECT_TRUE(send("f", "down", F_KEY)) << "plain F fires the gallery and reaches the game";
    EXPECT_EQ(fired_, (std::vector<std::string>{"search", "gallery"}));
}

TEST_F(OverlayHotkeysTest, BindingsFollowTheConfiguration) {
    config_.hotkey_search = "";
    // Written with capitals, yet it has to match the event named m.
    config_.hotkey_map = "Ctrl+Shift+M";
    config_.hotkey_exchange = "super+e";
    hotkeys_.rebuild(config_);
    EXPECT_FALSE(hotkeys_.is_trigger("f"));
    backend_.set_held({true, false, false});
    EXPECT_TRUE(send("m", "down", 50)) << "shift is not held";
    EXPECT_TRUE(send("e", "down", 18)) << "an unknown modifier never matches";
    backend_.set_held({true, true, false});
    EXPECT_FALSE(send("m", "down", 50));
    EXPECT_EQ(fired_, (std::vector<std::string>{"map"}));
    // Without this call the key-up of the swallowed M would be swallowed as well.
    hotkeys_.clear_suppressed();
    EXPECT_TRUE(send("m", "up", 50)) << "a new hook starts with nothing to swallow";
}

TEST_F(OverlayHotkeysTest, CombinationsTheHotkeyFieldRecordsFireTheirOverlays) {
    config_.hotkey_search = record(Qt::Key_F3, Qt::ControlModifier | Qt::ShiftModifier);
    config_.hotkey_map = record(Qt::Key_Plus, Qt::ControlModifier);
    ASSERT_EQ(config_.hotkey_search, "ctrl+shift+f3");
    // The first plus separates, the second is the key.
    ASSERT_EQ(config_.hotkey_map, "ctrl++");
    // Further held modifiers do not matter, so a plain F3 binding would fire on ctrl+F3 below and
    // add its id to fired_.
    config_.hotkey_debug = "";  // plain F3 by default
    hotkeys_.rebuild(config_);
    EXPECT_TRUE(hotkeys_.is_trigger("f3"));
    EXPECT_TRUE(hotkeys_.is_trigger("+"));
    EXPECT_FALSE(hotkeys_.is_trigger("")) << "the plus key is the trigger, not an empty piece";

    backend_.set_held({true, false, false});
    EXPECT_TRUE(send("f3", "down", F3_KEY)) << "shift is missing";
    EXPECT_FALSE(send("+", "down", PLUS_KEY));
    EXPECT_FALSE(send("+", "up", PLUS_KEY));
    backend_.set_held({true, true, false});
    EXPECT_FALSE(send("f3", "down", F3_KEY));
    EXPECT_EQ(fired_, (std::vector<std::string>{"map", "search"}));

    config_.hotkey_search = "ctrl+";  // no key: binds nothing
    hotkeys_.rebuild(config_);
    // Search was the one binding left on F3, so F3 is free again.
    EXPECT_FALSE(hotkeys_.is_trigger("f3"));
    EXPECT_FALSE(hotkeys_.is_trigger(""));
}

TEST_F(OverlayHotkeysTest, RebuildingWhileTheHookRunsIsSafe) {
    backend_.set_held({true, false, false});
    std::atomic<bool> done{false};
    std::thread hook([&] {
        for (int i = 0; i < 2000; ++i) {
            hotkeys_.handle(KeyHookEvent{"f", "down", F_KEY});
            hotkeys_.handle(KeyHookEvent{"f", "up", F_KEY});
        }
        done = true;
    });
    AppConfig other = config_;
    for (int i = 0; !done; ++i) {
        // Odd rounds bind the key the hook sends and even ones do not, so the bindings change
        // under running calls.
        other.hotkey_search = i % 2 ? "ctrl+f" : "ctrl+g";
        hotkeys_.rebuild(other);
        hotkeys_.set_overlay_ids({static_cast<WindowId>(i)});
    }
    hook.join();
    // How often the key fired depends on timing, so no count is checked; both threads have to come
    // to their end.
    SUCCEED();
}

// The one table: ids unique, every hotkey row's key the stored configuration's key of its field
// with a default there, and the menu built from the rows marked for it with the default as badge.
TEST(OverlayActionsTable, KeysDefaultsAndTheMenuComeFromTheRows) {
    std::set<std::string> ids;
    for (const OverlayAction& action : overlay_actions()) {
        SCOPED_TRACE(action.id);
        EXPECT_TRUE(ids.insert(action.id).second) << "ids are unique";
        // Compares addresses: the lookup has to return the table's own row, not a copy.
        EXPECT_EQ(find_overlay_action(action.id), &action);
        if (!action.hotkey) continue;
        AppConfig config;
        // Written through the member pointer and read back by config_key, so the two have to name
        // the same field.
        config.*action.hotkey = "ctrl+shift+f9";
        EXPECT_EQ(config_value(config, action.config_key), Json("ctrl+shift+f9"));
        EXPECT_FALSE(default_hotkey(action).empty());
    }
    EXPECT_EQ(find_overlay_action("bogus"), nullptr);
    std::vector<std::string> menu;
    for (const SearchMenuEntry& entry : search_menu_entries(false)) menu.push_back(entry.action + (":" + entry.badge));
    // The streams entry has no badge, so nothing follows its colon.
    EXPECT_EQ(menu, (std::vector<std::string>{"map:Ctrl+M", "exchange:Ctrl+E", "notifications:Ctrl+N",
                                              "recording:Ctrl+R", "gallery:Ctrl+G", "streams:"}));
    // With true the menu ends with custom_grid, which the list above lacks.
    EXPECT_EQ(search_menu_entries(true).back().action, std::string("custom_grid"));
}

}  // namespace
}  // namespace quillane
