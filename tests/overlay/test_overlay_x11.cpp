// One end-to-end check of the overlay manager over the real X11 backend: Xvfb with openbox,
// windows created by the test, keys typed by xdotool.
#include <gtest/gtest.h>

#include <QApplication>

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "overlay/overlay_manager.h"
#include "overlay/overlay_widget.h"
#include "platform/x11_backend.h"
#include "support/overlay_poll.h"
#include "support/overlay_test_application.h"
#include "support/temp_dir.h"
#include "support/xvfb_session.h"

namespace quillane {
namespace {

// Takes one manager through three windows in front: the game, a small popup over it, and a large
// editor over most of it. Each step first waits until X11 reports the new foreground window and
// then polls the manager, so the checks never run on the previous window's state.
TEST(OverlayManagerOnX11, GameInFrontShowsOverlaysCoveringHidesThemAndCtrlFAndCtrlRFireTheirHotkeys) {
    testing::XvfbSession session(true);
    // GTEST_SKIP returns from the test, so a machine where the session cannot start reports a skip
    // instead of a failure.
    if (!session.ok()) GTEST_SKIP() << session.why();
    // Qt needs its application object before the first widget is built, so this comes ahead of the
    // OverlayWidget below.
    testing::overlay_test_application();
    X11Backend x11;
    testing::TempDir dir;
    SharedConfig config(AppConfig{}, dir.file("config.json"));
    OverlayManager manager(config, nullptr, nullptr, &x11);
    OverlayWidget search(config, "search_overlay_position", &manager);
    search.set_wants_visible(true);

    std::mutex mutex;  // guards searches and bars
    std::condition_variable changed;
    int searches = 0;
    int bars = 0;
    // The direct connection runs the lambda in whichever thread emits the signal, hence the mutex.
    // A queued one would need this thread's event loop, which does not run while the test blocks
    // on the condition variable.
    QObject::connect(
        &manager, &OverlayManager::hotkey_pressed, &manager,
        [&](const QString& id) {
            std::lock_guard lock(mutex);
            if (id == "search") ++searches;
            if (id == "recording") ++bars;
            changed.notify_all();
        },
        Qt::DirectConnection);

    Window game = session.create_window("Entropia Universe Client (64-bit)", 100, 100, 800, 600, 1);
    x11.bring_to_foreground(game);
    ASSERT_TRUE(session.wait_for([&] { return x11.get_foreground_window_id() == game; }));
    ASSERT_TRUE(testing::poll_overlays(manager));
    EXPECT_TRUE(manager.game_focused());
    EXPECT_TRUE(search.isVisible());
    // An assertion, not an expectation: without the registration the typed keys would only run
    // into the ten second timeouts.
    ASSERT_TRUE(manager.hotkey_registered());

    ASSERT_EQ(session.xdotool({"key", "ctrl+f"}), 0);
    {
        std::unique_lock lock(mutex);
        // The predicate is tested under the lock before the first wait, so a hotkey that fired
        // before this line is not lost.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return searches == 1; }));
    }
    ASSERT_EQ(session.xdotool({"key", "ctrl+r"}), 0);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return bars == 1; }));
    }

    // The popup lies wholly inside the game's 800 by 600 area but covers only 22,500 of its
    // 480,000 pixels, about 5%. The overlays stay up while the hotkeys are released, because the
    // popup has the keyboard.
    Window popup = session.create_window("Small popup", 150, 150, 150, 150, 1);
    x11.bring_to_foreground(popup);
    ASSERT_TRUE(session.wait_for([&] { return x11.get_foreground_window_id() == popup; }));
    ASSERT_TRUE(testing::poll_overlays(manager));
    EXPECT_TRUE(search.isVisible()) << "a small popup does not hide the overlays";
    EXPECT_FALSE(manager.hotkey_registered());

    // The editor reaches past the game's right and bottom edges and covers 750 by 550 of its
    // pixels, about 86%, which counts as hiding it.
    Window editor = session.create_window("Editor", 150, 150, 1000, 700, 1);
    x11.bring_to_foreground(editor);
    ASSERT_TRUE(session.wait_for([&] { return x11.get_foreground_window_id() == editor; }));
    ASSERT_TRUE(testing::poll_overlays(manager));
    EXPECT_FALSE(manager.game_focused());
    EXPECT_FALSE(search.isVisible());
    // The lambda refers to locals declared after the manager, which are destroyed before it, so
    // the manager is stopped while they still exist.
    manager.stop();
    ASSERT_TRUE(testing::settle(manager));
}

TEST(OverlayManagerOnX11, EveryHotkeyOfTheTableFiresAndAChangedBindingReplacesItsKey) {
    testing::XvfbSession session(true);
    if (!session.ok()) GTEST_SKIP() << session.why();
    testing::overlay_test_application();
    X11Backend x11;
    testing::TempDir dir;
    SharedConfig config(AppConfig{}, dir.file("config.json"));
    EventBus bus;
    OverlayManager manager(config, &bus, nullptr, &x11);
    OverlayWidget search(config, "search_overlay_position", &manager);
    search.set_wants_visible(true);

    std::mutex mutex;  // guards fired
    std::condition_variable changed;
    std::vector<std::string> fired;
    QObject::connect(
        &manager, &OverlayManager::hotkey_pressed, &manager,
        [&](const QString& id) {
            std::lock_guard lock(mutex);
            fired.push_back(id.toStdString());
            changed.notify_all();
        },
        Qt::DirectConnection);
    // Returns a copy taken under the lock. After ten seconds it returns whatever has arrived, so a
    // missing hotkey shows up in the comparison as a short list and does not hang the test.
    const auto wait_for = [&](std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return fired.size() >= count; });
        return fired;
    };

    Window game = session.create_window("Entropia Universe Client (64-bit)", 100, 100, 800, 600, 1);
    x11.bring_to_foreground(game);
    ASSERT_TRUE(session.wait_for([&] { return x11.get_foreground_window_id() == game; }));
    ASSERT_TRUE(testing::poll_overlays(manager));
    ASSERT_TRUE(manager.hotkey_registered());

    // The defaults of the table, in its order.
    const char* keys[] = {"F2", "ctrl+f", "ctrl+m", "ctrl+e", "ctrl+n", "F3", "ctrl+r", "ctrl+g"};
    for (const char* key : keys) ASSERT_EQ(session.xdotool({"key", key}), 0);
    EXPECT_EQ(wait_for(8), (std::vector<std::string>{"overlay_toggle", "search", "map", "exchange", "notifications",
                                                     "debug", "recording", "gallery"}));

    // The gallery moved to another combination: that one fires it, the old one no longer does.
    config.set(&AppConfig::hotkey_gallery, std::string("ctrl+shift+k"));
    // The record is built from the config, so the new binding has to be set before this line.
    bus.publish_shared(EVENT_CONFIG_CHANGED, config_changed_record(config));
    ASSERT_TRUE(testing::settle(manager));
    // F2 comes last as a marker. If ctrl+g still fired, the new entries would be gallery, gallery,
    // overlay_toggle, and the check of after[9] would find gallery, so no pause is needed to show
    // that the old key is dead.
    for (const char* key : {"ctrl+g", "ctrl+shift+k", "F2"}) ASSERT_EQ(session.xdotool({"key", key}), 0);
    const std::vector<std::string> after = wait_for(10);
    ASSERT_EQ(after.size(), 10u);
    EXPECT_EQ(after[8], "gallery");
    EXPECT_EQ(after[9], "overlay_toggle");
    manager.stop();
    ASSERT_TRUE(testing::settle(manager));
}

}  // namespace
}  // namespace quillane
