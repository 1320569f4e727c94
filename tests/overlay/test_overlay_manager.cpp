// The overlay manager and the overlay base widget against a fake backend, under the offscreen Qt
// platform. Polls are run by the test, one at a time, instead of by the timer.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "overlay/overlay_manager.h"
#include "overlay/overlay_widget.h"
#include "support/fake_backend.h"
#include "support/log_capture.h"
#include "support/overlay_poll.h"
#include "support/overlay_test_application.h"
#include "support/temp_dir.h"
#include "support/written_config.h"

namespace quillane {
namespace {

using testing::FakeBackend;

// Steps an OverlayManager through polls of a fake desktop and checks which overlays show, whether
// the key hook is installed and which signals come out. A test changes the backend or the
// configuration, then lets poll_overlays() or settle() finish the manager's work, since the
// desktop is asked on another thread. Overlays show when they are wanted, the game can be seen and
// the user's switch is on; the hook needs the game or an overlay in front and hotkeys enabled. The
// rest covers dragging, saved positions and the log of failed polls.
constexpr WindowId MANAGER_GAME = 1000;
constexpr WindowId EDITOR = 2000;

// The game is in front from the start, but the manager learns that from the first poll.
class OverlayManagerTest : public ::testing::Test {
protected:
    OverlayManagerTest() : config_(AppConfig{}, dir_.file("config.json")) {
        testing::overlay_test_application();
        backend_.set_window(MANAGER_GAME, {"Entropia Universe Client", {0, 0, 1280, 720}});
        backend_.set_window(EDITOR, {"Editor", {100, 100, 1000, 700}});
        backend_.set_foreground(MANAGER_GAME);
    }

    // The overlay is tied to manager_ by a raw pointer, so tests hold it in a local, which is
    // destroyed before the fixture.
    std::unique_ptr<OverlayWidget> overlay(const std::string& key, bool wants) {
        auto w = std::make_unique<OverlayWidget>(config_, key, &manager_);
        w->resize(200, 100);
        if (wants) w->set_wants_visible(true);
        return w;
    }

    testing::TempDir dir_;
    SharedConfig config_;
    EventBus bus_;
    FakeBackend backend_;
    // Last, because it is built from the members above and has to be destroyed before them.
    OverlayManager manager_{config_, &bus_, nullptr, &backend_};
};

TEST_F(OverlayManagerTest, WantedOverlaysFollowTheGamesVisibility) {
    auto search = overlay("search_overlay_position", true);
    auto map = overlay("map_overlay_position", false);
    QSignalSpy focus(&manager_, &OverlayManager::game_focus_changed);
    EXPECT_FALSE(search->isVisible()) << "nothing shows before a poll finds the game";

    ASSERT_TRUE(testing::poll_overlays(manager_));
    EXPECT_TRUE(manager_.game_focused());
    EXPECT_TRUE(search->isVisible());
    EXPECT_FALSE(map->isVisible()) << "an overlay without intent stays hidden";
    EXPECT_TRUE(manager_.hotkey_registered());

    // A small popup of another program in front: the game is not covered.
    backend_.set_foreground(EDITOR);
    // The editor has the keyboard but does not cover the game, so visibility and hotkeys part
    // here: overlays stay, the hook goes.
    ASSERT_TRUE(testing::poll_overlays(manager_));
    EXPECT_TRUE(search->isVisible());
    EXPECT_FALSE(manager_.hotkey_registered()) << "hotkeys only while the game has the keyboard";

    // The program's own overlay lies over the game: ignored.
    backend_.set_window(
        MANAGER_GAME,
        {"Entropia Universe Client", {0, 0, 1280, 720}, true, false, static_cast<WindowId>(search->winId())});
    ASSERT_TRUE(testing::poll_overlays(manager_));
    EXPECT_TRUE(search->isVisible());

    // A large editor covers the game.
    backend_.set_window(MANAGER_GAME, {"Entropia Universe Client", {0, 0, 1280, 720}, true, false, EDITOR});
    ASSERT_TRUE(testing::poll_overlays(manager_));
    EXPECT_FALSE(search->isVisible());
    EXPECT_TRUE(search->wants_visible()) << "hiding keeps the intent";
    // The same state polled again must not send another signal.
    ASSERT_TRUE(testing::poll_overlays(manager_));

    // The record still names the editor as the covering window, but the game in front outweighs
    // it.
    backend_.set_foreground(MANAGER_GAME);
    ASSERT_TRUE(testing::poll_overlays(manager_));
    EXPECT_TRUE(search->isVisible());
    // Six polls, three signals: shown, covered, shown again.
    ASSERT_EQ(focus.count(), 3);
    EXPECT_EQ(focus.at(0).at(0).toBool(), true);
    EXPECT_EQ(focus.at(1).at(0).toBool(), false);
    EXPECT_EQ(focus.at(2).at(0).toBool(), true);
}

TEST_F(OverlayManagerTest, GameWindowThatClosesIsFoundAgainUnderItsNewId) {
    auto search = overlay("search_overlay_position", true);
    ASSERT_TRUE(testing::poll_overlays(manager_));
    ASSERT_TRUE(search->isVisible());

    backend_.remove_window(MANAGER_GAME);
    backend_.set_foreground(EDITOR);
    ASSERT_TRUE(testing::poll_overlays(manager_));
    EXPECT_FALSE(manager_.game_focused());
    EXPECT_FALSE(search->isVisible());

    // The title is the same and the id is not, so the manager must not hold on to 1000.
    backend_.set_window(4000, {"Entropia Universe Client", {0, 0, 1280, 720}});
    backend_.set_foreground(4000);
    ASSERT_TRUE(testing::poll_overlays(manager_));
    EXPECT_TRUE(search->isVisible());
}

TEST_F(OverlayManagerTest, OverlayInFrontKeepsEverythingShownAndNoForegroundChangesNothing) {
    auto search = overlay("search_overlay_position", true);
    ASSERT_TRUE(testing::poll_overlays(manager_));
    // An overlay that has the keyboard counts as the game itself: it stays shown and the hook
    // stays installed.
    backend_.set_foreground(static_cast<WindowId>(search->winId()));
    backend_.set_window(MANAGER_GAME, {"Entropia Universe Client", {0, 0, 1280, 720}, true, true});
    ASSERT_TRUE(testing::poll_overlays(manager_));
    EXPECT_TRUE(search->isVisible());
    EXPECT_TRUE(manager_.hotkey_registered());

    backend_.set_foreground(0);
    ASSERT_TRUE(testing::poll_overlays(manager_));
    EXPECT_TRUE(search->isVisible()) << "an unknown foreground window changes nothing";
}

TEST_F(OverlayManagerTest, HotkeySignalComesFromTheHookThread) {
    auto search = overlay("search_overlay_position", true);
    QSignalSpy pressed(&manager_, &OverlayManager::hotkey_pressed);
    ASSERT_TRUE(testing::poll_overlays(manager_));
    // The poll above installed the hook; without it press() would have nothing to call.
    ASSERT_TRUE(backend_.hook());
    // Each starts as the opposite of what is expected, so a press that never ran cannot pass.
    bool ctrl_f_down = true, ctrl_f_up = true, f2 = false;
    std::thread hook([&] {
        backend_.set_held({true, false, false});
        ctrl_f_down = backend_.press("f", "down", 33);
        ctrl_f_up = backend_.press("f", "up", 33);
        backend_.set_held({});
        f2 = backend_.press("f2", "down", 60);
    });
    hook.join();
    EXPECT_FALSE(ctrl_f_down);
    EXPECT_FALSE(ctrl_f_up);
    EXPECT_TRUE(f2);
    // Two signals for three events: the key-up sends none. The spy records on the emitting thread,
    // so after join() no event loop is needed.
    ASSERT_EQ(pressed.count(), 2);
    EXPECT_EQ(pressed.at(0).at(0).toString(), "search");
    EXPECT_EQ(pressed.at(1).at(0).toString(), "overlay_toggle");
}

TEST_F(OverlayManagerTest, HookIsRenewedEveryMinuteFollowsTheDebugKeyAndIsRemovedWhenHotkeysAreSwitchedOff) {
    auto search = overlay("search_overlay_position", true);
    ASSERT_TRUE(testing::poll_overlays(manager_));
    ASSERT_EQ(backend_.registrations(), 1);
    // The hook is registered anew after this many polls with the game in front, which makes the
    // second registration.
    for (int i = 0; i < OVERLAY_HOOK_REFRESH_POLLS; ++i) ASSERT_TRUE(testing::poll_overlays(manager_));
    EXPECT_EQ(backend_.registrations(), 2);

    // A hook that sees only the keys it grabs is told every key of the table, and each change.
    EXPECT_EQ(backend_.hook_keys(),
              (std::vector<std::string>{"f2", "ctrl+f", "ctrl+m", "ctrl+e", "ctrl+n", "f3", "ctrl+r", "ctrl+g"}));

    QSignalSpy opacity(&manager_, &OverlayManager::opacity_changed);
    // All four changes are stored first and then announced by one event.
    config_.set(&AppConfig::hotkeys_enabled, false);
    config_.set(&AppConfig::overlay_opacity, 0.5);
    config_.set(&AppConfig::hotkey_debug, std::string("ctrl+f9"));
    config_.set(&AppConfig::hotkey_gallery, std::string());
    bus_.publish_shared(EVENT_CONFIG_CHANGED, config_changed_record(config_));
    // No poll is run here: the event alone has to take the hook away.
    ASSERT_TRUE(testing::settle(manager_));
    // ctrl+f9 takes the place of f3, and the gallery's key is gone because an empty combination
    // binds nothing.
    EXPECT_EQ(backend_.hook_keys(),
              (std::vector<std::string>{"f2", "ctrl+f", "ctrl+m", "ctrl+e", "ctrl+n", "ctrl+f9", "ctrl+r"}));
    EXPECT_FALSE(manager_.hotkey_registered());
    EXPECT_FALSE(backend_.hook());
    ASSERT_EQ(opacity.count(), 1);
    EXPECT_DOUBLE_EQ(opacity.at(0).at(0).toDouble(), 0.5);
    EXPECT_NEAR(search->windowOpacity(), 0.5, 0.01);  // kept in eight bits
    // The game is still in front, so this poll would bring the hook back if it did not look at the
    // switch.
    ASSERT_TRUE(testing::poll_overlays(manager_));
    EXPECT_FALSE(manager_.hotkey_registered());

    config_.set(&AppConfig::hotkeys_enabled, true);
    bus_.publish_shared(EVENT_CONFIG_CHANGED, config_changed_record(config_));
    ASSERT_TRUE(testing::poll_overlays(manager_));
    EXPECT_TRUE(manager_.hotkey_registered());
    // The hook is expected to be gone after settle(), not at once on return from stop().
    manager_.stop();
    ASSERT_TRUE(testing::settle(manager_));
    EXPECT_FALSE(backend_.hook());
}

TEST_F(OverlayManagerTest, UserSwitchHidesAndShowsWithoutTouchingFocus) {
    auto search = overlay("search_overlay_position", true);
    ASSERT_TRUE(testing::poll_overlays(manager_));
    // Takes effect without a poll. The hook stays, so a hotkey can still be heard while the
    // overlays are hidden.
    manager_.toggle_user_visible();
    EXPECT_FALSE(search->isVisible());
    EXPECT_TRUE(manager_.game_focused());
    EXPECT_TRUE(manager_.hotkey_registered());
    manager_.toggle_user_visible();
    EXPECT_TRUE(search->isVisible());
}

TEST_F(OverlayManagerTest, PollingStartsOnlyWithFocusDetectionAndOverlaysEnabled) {
    // Each condition is made false in turn, and start_focus_polling() checks them anew at each
    // call.
    backend_.focus_detection = false;
    manager_.start_focus_polling();
    EXPECT_FALSE(manager_.polling());
    backend_.focus_detection = true;
    config_.set(&AppConfig::overlay_enabled, false);
    manager_.start_focus_polling();
    EXPECT_FALSE(manager_.polling());
    config_.set(&AppConfig::overlay_enabled, true);
    manager_.start_focus_polling();
    EXPECT_TRUE(manager_.polling());
    manager_.stop();
    EXPECT_FALSE(manager_.polling());
}

// A desktop whose foreground question waits until the test lets it answer, as an X display does
// while another thread holds the connection, and that notes the threads that ask it.
class SlowDesktop : public FakeBackend {
public:
    // The asker is noted before the wait, so a question that times out is recorded too. The lock
    // ends with the inner block and is not held during the base class's answer.
    WindowId get_foreground_window_id() override {
        {
            std::unique_lock lock(mutex_);
            askers_.push_back(std::this_thread::get_id());
            // Bounded, so that a manager that asks on the GUI thread fails the test, not hangs it.
            released_.wait_for(lock, std::chrono::seconds(5), [this] { return open_; });
        }
        return FakeBackend::get_foreground_window_id();
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        released_.notify_all();
    }
    std::vector<std::thread::id> askers() {
        std::lock_guard lock(mutex_);
        return askers_;
    }

private:
    std::mutex mutex_;  // guards open_ and askers_
    std::condition_variable released_;
    bool open_ = false;
    std::vector<std::thread::id> askers_;
};

TEST_F(OverlayManagerTest, TheGuiThreadNeverWaitsForTheDesktopsAnswer) {
    // Declared before its manager, which is given a pointer to it, and so destroyed after it.
    SlowDesktop desktop;
    desktop.set_window(MANAGER_GAME, {"Entropia Universe Client", {0, 0, 1280, 720}});
    desktop.set_foreground(MANAGER_GAME);
    OverlayManager manager(config_, &bus_, nullptr, &desktop);
    OverlayWidget search(config_, "search_overlay_position", &manager);
    search.set_wants_visible(true);

    // The GUI thread goes on with its events while the question waits; its answer lets it out.
    bool events_ran = false;
    // Runs when the GUI thread gets back to its events, so the answer depends on that thread being
    // free. A poll that asked the desktop directly would sit out the five seconds first.
    QTimer::singleShot(0, [&] {
        events_ran = true;
        desktop.open();
    });
    EXPECT_TRUE(manager.poll_focus());
    EXPECT_FALSE(manager.poll_focus()) << "one poll out at a time";
    ASSERT_TRUE(testing::settle(manager));
    EXPECT_TRUE(events_ran);
    EXPECT_TRUE(search.isVisible());
    EXPECT_TRUE(manager.hotkey_registered());
    const std::vector<std::thread::id> askers = desktop.askers();
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(askers.empty());
    for (const std::thread::id& id : askers) EXPECT_NE(id, std::this_thread::get_id()) << "asked on the GUI thread";
}

TEST_F(OverlayManagerTest, IntentWaitsForTheGameAndTheCloakComesOffOnce) {
    auto search = overlay("search_overlay_position", true);
    // winId() makes the native window if there is none yet, so the id is valid while the overlay
    // is hidden.
    auto id = static_cast<WindowId>(search->winId());
    EXPECT_EQ(backend_.cloaks(id), 1);
    EXPECT_FALSE(search->isVisible()) << "intent alone shows nothing while the game is not seen";
    ASSERT_TRUE(testing::poll_overlays(manager_));
    EXPECT_TRUE(search->isVisible());
    // Hiding and showing again must not lift the cloak a second time.
    search->hide();
    search->show_overlay();
    EXPECT_EQ(backend_.uncloaks(id), 1);
    search->set_wants_visible(false);
    EXPECT_FALSE(search->isVisible());
    // The keyboard goes to the editor and back, which gives the manager a chance to show the
    // overlay again.
    backend_.set_foreground(EDITOR);
    ASSERT_TRUE(testing::poll_overlays(manager_));
    backend_.set_foreground(MANAGER_GAME);
    ASSERT_TRUE(testing::poll_overlays(manager_));
    EXPECT_FALSE(search->isVisible()) << "no intent, no show";
}

TEST_F(OverlayManagerTest, DraggedOverlaySnapsToItsNeighbourStaysOnTheDesktopAndSavesOnRelease) {
    auto map = overlay("map_overlay_position", true);
    auto search = overlay("search_overlay_position", true);
    ASSERT_TRUE(testing::poll_overlays(manager_));
    map->move(100, 100);
    search->move(600, 100);
    ASSERT_TRUE(map->isVisible() && search->isVisible());

    // Drag the search overlay by its middle so that its left edge lands 7 px from the map's
    // right edge (the map spans x 100..299).
    QPoint grab(100, 50);
    QTest::mousePress(search.get(), Qt::LeftButton, {}, grab);
    // The window goes to the pointer minus the grab point, here 306, 104. That is 7 px from the
    // map's right edge 299 and 4 px from its top at 100, so both snap.
    QPoint target = QPoint(306, 104) + grab;
    QMouseEvent move(QEvent::MouseMove, QPointF(grab), QPointF(target), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(search.get(), &move);
    EXPECT_EQ(search->pos(), QPoint(299, 100));

    QPoint far_away = QPoint(50000, 50000) + grab;
    QMouseEvent leave(QEvent::MouseMove, QPointF(grab), QPointF(far_away), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(search.get(), &leave);
    QRect desktop;
    // right() and bottom() of a QRect are the last pixel inside, as in the geometry functions, so
    // the limits are these minus 50.
    for (QScreen* s : QGuiApplication::screens()) desktop = desktop.united(s->availableGeometry());
    EXPECT_EQ(search->pos(), QPoint(desktop.right() - 50, desktop.bottom() - 50)) << "clamped to the desktop";

    QTest::mouseRelease(search.get(), Qt::LeftButton, {}, grab);
    EXPECT_EQ(config_.get(&AppConfig::search_overlay_position), (IntPair{desktop.right() - 50, desktop.bottom() - 50}));
    // The file has to hold the position too, not just the configuration in memory.
    EXPECT_EQ(testing::written_config(config_).search_overlay_position,
              (IntPair{desktop.right() - 50, desktop.bottom() - 50}));
}

TEST_F(OverlayManagerTest, AMoveOnlyTheWindowSystemReportsGoesBackToTheSavedPlace) {
    config_.set(&AppConfig::search_overlay_position, IntPair{300, 400});
    auto search = overlay("search_overlay_position", true);
    ASSERT_TRUE(testing::poll_overlays(manager_));
    ASSERT_TRUE(search->isVisible());
    ASSERT_EQ(search->pos(), QPoint(300, 400));

    // As openbox's frame makes Qt believe: the window sits at the frame's origin.
    const auto window_system_moves = [&](QPoint to) {
        // Moves the native window and not the widget, then lets Qt deliver the report.
        search->windowHandle()->setPosition(to);
        QCoreApplication::processEvents();
    };
    window_system_moves(QPoint(0, 0));
    EXPECT_EQ(search->pos(), QPoint(300, 400));
    search->resize(350, 189);  // the menu opens
    EXPECT_EQ(search->pos(), QPoint(300, 400));
    search->hide();
    search->show_overlay();
    EXPECT_EQ(search->pos(), QPoint(300, 400));

    // A drag is the user's: the new place stays, and so does the saved one.
    QTest::mousePress(search.get(), Qt::LeftButton, {}, QPoint(10, 10));
    // The grab point is 10, 10, so the pointer at 510, 210 puts the window at 500, 200.
    QMouseEvent drag(QEvent::MouseMove, QPointF(10, 10), QPointF(510, 210), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(search.get(), &drag);
    QTest::mouseRelease(search.get(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(search->pos(), QPoint(500, 200));
    // The place to go back to is now the dragged one, not 300, 400.
    window_system_moves(QPoint(0, 0));
    EXPECT_EQ(search->pos(), QPoint(500, 200));
    EXPECT_EQ(config_.get(&AppConfig::search_overlay_position), (IntPair{500, 200}));
}

TEST_F(OverlayManagerTest, SavedPositionIsClampedAtConstruction) {
    config_.set(&AppConfig::search_overlay_position, IntPair{50000, 50000});
    // The position is checked without showing the overlay, so the clamp has to happen in the
    // constructor.
    auto search = overlay("search_overlay_position", false);
    QRect desktop;
    for (QScreen* s : QGuiApplication::screens()) desktop = desktop.united(s->availableGeometry());
    EXPECT_LE(search->pos().x(), desktop.right() - 50);
    EXPECT_LE(search->pos().y(), desktop.bottom() - 50);
}

TEST_F(OverlayManagerTest, FailedPollsAreLoggedAtDebugLevelAtMostOncePerInterval) {
    auto search = overlay("search_overlay_position", true);
    ASSERT_TRUE(testing::poll_overlays(manager_));
    ASSERT_TRUE(search->isVisible());
    std::chrono::steady_clock::time_point now{};
    // The test moves the time itself, so the interval passes without waiting.
    manager_.set_clock([&] { return now; });
    testing::LogCapture logs;
    auto failures = [&] {
        std::vector<std::string> lines;
        for (const LogRecord& r : logs.records())
            if (r.message.starts_with("Focus poll failed")) {
                EXPECT_EQ(r.level, LogLevel::Debug);
                lines.push_back(r.message);
            }
        return lines;
    };

    backend_.fail_foreground_query = true;
    // The first failure is logged and the next two are held back.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(testing::poll_overlays(manager_));
    EXPECT_EQ(failures(), std::vector<std::string>{"Focus poll failed: the desktop went away"});
    EXPECT_TRUE(search->isVisible()) << "a failed poll changes nothing";

    // One millisecond short of the interval: a third failure is held back.
    now += OVERLAY_POLL_FAILURE_LOG_INTERVAL - std::chrono::milliseconds(1);
    ASSERT_TRUE(testing::poll_overlays(manager_));
    EXPECT_EQ(failures().size(), 1u);
    // The interval is now exactly over, which is enough. The new line counts the failures held
    // back since the first: 2 + 1 = 3, without itself.
    now += std::chrono::milliseconds(1);
    ASSERT_TRUE(testing::poll_overlays(manager_));
    ASSERT_EQ(failures().size(), 2u);
    EXPECT_EQ(failures()[1], "Focus poll failed: the desktop went away (3 more failed polls since the last report)");

    // Polls that work again log nothing.
    backend_.fail_foreground_query = false;
    // The interval has passed again, so the silence comes from the poll that worked.
    now += OVERLAY_POLL_FAILURE_LOG_INTERVAL;
    ASSERT_TRUE(testing::poll_overlays(manager_));
    EXPECT_EQ(failures().size(), 2u);
}

}  // namespace
}  // namespace quillane
