// The main window's delivery of notifications over a fake game: the real notification manager,
// centre, overlay manager and toasts; a tray and sounds that record what they are asked. The
// notifications come in as the tracker's bus events, published on the GUI thread, so each one is
// delivered before publish returns.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "api/quillane_client.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "notifications/notification.h"
#include "notifications/notification_manager.h"
#include "overlay/overlay_manager.h"
#include "overlay/toast_manager.h"
#include "support/fake_backend.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/overlay_poll.h"
#include "support/overlay_test_application.h"
#include "support/temp_dir.h"
#include "ui/notifications/notification_center.h"
#include "ui/shell/app_signals.h"
#include "ui/shell/bell_button.h"
#include "ui/shell/icon_sidebar.h"
#include "ui/shell/main_window.h"
#include "ui/shell/tray_notifier.h"
#include "ui/widgets/sound_player.h"

namespace quillane {
namespace {

using testing::FakeBackend;
using testing::FakeService;

// Sends tracker notices through a real main window and checks where they end up: a toast over the
// game, a tray message without it, the unread badges, the sound and the window flash. The fixture
// builds the window on a fake backend and web service, and its hooks pass toasts and the search
// count back to fixture members. Toast or tray follows game_focused(), which changes with a poll,
// so tests that check the place call game_visible() before notify(). Later tests cover capture
// sounds, the notification centre and the polling of the service.
constexpr WindowId DELIVERY_GAME = 4242;

class RecordingTray : public TrayNotifier {
public:
    void show_icon(const QIcon&, const QString&, QMenu*) override {}
    void show_message(const QString& title, const QString& text, MessageIcon, int duration_ms) override {
        messages.push_back({title, text, duration_ms});
    }
    struct Message {
        QString title;
        QString text;
        int duration_ms;
    };
    std::vector<Message> messages;
};

// Counts the effects made and played, by file name.
struct SoundRecord {
    // Reading a missing name with operator[] adds an entry of 0, so a test that wants these maps
    // empty has to call empty() before any such read.
    std::map<std::string, int> made;
    std::map<std::string, int> played;
};

class RecordingSound : public SoundEffect {
public:
    RecordingSound(SoundRecord& record, std::string name) : record_(record), name_(std::move(name)) {}
    void play() override { ++record_.played[name_]; }

private:
    SoundRecord& record_;
    std::string name_;
};

class DeliveryTest : public ::testing::Test {
protected:
    // With with_sounds false the assets directory is made but left empty. The config path is taken
    // from dir_, which works because dir_ is declared before config_.
    explicit DeliveryTest(bool with_sounds = true) : config_(AppConfig{}, dir_.file("config.json")) {
        testing::overlay_test_application();
        const std::filesystem::path assets = dir_.file("assets");
        std::filesystem::create_directories(assets);
        if (with_sounds) {
            // Four bytes are enough, because RecordingSound never opens the file; its presence
            // decides whether an effect is made at all.
            for (const char* name : {"notification.wav", "screenshot.wav", "clip_saved.wav"})
                std::ofstream(assets / name) << "RIFF";
        }
        config_.set(&AppConfig::quillane_base_url, web_.base_url());
        QuillaneClient::Options options;
        options.transport.wait = [](std::chrono::milliseconds) {};
        client_ = std::make_unique<QuillaneClient>(config_, &auth_, &bus_, options);
        wire_signals(bus_, app_signals_);
        // The game is in front from the start, but no poll has run yet, so overlays_ does not know
        // it until game_visible() is called.
        backend_.set_window(DELIVERY_GAME, {"Entropia Universe Client", {0, 0, 1280, 720}});
        backend_.set_foreground(DELIVERY_GAME);

        MainWindowServices services{config_, dir_.file("config.json"), bus_, app_signals_};
        services.platform = &backend_;
        services.quillane_client = client_.get();
        services.assets_dir = assets.string();
        // Ownership goes to the caller, so the plain pointer is taken first; it must not be used
        // once the window is gone.
        services.make_tray = [this] {
            auto tray = std::make_unique<RecordingTray>();
            tray_ = tray.get();
            return tray;
        };
        services.make_sound = [this](const std::string& path, double volume) -> std::unique_ptr<SoundEffect> {
            EXPECT_DOUBLE_EQ(volume, 0.5);
            const std::string name = std::filesystem::path(path).filename().string();
            ++sounds_.made[name];
            return std::make_unique<RecordingSound>(sounds_, name);
        };
        PageFactories factories = placeholder_page_factories(services.dev_build);
        factories.notification_center = make_notification_center;
        window_ = std::make_unique<MainWindow>(std::move(services), std::move(factories));
        // A child widget counts as visible in Qt only when its window is shown, and the centre
        // tests rely on isVisible().
        window_->show();
        // Setting the hooks calls set_search_unread at once, which turns search_unread_ from -1
        // into 0.
        window_->set_notification_overlays(NotificationOverlayHooks{
            .game_focused = [this] { return overlays_.game_focused(); },
            .show_toast = [this](const Notification& n) { toasts_.show_toast(n); },
            .set_search_unread = [this](int count) { search_unread_ = count; },
        });
    }
    // The window goes before overlays_ is stopped, since its hooks still call into overlays_ and
    // toasts_. No event loop comes back to do it, so objects given to deleteLater() are deleted
    // here by sending their events directly.
    ~DeliveryTest() override {
        toasts_.clear();
        window_.reset();
        overlays_.stop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Uses the daily-ready event for each notice, which is why the toast test can expect one fixed
    // colour.
    void notify(const std::string& title, const std::string& body = "") {
        bus_.publish(EVENT_TRACKER_DAILY_READY, TrackerNotice{.title = title, .body = body});
    }
    // Changes the backend, then polls, because the manager sees the change no earlier. A failed
    // ASSERT leaves this helper but not the calling test, which goes on.
    void game_visible(bool visible) {
        if (visible) {
            backend_.set_window(DELIVERY_GAME, {"Entropia Universe Client", {0, 0, 1280, 720}});
        } else {
            backend_.remove_window(DELIVERY_GAME);
        }
        ASSERT_TRUE(testing::poll_overlays(overlays_));
        ASSERT_EQ(overlays_.game_focused(), visible);
    }
    int bell_count() const { return static_cast<BellButton*>(window_->sidebar()->bell_button())->unread_count(); }

    // Declared first and so destroyed last, after the client and the window that send it requests.
    FakeService web_;
    testing::TempDir dir_;
    SharedConfig config_;
    EventBus bus_;
    AppSignals app_signals_;
    testing::FakeTokenProvider auth_;
    std::unique_ptr<QuillaneClient> client_;
    FakeBackend backend_;
    OverlayManager overlays_{config_, &bus_, nullptr, &backend_};
    ToastManager toasts_{config_};
    RecordingTray* tray_ = nullptr;
    SoundRecord sounds_;
    // No unread count is -1, so any other value shows that the hook was called.
    int search_unread_ = -1;
    std::unique_ptr<MainWindow> window_;
};

// A notice over the game has to reach the toast, both badges and the sound and leave the tray
// empty. Ninety-nine more then show that the counts run on while the toasts stop at
// TOAST_MAX_VISIBLE.
TEST_F(DeliveryTest, OverTheGameANotificationIsAToastInItsColourWithBadgesAndSound) {
    game_visible(true);
    ASSERT_NE(tray_, nullptr);
    EXPECT_EQ(search_unread_, 0) << "setting the overlays shows the count at once";
    // Read before the notice: one flash is expected when the window is not active and none when it
    // is, so the test passes whichever state the platform gives.
    const bool inactive = !window_->isActiveWindow();
    notify("Daily ready", "Go hunting");
    ASSERT_EQ(toasts_.active().size(), 1u);
    EXPECT_EQ(toasts_.active()[0]->source_colour(), "#e879f9");
    EXPECT_EQ(toasts_.active()[0]->notification().title, "Daily ready");
    EXPECT_TRUE(tray_->messages.empty());
    EXPECT_EQ(bell_count(), 1);
    EXPECT_EQ(search_unread_, 1);
    EXPECT_EQ(sounds_.played["notification.wav"], 1);
    EXPECT_EQ(backend_.flashes().size(), inactive ? 1u : 0u);

    // 1 + 99 = 100 unread: the number itself is kept and only the badge's text is cut to 99+.
    for (int i = 0; i < 99; ++i) notify("more");
    EXPECT_EQ(bell_count(), 100);
    EXPECT_EQ(BellButton::badge_text(bell_count()), "99+");
    EXPECT_EQ(search_unread_, 100);
    EXPECT_EQ(sounds_.made["notification.wav"], 1) << "the effect is made once";
    EXPECT_EQ(toasts_.active().size(), static_cast<std::size_t>(TOAST_MAX_VISIBLE));
}

TEST_F(DeliveryTest, WithoutTheGameItGoesToTheTrayCutTo200Characters) {
    game_visible(false);
    notify("Away", std::string(300, 'x'));
    EXPECT_TRUE(toasts_.active().empty());
    ASSERT_EQ(tray_->messages.size(), 1u);
    EXPECT_EQ(tray_->messages[0].title, "Away");
    EXPECT_EQ(tray_->messages[0].text, QString(200, 'x'));
    EXPECT_EQ(tray_->messages[0].duration_ms, 5000);

    // Characters, not UTF-16 units: an emoji across the cut is kept whole.
    const std::string emoji = "\xf0\x9f\x98\x80";
    // 199 letters and the emoji make 200 characters but 201 UTF-16 units, as the emoji needs two.
    // A cut by units would leave half of it, while this one drops just the tail.
    notify("Wide", std::string(199, 'x') + emoji + "tail");
    ASSERT_EQ(tray_->messages.size(), 2u);
    EXPECT_EQ(tray_->messages[1].text, QString(199, 'x') + QString::fromUtf8(emoji.c_str()));
}

TEST_F(DeliveryTest, SwitchesLeaveTheRestOfTheDelivery) {
    game_visible(true);
    // With toasts off and the game in front the notice does not fall back to the tray.
    config_.set(&AppConfig::notification_toast_enabled, false);
    notify("quiet");
    EXPECT_TRUE(toasts_.active().empty());
    EXPECT_TRUE(tray_->messages.empty());
    EXPECT_EQ(bell_count(), 1);
    EXPECT_EQ(sounds_.played["notification.wav"], 1);
    config_.set(&AppConfig::notification_sound_enabled, false);
    notify("silent");
    EXPECT_EQ(sounds_.played["notification.wav"], 1);
    EXPECT_EQ(bell_count(), 2);

    // Any other payload on the notification event changes nothing.
    bus_.publish(EVENT_NOTIFICATION, Json{{"title", "not a record"}});
    EXPECT_EQ(bell_count(), 2);
}

// Effects are silent during a recording, and the clip sound marks its end. The steps build on one
// another, both in their totals and in the settings they leave behind, so their order matters.
TEST_F(DeliveryTest, CaptureSoundsFollowTheRecordingAndTheSwitches) {
    Payload none;
    struct Step {
        const char* what;
        std::function<void()> act;
        int notification, screenshot, clip;  // totals played after the step
    };
    const std::vector<Step> steps{
        {"recording starts", [&] { emit app_signals_.recording_started(none); }, 0, 0, 0},
        {"notification while recording", [&] { notify("n"); }, 0, 0, 0},
        {"screenshot while recording", [&] { emit app_signals_.screenshot_saved(none); }, 0, 0, 0},
        {"clip while recording", [&] { emit app_signals_.clip_saved(none); }, 0, 0, 0},
        {"recording stops", [&] { emit app_signals_.recording_stopped(none); }, 0, 0, 1},
        {"notification", [&] { notify("n"); }, 1, 0, 1},
        {"screenshot", [&] { emit app_signals_.screenshot_saved(none); }, 1, 1, 1},
        {"automatic captures with clip audio",
         [&] {
             // Both settings together silence the screenshot sound, so its total stays at 1.
             config_.set(&AppConfig::capture_enabled, true);
             config_.set(&AppConfig::clip_audio_enabled, true);
             emit app_signals_.screenshot_saved(none);
         },
         1, 1, 1},
        {"screenshot sound off",
         [&] {
             // Switched off again, so that the silence can come from the screenshot switch alone.
             config_.set(&AppConfig::clip_audio_enabled, false);
             config_.set(&AppConfig::screenshot_sound_enabled, false);
             emit app_signals_.screenshot_saved(none);
         },
         1, 1, 1},
        {"clip sound off",
         [&] {
             config_.set(&AppConfig::clip_sound_enabled, false);
             emit app_signals_.clip_saved(none);
         },
         1, 1, 1},
        {"clip",
         [&] {
             config_.set(&AppConfig::clip_sound_enabled, true);
             emit app_signals_.clip_saved(none);
         },
         1, 1, 2},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(sounds_.played["notification.wav"], step.notification) << step.what;
        EXPECT_EQ(sounds_.played["screenshot.wav"], step.screenshot) << step.what;
        EXPECT_EQ(sounds_.played["clip_saved.wav"], step.clip) << step.what;
    }
    EXPECT_EQ(sounds_.made["screenshot.wav"], 1);
    // Played twice but made once: the effect is kept and used again.
    EXPECT_EQ(sounds_.made["clip_saved.wav"], 1);
}

class DeliveryWithoutSounds : public DeliveryTest {
protected:
    DeliveryWithoutSounds() : DeliveryTest(false) {}
};

TEST_F(DeliveryWithoutSounds, AMissingFileKeepsTheRunSilent) {
    notify("first");
    emit app_signals_.screenshot_saved(Payload{});
    // The file that turns up later is never looked for again.
    std::ofstream(std::filesystem::path(dir_.file("assets")) / "notification.wav") << "RIFF";
    notify("second");
    EXPECT_TRUE(sounds_.made.empty());
    EXPECT_TRUE(sounds_.played.empty());
    EXPECT_EQ(bell_count(), 2);
}

TEST_F(DeliveryTest, TheBellTogglesTheCentreAboveTheStatusBarAndAPressElsewhereHidesIt) {
    auto* centre = qobject_cast<NotificationCenter*>(window_->notification_center());
    window_->resize(1000, 700);
    QPushButton* bell = window_->sidebar()->bell_button();
    EXPECT_FALSE(centre->isVisible());
    QTest::mouseClick(bell, Qt::LeftButton);
    ASSERT_TRUE(centre->isVisible());
    // For a height of 700 y is 178, and after the resize to 640 it is 118, so the distance from
    // the window's bottom edge stays the same.
    EXPECT_EQ(centre->pos(), QPoint(48, 700 - 22 - 500));
    // This press also lands outside the centre. If that hid it and the click then toggled it, the
    // centre would open again.
    QTest::mouseClick(bell, Qt::LeftButton);
    EXPECT_FALSE(centre->isVisible()) << "the bell's own click closes it, once";

    QTest::mouseClick(bell, Qt::LeftButton);
    ASSERT_TRUE(centre->isVisible());
    window_->resize(1000, 640);
    EXPECT_EQ(centre->pos(), QPoint(48, 640 - 22 - 500));
    QTest::mouseClick(centre, Qt::LeftButton);
    EXPECT_TRUE(centre->isVisible()) << "a press inside keeps it";
    QTest::mouseClick(window_->pages(), Qt::LeftButton);
    EXPECT_FALSE(centre->isVisible());

    // After the last resize too: the bottom edge just above the status bar.
    window_->resize(1000, 900);
    // The window grew while the centre was hidden, so opening it must not bring back the old
    // place.
    QTest::mouseClick(bell, Qt::LeftButton);
    EXPECT_EQ(centre->pos(), QPoint(48, window_->height() - 22 - 500));
}

TEST_F(DeliveryTest, AReadInTheCentreMovesTheBadges) {
    notify("one");
    notify("two");
    EXPECT_EQ(bell_count(), 2);
    window_->notification_manager().mark_all_read();
    emit window_->notification_center()->read_state_changed();
    EXPECT_EQ(bell_count(), 0);
    EXPECT_EQ(search_unread_, 0);
}

// Holds the service's reply so that the second tick surely falls inside the first poll. The
// handler uses this function's locals from the service's thread, so the polls have to be joined
// before the test returns.
TEST_F(DeliveryTest, ATickWhilstThePollIsRunningIsSkipped) {
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    bool released = false;
    web_.on("GET", "/api/notifications", [&](const httplib::Request&, httplib::Response& response) {
        std::unique_lock lock(mutex);
        ++arrived;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        response.set_content(R"({"rows": []})", "application/json");
    });
    ASSERT_TRUE(window_->poll_notifications_tick());
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return arrived == 1; });
    }
    EXPECT_FALSE(window_->poll_notifications_tick()) << "the reply is still held";
    {
        std::lock_guard lock(mutex);
        // Stays true, so the handler answers the third tick's request without waiting.
        released = true;
    }
    changed.notify_all();
    window_->join_polls();
    EXPECT_TRUE(window_->poll_notifications_tick());
    window_->join_polls();
    // Three ticks but two requests: the skipped one sent nothing.
    EXPECT_EQ(web_.count("GET", "/api/notifications"), 2u);
}

}  // namespace
}  // namespace quillane
