// The recording bar under the offscreen Qt platform, over a capture manager with fake
// components (a recording flag, a webcam whose first frame comes late or never), on a fake clock
// with a scripted free disk space; the tests call the timer slots themselves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "capture/capture_components.h"
#include "capture/capture_constants.h"
#include "capture/capture_events.h"
#include "capture/capture_manager.h"
#include "capture/capture_notices.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "hotkeys/hotkey_events.h"
#include "support/fake_backend.h"
#include "support/modal_driver.h"
#include "support/overlay_test_application.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "support/written_config.h"
#include "ui/capture/recording_bar_overlay.h"
#include "ui/shell/app_signals.h"

namespace quillane {
namespace {

// The flags are atomic because a start can run on the bar's own thread while the test reads or
// sets them on the GUI thread.
struct BarRecording : CaptureRecording {
    bool running() const override { return on; }
    // A refused start returns normally and leaves on false, so the caller can learn of the failure
    // only by asking running() afterwards.
    void start() override { on = !refuse; }
    void stop() override { on = false; }
    std::atomic<bool> on{false};
    std::atomic<bool> refuse{false};  // as a start that found no game frame or no FFmpeg
};

// The frame is a shared pointer that a test swaps between polls: null stands for a camera still
// warming up, a small Mat for its first picture.
struct BarWebcam : CaptureWebcam {
    void stop() override {}
    BgrFrame latest_frame() const override { return frame; }
    BgrFrame frame;  // null: no frame yet
};

// Hands out the same recording and webcam on every call, so a test can keep flipping their state
// after the manager has taken them.
struct BarComponents : CaptureComponents {
    std::shared_ptr<CaptureRecording> make_recording(RecordingHost&) override { return recording; }
    std::shared_ptr<CaptureWebcam> open_webcam(int, int) override {
        // Counted so that a test can tell a click that opened the camera from one that left it
        // alone.
        ++webcam_opens;
        return webcam;
    }
    // Clip actions end here, so that no clip is written.
    std::shared_ptr<ClipSaver> make_clip_saver() override { return std::make_shared<ClipSaver>(); }

    std::shared_ptr<BarRecording> recording = std::make_shared<BarRecording>();
    std::shared_ptr<BarWebcam> webcam = std::make_shared<BarWebcam>();
    int webcam_opens = 0;
};

// Runs action and fails if it opened a modal dialog (which is then rejected).
void expect_no_modal(const std::function<void()>& action) {
    // Queued before the action, because a modal dialog runs its own event loop inside action() and
    // nothing after that call would run until it closes. The zero timer fires in that inner loop
    // and finds the dialog there.
    QTimer::singleShot(0, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            ADD_FAILURE() << "unexpected dialog " << dialog->windowTitle().toStdString();
            // Ends the dialog's inner loop; without it action() would never return and the test
            // would hang instead of failing.
            dialog->reject();
        }
    });
    action();
    // When no dialog opened, the check is still queued here. Running it now keeps it from firing
    // later and rejecting a dialog that another step opens on purpose.
    QCoreApplication::processEvents();
}

class RecordingBarTest : public ::testing::Test {
protected:
    RecordingBarTest() : config_(AppConfig{}, dir_.file("config.json")) {
        // A QApplication has to exist before the first widget is built.
        testing::overlay_test_application();
        // Marks the setup dialog as already seen, so that showing a bar does not block on it. The
        // setup test turns this back off.
        config_.set(&AppConfig::recording_bar_setup_shown, true);
        CaptureManagerOptions options;
        options.platform = &backend_;
        options.components = components_;
        manager_ = std::make_unique<CaptureManager>(config_, bus_, nullptr, nullptr, std::move(options));
        action_token_ = bus_.subscribe(EVENT_HOTKEY_TRIGGERED, [this](const HotkeyTrigger& t) {
            // A start publishes from the bar's thread and other clicks from the GUI thread, so the
            // list is filled under the lock.
            std::lock_guard lock(actions_mutex_);
            actions_.push_back(t.action);
        });
    }
    ~RecordingBarTest() override {
        bus_.unsubscribe(EVENT_HOTKEY_TRIGGERED.name, action_token_);
        // The bar goes before the manager because it holds a raw pointer to it. Both are reset by
        // hand: the bar's callbacks read clock_, free_ and media_checks_, which are declared after
        // bar_ and would otherwise be destroyed before it.
        bar_.reset();
        manager_.reset();
    }

    // The returned reference lasts until the next make_bar() or bar_.reset(). A new bar is fully
    // built before the assignment destroys an older one, so a test that wants no overlap resets
    // bar_ first.
    RecordingBarOverlay& make_bar() {
        RecordingBarOptions options;
        options.clock = [this] { return clock_; };
        options.free_bytes = [this](const std::string&) { return free_; };
        // Reports that encoding is possible each time and counts the calls, so that tests can
        // check which clicks ask for it.
        options.media_check = [this] {
            ++media_checks_;
            return true;
        };
        bar_ = std::make_unique<RecordingBarOverlay>(config_, config_.path(), bus_, signals_, manager_.get(), nullptr,
                                                     std::move(options));
        return *bar_;
    }
    void configure(bool capture, bool clip, bool obs, bool webcam = false) {
        config_.update([&](AppConfig& c) {
            c.capture_enabled = capture;
            c.clip_enabled = clip;
            c.obs_enabled = obs;
            c.clip_webcam_enabled = webcam;
        });
        // The update alone changes only the stored values; the published record is what makes a
        // bar that already exists take on the new look.
        bus_.publish_shared(EVENT_CONFIG_CHANGED, config_changed_record(config_));
    }
    // Free bytes that hold exactly the given seconds at the configured rate.
    static std::uint64_t bytes_for(double seconds) {
        const AppConfig defaults;
        // Bits per second divided by 8 gives bytes per second: at 8,000,000 bit/s, 60 seconds need
        // 60,000,000 bytes. Rounding up matters, since a lost fraction of a byte could turn an
        // expected "~01:00" into "~00:59". The defaults serve as the configured rate because
        // configure() leaves resolution and bitrate alone.
        return static_cast<std::uint64_t>(
            std::ceil(estimate_bitrate_bps(defaults.clip_resolution, defaults.clip_bitrate) / 8.0 * seconds));
    }
    // The widgets are found by object name, so renaming one in the bar makes this return null and
    // breaks the tests that use it.
    QPushButton* button(const char* name) { return bar_->findChild<QPushButton*>(name); }
    QString label() { return bar_->findChild<QLabel*>("statusLabel")->text(); }
    QTimer* timer(const char* name) { return bar_->findChild<QTimer*>(name); }
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    std::vector<std::string> take_actions() {
        std::lock_guard lock(actions_mutex_);
        // Empties the list while reading it, so each call returns just the actions published since
        // the previous one.
        return std::exchange(actions_, {});
    }
    // Waits until a recording start the bar handed to its thread is done.
    void settle() {
        // Events must keep running here, as the bar learns on the GUI thread that its start has
        // ended. A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(testing::run_events_until([this] { return !bar_->starting_recording(); }));
    }

    testing::TempDir dir_;
    SharedConfig config_;
    EventBus bus_;
    AppSignals signals_;
    testing::FakeBackend backend_;
    std::shared_ptr<BarComponents> components_ = std::make_shared<BarComponents>();
    std::unique_ptr<CaptureManager> manager_;
    std::unique_ptr<RecordingBarOverlay> bar_;
    // In seconds; it moves only when a test adds to it, which makes durations and time-outs exact.
    double clock_ = 1000;
    // Empty stands for an unknown amount of free space, for which the bar shows no remaining time.
    std::optional<std::uint64_t> free_;
    int media_checks_ = 0;
    std::mutex actions_mutex_;  // guards actions_: a recording start publishes on the bar's thread
    std::vector<std::string> actions_;
    SubscriptionId action_token_ = 0;
};

TEST_F(RecordingBarTest, ButtonMatrixInactiveLooksOpenTheSettings) {
    const std::string disabled_clip = "Clip buffer disabled \u2014 click to configure";
    const std::string disabled_record = "Video capture disabled \u2014 click to configure";
    // Recording needs capture alone, while clips need both capture and clip. OBS changes the clip
    // button's tip but does not make either button active.
    const struct {
        bool capture, clip, obs;
        std::string clip_tip;  // empty: disabled
        bool record_active;
    } cases[] = {
        {false, false, false, "", false},
        {false, true, false, "", false},
        {true, false, false, "", true},
        {true, true, false, "Save clip", true},
        // OBS mode needs capture_enabled too, as the capture manager does.
        {false, true, true, "", false},
        {true, false, true, "", true},
        {true, true, true, "Save clip (OBS)", true},
    };
    // One bar lives through all the cases, so each row also checks the change from the row before
    // it.
    make_bar();
    QSignalSpy settings(bar_.get(), &RecordingBarOverlay::open_settings);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.capture << c.clip << c.obs);
        configure(c.capture, c.clip, c.obs);
        const bool clip_active = !c.clip_tip.empty();
        EXPECT_EQ(button("clipButton")->toolTip().toStdString(), clip_active ? c.clip_tip : disabled_clip);
        EXPECT_EQ(button("clipButton")->styleSheet(),
                  clip_active ? recording_bar::BTN_STYLE : recording_bar::BTN_DISABLED_STYLE);
        EXPECT_EQ(button("recordButton")->toolTip().toStdString(),
                  c.record_active ? "Start recording" : disabled_record);
        EXPECT_EQ(button("recordButton")->styleSheet(),
                  c.record_active ? recording_bar::BTN_STYLE : recording_bar::BTN_DISABLED_STYLE);

        // The spy keeps adding up over the cases, so each case compares against the count it
        // started with.
        const int settings_before = settings.count();
        media_checks_ = 0;
        click("clipButton");
        click("recordButton");
        // The record click hands its start to a thread; the actions and media checks are complete
        // only once that has ended.
        settle();
        // Every inactive button opens the settings when clicked: with all three flags off that
        // makes 2, with capture alone it makes 1 for the clip button.
        const int inactive = (clip_active ? 0 : 1) + (c.record_active ? 0 : 1);
        EXPECT_EQ(settings.count() - settings_before, inactive);
        std::vector<std::string> expected;
        // The expected order follows the clicks above, clip first and record second.
        if (clip_active) expected.push_back("save_clip");
        if (c.record_active) expected.push_back("toggle_recording");
        EXPECT_EQ(take_actions(), expected);
        // OBS Studio brings its own encoder: no media check there.
        const int checks = c.obs ? 0 : (clip_active ? 1 : 0) + (c.record_active ? 1 : 0);
        EXPECT_EQ(media_checks_, checks);
        // A record click may have left the fake recording. Clearing the flag and sending the
        // signal brings the bar back to idle; otherwise the next row would find the stop look and
        // its click would stop instead of start.
        if (components_->recording->on) {
            components_->recording->on = false;
            emit signals_.recording_stopped(Payload());
        }
    }
    click("screenshotButton");
    EXPECT_EQ(take_actions(), std::vector<std::string>{"screenshot"});
    QSignalSpy gallery(bar_.get(), &RecordingBarOverlay::open_gallery);
    click("galleryButton");
    EXPECT_EQ(gallery.count(), 1);
}

TEST_F(RecordingBarTest, ClickWhileRecordingSendsOnlyTheToggleAndAStopRestoresTheIdleLook) {
    // The webcam is switched on deliberately: stopping must neither open it nor wait for its first
    // frame.
    configure(true, true, false, true);
    make_bar();
    // The flag is what the manager reports, the signal is what makes the bar change its look, so
    // both are needed.
    components_->recording->on = true;
    emit signals_.recording_started(Payload());
    EXPECT_EQ(button("recordButton")->toolTip(), "Stop recording");
    EXPECT_EQ(button("recordButton")->styleSheet(), recording_bar::BTN_RECORDING_STYLE);
    EXPECT_TRUE(timer("recordingTimer")->isActive());
    EXPECT_FALSE(timer("idleTimer")->isActive());

    click("recordButton");
    EXPECT_EQ(take_actions(), std::vector<std::string>{"toggle_recording"});
    EXPECT_EQ(media_checks_, 0);
    EXPECT_EQ(components_->webcam_opens, 0);
    // Checked without settle(): a stop has reached the recording by the time the click returns,
    // unlike a start.
    EXPECT_FALSE(components_->recording->on);

    emit signals_.recording_stopped(Payload());
    EXPECT_EQ(button("recordButton")->toolTip(), "Start recording");
    EXPECT_FALSE(timer("recordingTimer")->isActive());
    EXPECT_TRUE(timer("idleTimer")->isActive());
    EXPECT_FALSE(timer("pulseTimer")->isActive());
}

TEST_F(RecordingBarTest, ABarBuiltDuringARecordingShowsItAndThePulseBlinksTheRecordIcon) {
    configure(true, false, false);
    // Set before the bar exists, so no started signal ever reaches it and it has to take the state
    // from the manager.
    components_->recording->on = true;
    free_ = bytes_for(60);
    make_bar();
    EXPECT_EQ(button("recordButton")->toolTip(), "Stop recording");
    EXPECT_EQ(label(), "00:00 / ~01:00");
    ASSERT_TRUE(timer("pulseTimer")->isActive());

    auto centre = [&] {
        // Draws the icon at 16 by 16 and reads its middle pixel, which lies inside the coloured
        // dot, as a "#rrggbb" string.
        return button("recordButton")->icon().pixmap(16, 16).toImage().pixelColor(8, 8).name().toStdString();
    };
    EXPECT_EQ(centre(), "#e53935");
    // Called directly, with no events running in between, so the real pulse timer cannot slip in
    // an extra blink.
    bar_->pulse_tick();
    EXPECT_EQ(centre(), "#8b1a1a");
    bar_->pulse_tick();
    EXPECT_EQ(centre(), "#e53935");
}

TEST_F(RecordingBarTest, DurationsAndTheRecordingDisplayWithItsDiskRefresh) {
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds. Fractions are cut off, not rounded, so
    // 59.9 stays at 59, and the hours appear only from 3600 on.
    const struct {
        double seconds;
        const char* text;
    } durations[] = {{3725, "01:02:05"}, {59, "00:59"}, {59.9, "00:59"}, {3600, "01:00:00"}, {0, "00:00"}};
    for (const auto& d : durations) EXPECT_EQ(RecordingBarOverlay::format_duration(d.seconds), d.text);

    configure(true, true, false);
    free_ = bytes_for(7200);
    make_bar();
    components_->recording->on = true;
    emit signals_.recording_started(Payload());
    clock_ += 3725;
    // This is the first tick and reads the disk: room for 7200 seconds gives "~02:00:00".
    bar_->update_recording_display();
    EXPECT_EQ(label(), "01:02:05 / ~02:00:00");

    // The estimate is refreshed every fifth tick only.
    free_ = bytes_for(3600);
    // Ticks 2 to 4 must keep the old estimate although free_ has halved. substr(8) skips the
    // elapsed "01:02:05" and leaves the estimate to compare.
    for (int tick = 2; tick <= 4; ++tick) {
        bar_->update_recording_display();
        EXPECT_EQ(label().toStdString().substr(8), " / ~02:00:00") << tick;
    }
    emit signals_.clip_encoding_progress(Payload::of(ClipEncodingInfo{.written = 50, .total = 200}));
    // The fifth tick, which reads the disk again and so shows one hour. 50 of 200 written makes
    // the 25%.
    bar_->update_recording_display();
    EXPECT_EQ(label(), "01:02:05 / ~01:00:00  \u2022 Clip 25%");
}

TEST_F(RecordingBarTest, IdleDisplayShowsObsStateClipProgressAndBufferFill) {
    configure(true, true, true);
    free_ = bytes_for(7200);
    make_bar();
    EXPECT_EQ(label(), "\u25cb 00:00 / ~02:00:00");
    emit signals_.obs_connected(Payload());
    EXPECT_EQ(label(), "\u25cf 00:00 / ~02:00:00");

    // Leaving OBS mode also removes the circle that showed its connection.
    configure(true, true, false);
    // The fill is shown only while the buffer is partly full; an empty or a full one adds no text.
    const struct {
        int fill;
        const char* suffix;
    } fills[] = {{40, "  \u2022 Buffer 40%"}, {100, ""}, {0, ""}};
    for (const auto& f : fills) {
        emit signals_.clip_buffer_progress(Payload::of(ClipBufferProgress{.fill_pct = f.fill}));
        EXPECT_EQ(label(), QString("00:00 / ~02:00:00") + f.suffix) << f.fill;
    }
    // The clip's progress takes the place of the fill, but the 40% must be remembered: once the
    // clip is saved it returns without another buffer signal.
    emit signals_.clip_buffer_progress(Payload::of(ClipBufferProgress{.fill_pct = 40}));
    emit signals_.clip_encoding_started(Payload());
    EXPECT_TRUE(timer("pulseTimer")->isActive());
    emit signals_.clip_encoding_progress(Payload::of(ClipEncodingInfo{.written = 50, .total = 200}));
    EXPECT_EQ(label(), "00:00 / ~02:00:00  \u2022 Clip 25%");
    emit signals_.clip_saved(Payload());
    EXPECT_EQ(label(), "00:00 / ~02:00:00  \u2022 Buffer 40%");
    EXPECT_FALSE(timer("pulseTimer")->isActive());

    // With the free space unknown, the " / ~" part goes and the rest of the line stays.
    free_.reset();
    bar_->update_idle_display();
    EXPECT_EQ(label(), "00:00  \u2022 Buffer 40%");
}

TEST_F(RecordingBarTest, RecordWaitsForTheWebcamsFirstFrameOrTimesOut) {
    configure(true, false, false, true);
    make_bar();
    click("recordButton");
    EXPECT_EQ(label(), "Waiting for webcam...");
    EXPECT_EQ(components_->webcam_opens, 1);
    EXPECT_TRUE(timer("webcamPoll")->isActive());
    // No frame has come yet, so this poll must leave the wait going and publish nothing.
    bar_->poll_webcam();
    EXPECT_TRUE(take_actions().empty());

    // Five seconds are within the limit, so the frame that follows still starts the recording.
    clock_ += 5;
    components_->webcam->frame = std::make_shared<const cv::Mat>(4, 4, CV_8UC3);
    bar_->poll_webcam();
    settle();
    EXPECT_EQ(take_actions(), std::vector<std::string>{"toggle_recording"});
    EXPECT_EQ(label(), "00:00") << "the wait's text gave way to the recording";
    EXPECT_FALSE(timer("webcamPoll")->isActive());

    // Only the flag is cleared and no stopped signal is sent; the next click still counts as a
    // start, as it goes by what the manager reports.
    components_->recording->on = false;
    components_->webcam->frame = nullptr;
    click("recordButton");
    // Exactly 10 seconds is still waiting, and the half second added below passes the limit. These
    // sums are exact in a double, so the edge is not blurred.
    clock_ += 10;
    bar_->poll_webcam();
    EXPECT_EQ(label(), "Waiting for webcam...");
    clock_ += 0.5;
    bar_->poll_webcam();
    EXPECT_EQ(label(), "Webcam timeout");
    EXPECT_FALSE(timer("webcamPoll")->isActive());
    ASSERT_TRUE(timer("webcamTimeoutTimer")->isActive());
    EXPECT_EQ(timer("webcamTimeoutTimer")->interval(), 3000);
    // A frame after the time-out starts nothing.
    components_->webcam->frame = std::make_shared<const cv::Mat>(4, 4, CV_8UC3);
    // The frame is there now, but the wait is over, so this poll must not start a recording the
    // user has been told timed out.
    bar_->poll_webcam();
    // Called in place of waiting out the three real seconds.
    bar_->clear_webcam_timeout();
    EXPECT_EQ(label(), "");
    EXPECT_TRUE(take_actions().empty());
}

TEST_F(RecordingBarTest, ARecordingStartsOffTheGuiThreadWhileTheBarSaysSo) {
    configure(true, false, false);
    make_bar();
    // The capture manager's start (FFmpeg's look-up and launch) is held here until released.
    std::promise<void> release;
    // Shared so that the handler can hold its own copy of the future.
    std::shared_future<void> released = release.get_future().share();
    const std::thread::id gui = std::this_thread::get_id();
    // Starts as true, so the test also fails if the handler never runs.
    std::atomic<bool> started_on_gui{true};
    // The bus calls handlers on the thread that publishes, so waiting in this one holds up the
    // bar's start and shows which thread it is on.
    const auto token = bus_.subscribe(EVENT_HOTKEY_TRIGGERED, [&, released](const HotkeyTrigger& t) {
        if (t.action != "toggle_recording") return;
        started_on_gui = std::this_thread::get_id() == gui;
        released.wait_for(std::chrono::seconds(5));  // only a guard: the test releases it
    });
    click("recordButton");
    // The click has returned while the start still runs.
    EXPECT_TRUE(bar_->starting_recording());
    EXPECT_EQ(label(), "Starting recording...");
    EXPECT_FALSE(button("recordButton")->isEnabled());
    // Progress that arrives during the start must not overwrite its text, yet it is kept: the 40%
    // turns up in the last label of this test.
    emit signals_.clip_buffer_progress(Payload::of(ClipBufferProgress{.fill_pct = 40}));
    EXPECT_EQ(label(), "Starting recording...") << "the idle display waits";
    release.set_value();
    settle();
    // Only after settle(), since the handler refers to local variables of this test and must not
    // be running when they go.
    bus_.unsubscribe(EVENT_HOTKEY_TRIGGERED.name, token);
    EXPECT_FALSE(started_on_gui.load());
    EXPECT_EQ(take_actions(), std::vector<std::string>{"toggle_recording"});
    EXPECT_TRUE(button("recordButton")->isEnabled());
    EXPECT_EQ(button("recordButton")->toolTip(), "Stop recording");

    // A start that fails (here: nothing records) gives the idle look back.
    components_->recording->on = false;
    emit signals_.recording_stopped(Payload());
    // The toggle is still sent, but nothing records and no signal follows, so the bar has to look
    // at the manager once its thread is done.
    components_->recording->refuse = true;
    click("recordButton");
    settle();
    EXPECT_EQ(button("recordButton")->toolTip(), "Start recording");
    EXPECT_EQ(label(), "00:00  • Buffer 40%");
}

TEST_F(RecordingBarTest, SetupDialogAppearsOncePerConfiguration) {
    config_.set(&AppConfig::recording_bar_setup_shown, false);
    make_bar();
    QSignalSpy settings(bar_.get(), &RecordingBarOverlay::open_settings);
    bool shown = false;
    // Set up before the bar is shown, because set_wants_visible(true) does not return until the
    // dialog has closed.
    testing::when_modal<QDialog>([&](QDialog* dialog) {
        shown = true;
        EXPECT_EQ(dialog->windowTitle(), "Recording Setup");
        // Above the always-on-top overlays it is opened from.
        EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        auto* open = dialog->findChild<QPushButton*>("accentButton");
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(open->text(), "Open Settings");
        // Saved before it showed.
        EXPECT_TRUE(testing::written_config(config_).recording_bar_setup_shown);
        QTest::mouseClick(open, Qt::LeftButton);
    });
    bar_->set_wants_visible(true);
    EXPECT_TRUE(shown);
    EXPECT_EQ(settings.count(), 1);

    expect_no_modal([&] {
        bar_->set_wants_visible(false);
        bar_->set_wants_visible(true);
    });
    // A new bar over the same configuration must stay quiet too, which shows that the
    // configuration, not the bar, remembers the dialog.
    bar_.reset();
    make_bar();
    expect_no_modal([&] { bar_->set_wants_visible(true); });
}

}  // namespace
}  // namespace quillane
