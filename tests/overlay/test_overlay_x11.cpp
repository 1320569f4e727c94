// One end-to-end check of the overlay manager over the real X11 backend: Xvfb with openbox,
// windows created by the test, keys typed by xdotool.
#include <gtest/gtest.h>

#include <QApplication>

#include <condition_variable>

#include "core/config.h"
#include "overlay/overlay_manager.h"
#include "overlay/overlay_widget.h"
#include "platform/x11_backend.h"
#include "support/overlay_test_application.h"
#include "support/temp_dir.h"
#include "support/xvfb_session.h"

namespace quillane {
namespace {

TEST(OverlayManagerOnX11, GameInFrontShowsOverlaysCoveringHidesThemAndCtrlFAndCtrlRFireTheirHotkeys) {
    testing::XvfbSession session(true);
    if (!session.ok()) GTEST_SKIP() << session.why();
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
    QObject::connect(
        &manager, &OverlayManager::search_hotkey_pressed, &manager,
        [&] {
            std::lock_guard lock(mutex);
            ++searches;
            changed.notify_all();
        },
        Qt::DirectConnection);
    QObject::connect(
        &manager, &OverlayManager::recording_bar_hotkey_pressed, &manager,
        [&] {
            std::lock_guard lock(mutex);
            ++bars;
            changed.notify_all();
        },
        Qt::DirectConnection);

    Window game = session.create_window("Entropia Universe Client (64-bit)", 100, 100, 800, 600, 1);
    x11.bring_to_foreground(game);
    ASSERT_TRUE(session.wait_for([&] { return x11.get_foreground_window_id() == game; }));
    manager.poll_focus();
    EXPECT_TRUE(manager.game_focused());
    EXPECT_TRUE(search.isVisible());
    ASSERT_TRUE(manager.hotkey_registered());

    ASSERT_EQ(session.xdotool({"key", "ctrl+f"}), 0);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return searches == 1; }));
    }
    ASSERT_EQ(session.xdotool({"key", "ctrl+r"}), 0);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return bars == 1; }));
    }

    Window popup = session.create_window("Small popup", 150, 150, 150, 150, 1);
    x11.bring_to_foreground(popup);
    ASSERT_TRUE(session.wait_for([&] { return x11.get_foreground_window_id() == popup; }));
    manager.poll_focus();
    EXPECT_TRUE(search.isVisible()) << "a small popup does not hide the overlays";
    EXPECT_FALSE(manager.hotkey_registered());

    Window editor = session.create_window("Editor", 150, 150, 1000, 700, 1);
    x11.bring_to_foreground(editor);
    ASSERT_TRUE(session.wait_for([&] { return x11.get_foreground_window_id() == editor; }));
    manager.poll_focus();
    EXPECT_FALSE(manager.game_focused());
    EXPECT_FALSE(search.isVisible());
    manager.stop();
}

}  // namespace
}  // namespace quillane
