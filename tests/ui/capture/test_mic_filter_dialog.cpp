// The microphone settings dialog offscreen: what it opens with and saves (clamped, rounded, the
// reset values), the restarts after changes on a clock of the test's own, the check's start and
// failure reports, and the real previews over the scripted audio library stopping as it closes.
#include "ui/capture/mic_filter_dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "support/fake_audio_backend.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "support/written_config.h"

namespace quillane {
namespace {

using testing::FakeAudioBackend;
using testing::run_events_until;
using testing::TempDir;

// Restart timers on a clock that only the test moves.
class FakeTimers {
public:
    // The factory captures this object, so it must outlive the timers made from it; the fixture
    // keeps it as a member, and the dialogs are locals of the tests.
    RestartTimerFactory factory() {
        return [this](int interval, std::function<void()> fire) {
            auto timer = std::make_shared<Entry>(Entry{interval, std::move(fire), std::nullopt});
            entries_.push_back(timer);
            return std::make_unique<Handle>(*this, timer);
        };
    }
    // Moves the clock to t, firing every timer that falls due on the way, in order.
    void advance_to(int t) {
        // The entries are searched afresh after each firing, because a callback may arm, stop or
        // create timers. On equal due times the strict comparison lets the timer created first go
        // first.
        while (true) {
            std::shared_ptr<Entry> next;
            for (const auto& e : entries_)
                if (e->due && *e->due <= t && (!next || *e->due < *next->due)) next = e;
            if (!next) break;
            // The clock stands at the due time during the callback, so a timer re-armed there
            // counts from that moment and not from t: an interval of 300 due at 300 comes due
            // again at 600, still within one advance_to(5000).
            now_ = *next->due;
            // Cleared before the call, so active() is already false inside the callback and a
            // start() made there is not wiped afterwards.
            next->due.reset();
            next->fire();
        }
        now_ = t;
    }
    int now() const { return now_; }

private:
    struct Entry {
        int interval;
        std::function<void()> fire;
        std::optional<int> due;
    };
    class Handle : public RestartTimer {
    public:
        Handle(FakeTimers& owner, std::shared_ptr<Entry> entry) : owner_(owner), entry_(std::move(entry)) {}
        // Starting an armed timer overwrites its due time, which pushes the firing back: an
        // interval of 300 started at 0 and again at 200 fires once, at 500.
        void start() override { entry_->due = owner_.now_ + entry_->interval; }
        void stop() override { entry_->due.reset(); }
        bool active() const override { return entry_->due.has_value(); }

    private:
        FakeTimers& owner_;
        std::shared_ptr<Entry> entry_;
    };
    int now_ = 0;
    std::vector<std::shared_ptr<Entry>> entries_;
};

// Previews that count how many were made, started and stopped; a start throws when told to. The
// dialog makes and starts them on its start threads.
class FakePreviewLog {
public:
    void made(const MicPreviewOptions& options) {
        std::lock_guard lock(mutex_);
        made_.push_back(options);
    }
    std::size_t made_count() const {
        std::lock_guard lock(mutex_);
        return made_.size();
    }
    MicPreviewOptions made_at(std::size_t i) const {
        std::lock_guard lock(mutex_);
        return made_.at(i);
    }
    void fail_with(std::string error) {
        std::lock_guard lock(mutex_);
        fail_with_ = std::move(error);
    }
    std::string failure() const {
        std::lock_guard lock(mutex_);
        return fail_with_;
    }
    // Atomic because the start threads and the test thread reach these without taking the mutex.
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<double> peak{0.0};

private:
    mutable std::mutex mutex_;  // guards made_ and fail_with_
    std::vector<MicPreviewOptions> made_;
    std::string fail_with_;
};

class FakePreview : public MicPreview {
public:
    explicit FakePreview(FakePreviewLog& log) : log_(log) {}
    void start() override {
        ++log_.starts;
        // The attempt is already counted when this throws, and running_ stays false. An empty text
        // means that the start succeeds.
        if (const std::string error = log_.failure(); !error.empty()) throw std::runtime_error(error);
        running_ = true;
    }
    void stop() override {
        ++log_.stops;
        running_ = false;
    }
    bool running() const override { return running_; }
    double peak() const override { return log_.peak.load(); }

private:
    FakePreviewLog& log_;
    std::atomic<bool> running_{false};
};

// The options are logged before the preview exists, so made_count() also rises for a preview whose
// start then throws. The log is captured by reference and has to outlive the previews.
MicPreviewFactory fake_factory(FakePreviewLog& log) {
    return [&log](const MicPreviewOptions& options) {
        log.made(options);
        return std::make_unique<FakePreview>(log);
    };
}

class MicFilterDialogTest : public ::testing::Test {
protected:
    MicFilterDialogTest() : path(dir.file("config.json")), config(AppConfig{}, path) {
        bus.subscribe(EVENT_CONFIG_CHANGED, [this] { ++announced; });
    }
    // The order is check, meter, timer. Both preview factories have the same type, so swapping
    // them would still compile but count into the wrong log.
    MicDialogHooks fakes() { return {fake_factory(checks), fake_factory(meters), timers.factory()}; }
    QPushButton* button(MicFilterDialog& dialog, const char* text) {
        for (auto* b : dialog.findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }
    // The click only begins the start, which finishes on another thread, so events must run until
    // the label changes. A failed ASSERT here ends this helper, not the test that called it.
    void start_check(MicFilterDialog& dialog) {
        dialog.check_button()->click();
        ASSERT_TRUE(run_events_until([&] { return dialog.check_button()->text() == "Stop Check"; }));
    }

    // Members are built in the order of declaration: path needs dir, and config needs path.
    TempDir dir;
    std::string path;
    SharedConfig config;
    EventBus bus;
    int announced = 0;
    FakeTimers timers;
    FakePreviewLog checks;
    FakePreviewLog meters;
};

TEST_F(MicFilterDialogTest, OpensClampedAndSavesThirteenRoundedKeys) {
    // The values break different limits: 1.005 falls between whole percents, 0.0005 is under the
    // smallest threshold of 0.001, 2.26 has a decimal too many and 9000 is over the longest
    // release of 5000.
    config.update([](AppConfig& c) {
        c.clip_audio_mic_gain = 1.005;
        c.clip_audio_gate_threshold = 0.0005;
        c.clip_audio_gate_ratio = 2.26;
        c.clip_audio_comp_release = 9000.0;
        c.clip_audio_ns_mix = 0.5;
        c.clip_audio_compressor = false;
        c.clip_mic_device = "Headset Microphone";
    });
    MicFilterDialog dialog(config, path, bus, nullptr, fakes());
    EXPECT_EQ(dialog.windowTitle(), "Mic Settings");
    EXPECT_EQ(dialog.volume_slider()->value(), 100);
    EXPECT_EQ(dialog.volume_label()->text(), "100%");
    EXPECT_EQ(dialog.strength_slider()->value(), 50);
    EXPECT_DOUBLE_EQ(dialog.spin_boxes()[0]->value(), 0.001);
    // The meter runs from the opening, with the saved microphone and the values shown.
    ASSERT_TRUE(run_events_until([&] { return dialog.meter_poll()->isActive(); }));
    const MicPreviewOptions meter = meters.made_at(0);
    EXPECT_EQ(meter.mic_device, "Headset Microphone");
    EXPECT_DOUBLE_EQ(meter.mic_gain, 1.0);
    ASSERT_TRUE(meter.filters);
    EXPECT_FALSE(meter.filters->compressor);
    EXPECT_DOUBLE_EQ(meter.filters->ns_mix, 0.5);

    dialog.volume_slider()->setValue(150);
    EXPECT_EQ(dialog.volume_label()->text(), "150%");
    button(dialog, "Save")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(announced, 1);
    // Fields nobody touched are also saved as the dialog shows them, so 2.26 becomes 2.3 and 9000
    // becomes 5000. Only the volume was moved by hand, and 150 percent is stored as 1.5.
    const AppConfig saved = testing::written_config(config);
    EXPECT_DOUBLE_EQ(saved.clip_audio_mic_gain, 1.5);
    EXPECT_DOUBLE_EQ(saved.clip_audio_gate_threshold, 0.001);
    EXPECT_DOUBLE_EQ(saved.clip_audio_gate_ratio, 2.3);
    EXPECT_DOUBLE_EQ(saved.clip_audio_comp_release, 5000.0);
    EXPECT_DOUBLE_EQ(saved.clip_audio_ns_mix, 0.5);
    EXPECT_FALSE(saved.clip_audio_compressor);
    EXPECT_TRUE(saved.clip_audio_noise_gate);
    // Saving closes the dialog, which has to stop the meter exactly once.
    EXPECT_EQ(meters.stops.load(), 1);
}

TEST_F(MicFilterDialogTest, AMissingNoiseModelIsSaidUnderNoiseSuppressionAndAPresentOneReachesThePreviews) {
    std::optional<std::filesystem::path> model;
    MicDialogHooks hooks = fakes();
    // Captured by reference, so assigning model later changes what these same hooks answer for the
    // second dialog.
    hooks.find_model = [&model] { return model; };
    {
        MicFilterDialog dialog(config, path, bus, nullptr, hooks);
        EXPECT_FALSE(dialog.model_note()->isHidden());
        const QString note = dialog.model_note()->text();
        EXPECT_NE(note.indexOf("bd.rnnn"), -1) << note.toStdString();
        EXPECT_NE(note.indexOf(".quillane/bin"), -1) << "where to put it by hand: " << note.toStdString();
        // Waiting for the first dialog's meter fixes its place in the log, so index 1 below
        // belongs to the second dialog.
        ASSERT_TRUE(run_events_until([&] { return meters.made_count() == 1; }));
    }
    model = dir.path() / "bin" / "bd.rnnn";
    MicFilterDialog dialog(config, path, bus, nullptr, hooks);
    EXPECT_TRUE(dialog.model_note()->isHidden());
    ASSERT_TRUE(run_events_until([&] { return meters.made_count() == 2; }));
    const MicPreviewOptions meter = meters.made_at(1);
    ASSERT_TRUE(meter.find_model);
    EXPECT_EQ(meter.find_model(), model) << "the meter's denoiser uses the model the dialog found";
}

TEST_F(MicFilterDialogTest, ResetThenSaveStoresTheDialogsResetValues) {
    // Each of these differs from its reset value, so a control that the reset skipped would show
    // up in the saved result.
    config.update([](AppConfig& c) {
        c.clip_audio_mic_gain = 2.5;
        c.clip_audio_noise_gate = false;
        c.clip_audio_noise_suppression = false;
        c.clip_audio_comp_threshold = -50.0;
    });
    MicFilterDialog dialog(config, path, bus, nullptr, fakes());
    button(dialog, "Reset All to Defaults")->click();
    // The reset announces nothing by itself; that waits for save().
    EXPECT_EQ(announced, 0);
    dialog.save();
    const AppConfig saved = testing::written_config(config);
    EXPECT_DOUBLE_EQ(saved.clip_audio_mic_gain, 1.0);
    EXPECT_TRUE(saved.clip_audio_noise_gate && saved.clip_audio_noise_suppression && saved.clip_audio_compressor);
    EXPECT_DOUBLE_EQ(saved.clip_audio_gate_threshold, 0.01);
    EXPECT_DOUBLE_EQ(saved.clip_audio_gate_ratio, 10.0);
    EXPECT_DOUBLE_EQ(saved.clip_audio_gate_attack, 5.0);
    EXPECT_DOUBLE_EQ(saved.clip_audio_gate_release, 200.0);
    EXPECT_DOUBLE_EQ(saved.clip_audio_comp_threshold, -20.0);
    EXPECT_DOUBLE_EQ(saved.clip_audio_comp_ratio, 4.0);
    EXPECT_DOUBLE_EQ(saved.clip_audio_ns_mix, 1.0);
}

TEST_F(MicFilterDialogTest, ChangesRestartTheCheckAndTheMeterOnceAfterTheLast) {
    MicFilterDialog dialog(config, path, bus, nullptr, fakes());
    ASSERT_TRUE(run_events_until([&] { return dialog.meter_poll()->isActive(); }));
    start_check(dialog);
    // Five different boxes change at 0, 50, 100, 150 and 200, each before the delay begun by the
    // previous change has run out.
    for (int i = 0; i < 5; ++i) {
        timers.advance_to(i * 50);
        dialog.spin_boxes()[static_cast<std::size_t>(i)]->stepUp();
    }
    // The check restarts 300 after the last change at 200, so 499 is still quiet and 500 fires. A
    // delay counted from the first change would have fired at 300.
    timers.advance_to(499);
    EXPECT_EQ(checks.stops.load(), 0);
    timers.advance_to(500);
    EXPECT_EQ(checks.stops.load(), 1);
    ASSERT_TRUE(run_events_until([&] { return dialog.check_button()->text() == "Stop Check"; }));
    ASSERT_EQ(checks.made_count(), 2U);
    EXPECT_DOUBLE_EQ(checks.made_at(1).filters->gate_ratio, 2.5);  // the new values
    // Nothing by 699 means that the meter waits at least 500 after the change at 200, longer than
    // the check.
    timers.advance_to(699);
    EXPECT_EQ(meters.stops.load(), 0);
    // Going far past both delays shows that neither restart happens a second time.
    timers.advance_to(5000);
    EXPECT_EQ(meters.stops.load(), 1);
    EXPECT_EQ(checks.stops.load(), 1);
    ASSERT_TRUE(run_events_until([&] { return dialog.meter_poll()->isActive(); }));
    EXPECT_EQ(meters.made_count(), 2U);
    EXPECT_EQ(checks.made_count(), 2U);

    // Without a check running, a change restarts the meter only.
    dialog.check_button()->click();
    // Stopping takes effect within the click, so no events need to run before these checks, unlike
    // after a start.
    EXPECT_EQ(dialog.check_button()->text(), "Audio Check");
    EXPECT_EQ(checks.stops.load(), 2);
    dialog.noise_gate_box()->toggle();
    timers.advance_to(10000);
    EXPECT_EQ(meters.stops.load(), 2);
    ASSERT_TRUE(run_events_until([&] { return dialog.meter_poll()->isActive(); }));
    EXPECT_EQ(checks.made_count(), 2U);
    EXPECT_EQ(meters.made_count(), 3U);
}

TEST_F(MicFilterDialogTest, CheckStartsDisabledAndAFailureReplacesTheLevelBar) {
    MicFilterDialog dialog(config, path, bus, nullptr, fakes());
    // isVisible() is false for a child of a window that was never shown, so the checks on the
    // label and the bar need this.
    dialog.show();
    checks.fail_with("Invalid number of channels");
    dialog.check_button()->click();
    EXPECT_FALSE(dialog.check_button()->isEnabled());
    dialog.check_button()->click();  // ignored while the check starts
    ASSERT_TRUE(run_events_until([&] { return dialog.check_button()->isEnabled(); }));
    // A single preview shows that the second click did not queue another start.
    EXPECT_EQ(checks.made_count(), 1U);
    EXPECT_EQ(dialog.error_label()->text(), "Error: Invalid number of channels");
    EXPECT_TRUE(dialog.error_label()->isVisible());
    EXPECT_FALSE(dialog.level_bar()->isVisible());
    EXPECT_EQ(dialog.check_button()->text(), "Audio Check");
    EXPECT_FALSE(dialog.check_running());

    checks.fail_with("");
    start_check(dialog);
    EXPECT_FALSE(dialog.error_label()->isVisible());
    EXPECT_TRUE(dialog.level_bar()->isVisible());
}

TEST_F(MicFilterDialogTest, LevelBarHoldsThePeakThenLetsItFall) {
    LevelBar bar;
    bar.set_level(1.5);
    EXPECT_DOUBLE_EQ(bar.level(), 1.0);
    bar.set_level(0.2);
    for (int i = 0; i < 9; ++i) bar.set_level(0.2);  // 0.5 s held
    EXPECT_DOUBLE_EQ(bar.peak_mark(), 1.0);
    // The ten calls at 0.2 above use up the hold, and this eleventh one lowers the mark by 0.02.
    bar.set_level(0.2);
    EXPECT_DOUBLE_EQ(bar.peak_mark(), 0.98);
    // Another step down would give 0.96, so the higher new level takes over as the mark.
    bar.set_level(0.975);
    EXPECT_DOUBLE_EQ(bar.peak_mark(), 0.975);  // never below the level
}

TEST_F(MicFilterDialogTest, RealPreviewsDriveTheBarAndStopAtOnceOnClose) {
    auto backend = std::make_shared<FakeAudioBackend>();
    MicPreviewOptions base;
    base.backend = backend;
    base.find_ffmpeg = [](const std::string&) { return std::nullopt; };  // the gain-only previews
    // Only the backend and the ffmpeg lookup are replaced in the copy, so the device, gain and
    // filters chosen by the dialog still reach the real previews.
    const auto with_backend = [base](const MicPreviewOptions& o) {
        MicPreviewOptions copy = o;
        copy.backend = base.backend;
        copy.find_ffmpeg = base.find_ffmpeg;
        return copy;
    };
    MicDialogHooks hooks;
    hooks.make_check = [&](const MicPreviewOptions& o) { return std::make_unique<AudioCheck>(with_backend(o)); };
    hooks.make_meter = [&](const MicPreviewOptions& o) { return std::make_unique<FilteredMicMeter>(with_backend(o)); };
    hooks.make_timer = timers.factory();
    MicFilterDialog dialog(config, path, bus, nullptr, hooks);
    ASSERT_TRUE(run_events_until([&] { return dialog.meter_poll()->isActive(); }));
    ASSERT_TRUE(backend->last_input()->deliver(1024, 0.3F));
    // Polling by hand avoids waiting for the poll timer. The delivered 0.3 shows as 0.6 on the
    // bar.
    dialog.poll_meter();
    EXPECT_NEAR(dialog.level_bar()->level(), 0.6, 1e-6);

    start_check(dialog);
    ASSERT_EQ(backend->outputs().size(), 1U);
    // The check opened its input after the meter did, so the last input is now the check's.
    // Delivering 4 leads to 8 written values, two for each one delivered.
    auto check_input = backend->last_input();
    ASSERT_TRUE(check_input->deliver(4, 0.1F));
    EXPECT_EQ(backend->outputs()[0]->written().size(), 8U);
    // No events run between this call and the checks, and the dialog still exists, so the devices
    // must be closed inside reject() itself and not by a later event or a destructor.
    dialog.reject();
    EXPECT_TRUE(check_input->closed());
    EXPECT_TRUE(backend->outputs()[0]->closed());
    EXPECT_FALSE(dialog.meter_poll()->isActive());
    for (const auto& input : backend->inputs()) EXPECT_TRUE(input->closed());
    EXPECT_EQ(backend->sessions_alive(), 0);
}

}  // namespace
}  // namespace quillane
