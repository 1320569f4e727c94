// The capture manager's lifecycle and live reconfiguration against fake components, and its
// own-global triggers and capture actions on a fake clock with fake timers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "auth/auth_events.h"
#include "capture/capture_events.h"
#include "capture/capture_manager.h"
#include "chat_parser/chat_events.h"
#include "chat_parser/chat_records.h"
#include "chat_parser/chat_time.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "core/iso_time.h"
#include "hotkeys/hotkey_events.h"
#include "ocr/frames/frame_distributor.h"
#include "platform/game_window.h"
#include "support/fake_backend.h"
#include "support/fake_capturer.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;
using testing::FakeBackend;
using testing::FakeCapturer;
using testing::TempDir;

// The one window that process_id_for_window below gives a process, 777. Any other id gets 0.
constexpr WindowId GAME = 42;
// The same 640 by 480 as the frame the fixture's capturer hands out, which is 480 rows by 640
// columns.
const WindowGeometry GAME_GEOMETRY{0, 0, 640, 480};

// What the fake components were asked to do, from any thread.
class CallLog {
public:
    // Takes the string by value and moves it in, so callers can pass a freshly built text. The
    // lock is needed because stops can arrive from other threads while the test thread logs or
    // takes.
    void add(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    // The calls since the last take, sorted: stops of audio run on threads of their own.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        // Swapping into an empty local leaves calls_ empty, so the next take sees only later
        // calls. Sorting drops the order of the calls but keeps duplicates: an expected list
        // checks which calls came and how often, not their sequence, and must itself be written in
        // alphabetical order.
        std::vector<std::string> out;
        out.swap(calls_);
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// An empty device string stands for the system default. Spelling it out keeps log entries such as
// "mic open default" readable and distinct from a named device.
std::string device_name(const std::string& device) { return device.empty() ? "default" : device; }

// One class serves all three audio sources; the name given at opening tells them apart in the log.
// It holds a reference to the log, which therefore has to outlive it.
struct FakeAudio : CaptureAudio {
    FakeAudio(CallLog& l, std::string n) : log(l), name(std::move(n)) {}
    void stop() override { log.add(name + " stop"); }
    void switch_device(const std::string& device) override { log.add(name + " switch " + device_name(device)); }
    CallLog& log;
    std::string name;
};

struct FakeWebcam : CaptureWebcam {
    explicit FakeWebcam(CallLog& l) : log(l) {}
    void stop() override { log.add("webcam stop"); }
    // Returns the frame copied in when the camera was opened, which may be empty, as a camera that
    // has shown nothing yet.
    BgrFrame latest_frame() const override { return frame; }
    CallLog& log;
    BgrFrame frame;
};

struct FakePipeline : EncodePipeline {
    explicit FakePipeline(CallLog& l) : log(l) {}
    void stop() override { log.add("pipeline stop"); }
    void resize(int seconds) override { log.add("pipeline resize " + std::to_string(seconds)); }
    bool take_frame(const BgrFrame&, double, const BgrFrame& webcam, bool) override {
        // Counted before the answer is given, so a refused frame still counts as offered. A test
        // can then tell "offered and refused" from "not offered at all".
        ++frames;
        // An empty webcam frame means that none came along. The two counters together show whether
        // a game frame arrived with a webcam picture.
        if (webcam) ++webcam_frames;
        return taking.load();
    }
    CallLog& log;
    std::atomic<bool> taking{true};  // false: as a pipeline whose encoder gave up
    std::atomic<int> frames{0};
    std::atomic<int> webcam_frames{0};
};

struct FakeObs : ObsMode {
    explicit FakeObs(CallLog& l) : log(l) {}
    void start() override { log.add("obs start"); }
    void stop() override { log.add("obs stop"); }
    void settings_changed(const AppConfig&) override { log.add("obs settings"); }
    void save_global_clip(const GlobalEvent& e) override { log.add("obs clip " + e.target_name); }
    void save_manual_clip() override { log.add("obs manual clip"); }
    void toggle_recording() override { log.add("obs toggle recording"); }
    // Reads a flag that tests set directly, so a recording can begin or end in OBS without the
    // manager having asked for it. toggle_recording only logs and leaves this flag alone.
    bool recording() const override { return obs_recording; }
    // Keeps whatever it is given, an empty function included. That lets a test check that a
    // destroyed manager has withdrawn its listener.
    void on_recording_ended(std::function<void()> told) override { listener = std::move(told); }
    CallLog& log;
    std::atomic<bool> obs_recording{false};
    std::function<void()> listener;  // what the client's threads call when OBS's recording ends
};

// Start and stop flip the flag and log the call. Tests also write the flag directly, which
// imitates a recording that is already running or has ended by itself and leaves no log entry.
struct FakeRecording : CaptureRecording {
    explicit FakeRecording(CallLog& l) : log(l) {}
    bool running() const override { return recording; }
    void start() override {
        log.add("recording start");
        recording = true;
    }
    void stop() override {
        log.add("recording stop");
        recording = false;
    }
    void write_frame(const BgrFrame&, double) override { ++frames; }
    CallLog& log;
    std::atomic<bool> recording{false};
    std::atomic<int> frames{0};
};

struct FakeClips : ClipSaver {
    explicit FakeClips(CallLog& l) : log(l) {}
    void save_global_clip(const GlobalEvent& e, double mono) override {
        // The time is cut to whole seconds for a stable text. It is the moment the manager passes
        // in: for a global at 102 whose clip is saved at 107 the entry reads "at 102".
        log.add("clip " + e.target_name + " at " + std::to_string(static_cast<int>(mono)));
    }
    void save_manual_clip() override { log.add("manual clip"); }
    CallLog& log;
};

// The manager gets its parts from here. Each open or start of audio, webcam or pipeline is logged,
// while the OBS mode, the recording and the clip saver are made silently. The most recent
// pipeline, recording and OBS mode are kept, so that tests can steer them and read their counters.
struct FakeComponents : CaptureComponents {
    explicit FakeComponents(CallLog& l) : log(l) {}
    std::shared_ptr<CaptureAudio> open_loopback_audio(const std::string& device) override {
        log.add("loopback open " + device_name(device));
        return std::make_shared<FakeAudio>(log, "loopback");
    }
    bool process_audio_supported() override { return process_supported; }
    // A window other than the game has no process, so process audio has nothing to open until the
    // game window is found.
    std::uint32_t process_id_for_window(WindowId window) override { return window == GAME ? 777 : 0; }
    std::shared_ptr<CaptureAudio> open_process_audio(std::uint32_t pid) override {
        log.add("process open " + std::to_string(pid));
        return std::make_shared<FakeAudio>(log, "process");
    }
    std::shared_ptr<CaptureAudio> open_microphone(const std::string& device) override {
        log.add("mic open " + device_name(device));
        return std::make_shared<FakeAudio>(log, "mic");
    }
    std::shared_ptr<CaptureWebcam> open_webcam(int device, int fps) override {
        log.add("webcam open " + std::to_string(device) + " " + std::to_string(fps));
        auto camera = std::make_shared<FakeWebcam>(log);
        // The frame is copied when the camera opens, so a test has to set webcam_frame before the
        // manager starts. A later change reaches only cameras opened after it.
        camera->frame = webcam_frame;
        return camera;
    }
    std::shared_ptr<EncodePipeline> start_encode_pipeline(int fps, std::shared_ptr<const cv::Mat>) override {
        log.add("pipeline start " + std::to_string(fps));
        // A restart replaces this pointer, but a stop does not clear it: after a stop without a
        // new start it still refers to the stopped pipeline.
        pipeline = std::make_shared<FakePipeline>(log);
        return pipeline;
    }
    std::shared_ptr<ObsMode> make_obs_mode() override {
        obs = std::make_shared<FakeObs>(log);
        return obs;
    }
    std::shared_ptr<CaptureRecording> make_recording(RecordingHost&) override {
        recording = std::make_shared<FakeRecording>(log);
        return recording;
    }
    std::shared_ptr<ClipSaver> make_clip_saver() override { return std::make_shared<FakeClips>(log); }

    CallLog& log;
    // Off unless a test turns it on, so game-only audio falls back to the loopback device by
    // default.
    bool process_supported = false;
    std::shared_ptr<FakeRecording> recording;
    std::shared_ptr<FakeObs> obs;
    std::shared_ptr<FakePipeline> pipeline;  // the last one started
    BgrFrame webcam_frame;                   // what opened webcams show
};

// One-shot timers on the test's clock: advance_to runs what is due, in order, on the test thread.
// With honour_cancel false a cancel comes too late, as when the callback has already begun.
class FakeTimers : public CaptureTimers {
public:
    // Holds a reference to the clock rather than a copy, so arm counts its delay from the test's
    // present time. The clock must outlive the timers and be the same variable that is passed to
    // advance_to.
    explicit FakeTimers(const double& clock) : now_(clock) {}
    std::uint64_t arm(double delay_s, std::string name, std::function<void()> fn) override {
        // Stores the absolute due time: a delay of 5 armed at 100 is due at 105. Ids start at 1
        // and are not reused.
        armed_.push_back({next_id_, now_ + delay_s, std::move(name), std::move(fn), false});
        return next_id_++;
    }
    void cancel(std::uint64_t id) override {
        // A cancelled timer stays in the list and is dropped when its due time comes. With
        // honour_cancel false the request is ignored and the callback runs, so the code under test
        // has to notice for itself that it is out of date.
        for (auto& t : armed_)
            if (t.id == id && honour_cancel) t.cancelled = true;
    }
    // Advances the test clock to `to`, firing the timers due on the way.
    void advance_to(double& clock, double to) {
        // Looks for the earliest timer afresh on each pass, because a callback may arm or cancel
        // others. One that it arms within the span fires in this same call. Timers due at the same
        // moment run in the order they were armed, as min_element returns the first of equals.
        for (;;) {
            auto next = std::min_element(armed_.begin(), armed_.end(),
                                         [](const Timer& a, const Timer& b) { return a.due < b.due; });
            if (next == armed_.end() || next->due > to) break;
            // Moved out and erased before it runs: the callback may arm another timer, which can
            // reallocate the vector and would leave the iterator and the running function
            // dangling.
            Timer due = std::move(*next);
            armed_.erase(next);
            // The clock stands at the timer's own due time while its callback runs. Advancing from
            // 100 to 107 past a timer due at 105 lets the callback see 105, not 107.
            clock = due.due;
            if (!due.cancelled) due.fn();
        }
        // Covers the rest of the way after the last due timer, or the whole way when none was due.
        clock = to;
    }
    // Counts the timers of this name that still wait, leaving out fired and cancelled ones.
    std::size_t armed_named(const std::string& name) const {
        return static_cast<std::size_t>(std::count_if(armed_.begin(), armed_.end(),
                                                      [&](const Timer& t) { return t.name == name && !t.cancelled; }));
    }
    // Every timer ever armed, fired and cancelled ones included, since ids count up from 1. Zero
    // proves that nothing was scheduled, not merely that nothing is left.
    std::size_t total_armed() const { return next_id_ - 1; }
    bool honour_cancel = true;

private:
    struct Timer {
        std::uint64_t id;
        double due;
        std::string name;
        std::function<void()> fn;
        bool cancelled;
    };
    const double& now_;
    std::vector<Timer> armed_;
    std::uint64_t next_id_ = 1;
};

using Tweak = std::function<void(AppConfig&)>;

// Gives each test a real configuration, event bus and frame distributor around fake components,
// timers and desktop. The usual order is configure, make_manager, start, then log.take to discard
// the start-up calls before the step under test. The log and the clock are declared ahead of the
// fakes that hold references to them.
class CaptureManagerTest : public ::testing::Test {
protected:
    CaptureManagerTest() {
        capturer->set_frame(std::make_shared<const cv::Mat>(480, 640, CV_8UC3, cv::Scalar(10, 20, 30)));
        // Screenshots go under the test's temporary directory. A test that resets the whole
        // configuration to its defaults loses this setting too.
        config.set(&AppConfig::screenshot_directory, (dir.path() / "shots").string());
        bus.subscribe(EVENT_OWN_GLOBAL, [this](const GlobalEvent& e) { own_globals.push_back(e.target_name); });
        // Errors and saved screenshots go through locked helpers because they can be reported from
        // a thread other than the test's. A test that reads either list takes the same lock.
        bus.subscribe(EVENT_CAPTURE_ERROR, [this](const CaptureErrorInfo& e) { add_error(e.error); });
        bus.subscribe(EVENT_SCREENSHOT_SAVED, [this](const CaptureSavedInfo& i) { add_shot(i.path); });
    }

    // Edits a copy and writes it back whole. It announces nothing, so a running manager restarts
    // nothing, though whatever it reads live from the configuration changes at once.
    void configure(const Tweak& tweak) {
        AppConfig c = config.snapshot();
        tweak(c);
        config.update([&](AppConfig& target) { target = c; });
    }
    // Changes the configuration and announces it, as the settings page does.
    void change(const Tweak& tweak) {
        // The configuration has to be written before the event goes out, as the event's record is
        // built from it. Draining afterwards lets stops running on their own threads reach the log
        // before the test reads it. A manager must already exist.
        configure(tweak);
        bus.publish_shared(EVENT_CONFIG_CHANGED, config_changed_record(config));
        manager->drain_stoppers();
    }
    // Replaces any earlier manager, which is destroyed only after the new one has been built.
    // Tests that must not have two alive at once reset it first. find_model is read here, so a
    // test has to change it before this call.
    void make_manager() {
        manager = std::make_unique<CaptureManager>(config, bus, distributor, nullptr,
                                                   CaptureManagerOptions{.platform = desktop.get(),
                                                                         .components = components,
                                                                         .timers = timers,
                                                                         .clock = [this] { return clock; },
                                                                         .find_model = find_model});
    }
    // Puts up a window with the game's title prefix and brings it to the front. The distributor
    // notices it at its next tick, not at this call.
    void show_game() {
        desktop->set_window(GAME, {std::string(GAME_TITLE_PREFIX) + " (64-bit) [Calypso]", GAME_GEOMETRY});
        desktop->set_foreground(GAME);
    }
    void add_error(const std::string& e) {
        std::lock_guard lock(mutex);
        errors.push_back(e);
    }
    void add_shot(const std::string& p) {
        std::lock_guard lock(mutex);
        shots.push_back(p);
    }

    TempDir dir;
    SharedConfig config;
    EventBus bus;
    CallLog log;
    // Seconds on the manager's and the timers' clock. It moves only when a test calls advance_to,
    // and its start at 100 is why first captures are logged "at 100".
    double clock = 100.0;
    std::shared_ptr<FakeComponents> components = std::make_shared<FakeComponents>(log);
    std::shared_ptr<FakeTimers> timers = std::make_shared<FakeTimers>(clock);
    std::shared_ptr<FakeCapturer> capturer = std::make_shared<FakeCapturer>(false);
    std::shared_ptr<FakeBackend> desktop = std::make_shared<FakeBackend>();
    // Runs on a clock of its own that stands still at 5.0, so advancing the timers does not affect
    // it. Tests drive it by hand with run_one_tick.
    std::shared_ptr<FrameDistributor> distributor = std::make_shared<FrameDistributor>(
        std::nullopt, FrameDistributorOptions{.capturer = capturer, .platform = desktop, .clock = [] { return 5.0; }});
    // Null until make_manager is called, which leaves tests free to set up the configuration
    // first.
    std::unique_ptr<CaptureManager> manager;
    ModelFinder find_model = [] { return std::optional<fs::path>("/models/bd.rnnn"); };

    std::vector<std::string> own_globals;  // published on the test thread
    std::mutex mutex;                      // guards errors and shots
    std::vector<std::string> errors;
    std::vector<std::string> shots;
};

// Looks for the manager's subscription by its name, which shows from outside whether the internal
// capture is receiving frames.
bool subscribed(const FrameDistributor& distributor) {
    const auto subs = distributor.subscriptions();
    return std::any_of(subs.begin(), subs.end(), [](const auto& s) { return s->name == "capture-buffer"; });
}

TEST_F(CaptureManagerTest, StartTwiceStartsOnceAndStopReleasesEverything) {
    configure([](AppConfig& c) {
        c.capture_enabled = true;
        c.clip_enabled = true;
        c.clip_webcam_enabled = true;
        c.clip_audio_enabled = true;
        // Game-only audio off makes the plain loopback device the expected source rather than a
        // fallback.
        c.clip_audio_process_capture = false;
        c.clip_mic_enabled = true;
        c.clip_mic_device = "Headset";
    });
    make_manager();
    EXPECT_TRUE(log.take().empty()) << "the constructor starts nothing";
    manager->start();
    manager->start();
    // One set of entries for two starts. The device was left empty for the loopback, hence
    // "default", and the pipeline and the webcam both use the default rate of 30.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"loopback open default", "mic open Headset", "pipeline start 30",
                                                    "webcam open 0 30"}));
    EXPECT_TRUE(distributor->boosted());
    EXPECT_TRUE(subscribed(*distributor));

    manager->stop();
    manager->stop();
    manager->drain_stoppers();
    // "obs stop" is expected although the OBS mode never started: the manager's stop passes
    // through it as well. The second stop adds no second set.
    EXPECT_EQ(log.take(),
              (std::vector<std::string>{"loopback stop", "mic stop", "obs stop", "pipeline stop", "webcam stop"}));
    EXPECT_FALSE(distributor->boosted());
    EXPECT_FALSE(subscribed(*distributor));
    manager->start();
    EXPECT_TRUE(log.take().empty()) << "not started again after stop";
}

TEST_F(CaptureManagerTest, StopFromTwoThreadsAtOnceStopsOnce) {
    configure([](AppConfig& c) { c.capture_enabled = true; });
    make_manager();
    manager->start();
    log.take();
    // Either thread may get there first, so the test does not depend on which one does the work,
    // only on each part being stopped once.
    std::jthread other([this] { manager->stop(); });
    manager->stop();
    // The other stop has to have returned before the log is read, or its entries could still be on
    // their way.
    other.join();
    manager->drain_stoppers();
    EXPECT_EQ(log.take(), (std::vector<std::string>{"obs stop", "pipeline stop"}));
}

TEST_F(CaptureManagerTest, KeepReadyWithCaptureOffOpensOnlyTheWebcam) {
    configure([](AppConfig& c) {
        c.clip_webcam_enabled = true;
        c.clip_webcam_keep_ready = true;
        c.clip_webcam_fps = 15;
        // Clip audio is enabled on purpose: with capture off it must still not open. Of the
        // enabled parts only the webcam appears, at its own rate of 15.
        c.clip_audio_enabled = true;
    });
    make_manager();
    manager->start();
    EXPECT_EQ(log.take(), (std::vector<std::string>{"webcam open 0 15"}));
    EXPECT_FALSE(distributor->boosted());
    EXPECT_FALSE(subscribed(*distributor));
    EXPECT_TRUE(manager->webcam());
}

// One reconfiguration: the settings the manager starts with, the change announced while it runs,
// and the calls that change alone may cause. With recording set, the manager believes a recording
// is running when the change arrives.
struct ChangeCase {
    const char* what;
    Tweak initial;
    Tweak change;
    std::vector<std::string> calls;  // sorted
    bool recording = false;
};

TEST_F(CaptureManagerTest, ConfigurationChangesRestartOnlyWhatTheyTouch) {
    const Tweak capture_on = [](AppConfig& c) {
        c.capture_enabled = true;
        c.clip_enabled = true;
    };
    // Builds a starting configuration on top of capture_on. Both functions are captured by value
    // because the result outlives this call, and capture_on runs first so that the addition can
    // override it.
    const auto with = [capture_on](Tweak more) {
        return [capture_on, more](AppConfig& c) {
            capture_on(c);
            more(c);
        };
    };
    const std::vector<ChangeCase> cases{
        {"buffer length resizes without a restart",
         capture_on,
         [](AppConfig& c) { c.clip_buffer_seconds = 30; },
         {"pipeline resize 30"}},
        {"fps restarts the pipeline",
         capture_on,
         [](AppConfig& c) { c.clip_fps = 60; },
         {"pipeline start 60", "pipeline stop"}},
        {"encoder restarts the pipeline",
         capture_on,
         [](AppConfig& c) { c.clip_video_encoder = "h264_nvenc"; },
         {"pipeline start 30", "pipeline stop"}},
        {"encode-first off leaves the JPEG buffer",
         capture_on,
         [](AppConfig& c) { c.clip_encode_first = false; },
         {"pipeline stop"}},
        {"capture off keeps the clip webcam",
         with([](AppConfig& c) {
             // Clips stay enabled when capture goes off, so the webcam is kept and no "webcam
             // stop" is expected, while the audio and the pipeline do stop.
             c.clip_webcam_enabled = true;
             c.clip_audio_enabled = true;
             c.clip_audio_process_capture = false;
         }),
         [](AppConfig& c) { c.capture_enabled = false; },
         {"loopback stop", "obs stop", "pipeline stop"}},
        {"capture off closes a webcam nobody needs",
         with([](AppConfig& c) { c.clip_webcam_enabled = true; }),
         [](AppConfig& c) {
             // With clips off as well nothing needs the camera any more, so this time it closes.
             c.capture_enabled = false;
             c.clip_enabled = false;
         },
         {"obs stop", "pipeline stop", "webcam stop"}},
        {"capture on starts the internal capture",
         [](AppConfig& c) { c.clip_mic_enabled = true; },
         [](AppConfig& c) { c.capture_enabled = true; },
         {"mic open default", "pipeline start 30"}},
        {"capture on with OBS starts the OBS mode",
         [](AppConfig& c) { c.obs_enabled = true; },
         [](AppConfig& c) { c.capture_enabled = true; },
         {"obs start"}},
        {"OBS on stops the internal capture",
         capture_on,
         [](AppConfig& c) { c.obs_enabled = true; },
         {"obs start", "pipeline stop"}},
        {"OBS settings go to the OBS mode",
         with([](AppConfig& c) { c.obs_enabled = true; }),
         [](AppConfig& c) { c.clip_fps = 60; },
         {"obs settings"}},
        {"keep-ready off closes the webcam",
         [](AppConfig& c) {
             // Capture is off here, so keep-ready is the only reason the camera is open, and
             // clearing it must close the camera.
             c.clip_webcam_enabled = true;
             c.clip_webcam_keep_ready = true;
         },
         [](AppConfig& c) { c.clip_webcam_keep_ready = false; },
         {"webcam stop"}},
        {"keep-ready device change reopens",
         [](AppConfig& c) {
             // A webcam has no switch in place as audio has: a new device shows up as a stop and
             // an open.
             c.clip_webcam_enabled = true;
             c.clip_webcam_keep_ready = true;
         },
         [](AppConfig& c) { c.clip_webcam_device = 2; },
         {"webcam open 2 30", "webcam stop"}},
        {"webcam device change reopens",
         with([](AppConfig& c) { c.clip_webcam_enabled = true; }),
         [](AppConfig& c) { c.clip_webcam_device = 1; },
         {"webcam open 1 30", "webcam stop"}},
        {"clips off releases the webcam",
         with([](AppConfig& c) { c.clip_webcam_enabled = true; }),
         [](AppConfig& c) { c.clip_enabled = false; },
         {"webcam stop"}},
        {"webcam off closes it",
         with([](AppConfig& c) { c.clip_webcam_enabled = true; }),
         [](AppConfig& c) { c.clip_webcam_enabled = false; },
         {"webcam stop"}},
        {"audio device switches in place",
         with([](AppConfig& c) {
             // Audio changes device without being closed, so a single "switch" is expected instead
             // of a stop and an open.
             c.clip_audio_enabled = true;
             c.clip_audio_process_capture = false;
         }),
         [](AppConfig& c) { c.clip_audio_device = "Speakers"; },
         {"loopback switch Speakers"}},
        {"audio off stops it",
         with([](AppConfig& c) {
             c.clip_audio_enabled = true;
             c.clip_audio_process_capture = false;
         }),
         [](AppConfig& c) { c.clip_audio_enabled = false; },
         {"loopback stop"}},
        {"microphone on", capture_on, [](AppConfig& c) { c.clip_mic_enabled = true; }, {"mic open default"}},
        {"microphone device back to the default",
         with([](AppConfig& c) {
             // Starting from a named device makes the return to the empty string a real change,
             // logged as "mic switch default".
             c.clip_mic_enabled = true;
             c.clip_mic_device = "Headset";
         }),
         [](AppConfig& c) { c.clip_mic_device = ""; },
         {"mic switch default"}},
        {"microphone device switches to a named one",
         with([](AppConfig& c) { c.clip_mic_enabled = true; }),
         [](AppConfig& c) { c.clip_mic_device = "Headset"; },
         {"mic switch Headset"}},
        {"an unwatched key changes nothing", capture_on, [](AppConfig& c) { c.clip_capture_backend = "wgc"; }, {}},
        {"a change during a recording waits",
         capture_on,
         [](AppConfig& c) {
             // Either setting alone would cause calls, a microphone open or a pipeline restart.
             // The recording holds both back, so the expected list is empty.
             c.clip_mic_enabled = true;
             c.clip_fps = 60;
         },
         {},
         true},
    };
    // Each case starts from default settings and a new manager. The calls of starting up and of
    // tearing down are taken out of the log, so only those caused by the change are compared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        config.update([](AppConfig& target) { target = AppConfig{}; });
        configure(c.initial);
        make_manager();
        manager->start();
        // The settings the manager has applied, which can lag behind the live configuration.
        // During a recording they must stay equal to this copy even though the configuration has
        // moved on.
        const CaptureConfigSnapshot before = manager->config_snapshot();
        EXPECT_EQ(before, CaptureConfigSnapshot::of(config.snapshot()));
        log.take();
        // Set directly rather than by a hotkey, so no "recording start" lands in the log under
        // comparison.
        components->recording->recording = c.recording;
        change(c.change);
        EXPECT_EQ(log.take(), c.calls);
        EXPECT_EQ(manager->config_snapshot(), c.recording ? before : CaptureConfigSnapshot::of(config.snapshot()));
        // Lowered again so that the manager is destroyed with no recording running. The take after
        // the reset removes the teardown's calls before the next case.
        components->recording->recording = false;
        manager.reset();
        log.take();
    }
}

TEST_F(CaptureManagerTest, BufferLengthAndRateResizeTheJpegBuffer) {
    configure([](AppConfig& c) {
        c.capture_enabled = true;
        c.clip_encode_first = false;
    });
    make_manager();
    manager->start();
    // Capacity is seconds times frames per second: the defaults give 15 * 30 = 450 frames, 20
    // seconds give 600, and the later drop to 10 fps gives 200.
    EXPECT_EQ(manager->frame_buffer().capacity(), 15u * 30u);
    // Kept for comparison: a changed length must leave the very same subscription in place, while
    // a changed rate has to replace it.
    const auto first = distributor->subscriptions();
    change([](AppConfig& c) { c.clip_buffer_seconds = 20; });
    EXPECT_EQ(manager->frame_buffer().capacity(), 20u * 30u);
    EXPECT_EQ(distributor->subscriptions(), first) << "the same subscription: no restart";
    change([](AppConfig& c) { c.clip_fps = 10; });
    EXPECT_EQ(manager->frame_buffer().capacity(), 20u * 10u);
    EXPECT_NE(distributor->subscriptions(), first) << "a new subscription at the new rate";
    ASSERT_TRUE(subscribed(*distributor));
}

TEST_F(CaptureManagerTest, AChangeDuringARecordingIsAppliedWhenItStops) {
    configure([](AppConfig& c) { c.capture_enabled = true; });
    make_manager();
    manager->start();
    // The recording is toggled through the bus as a real key press would do it, and the handler
    // has finished when publish returns.
    bus.publish(EVENT_HOTKEY_TRIGGERED, HotkeyTrigger{"toggle_recording"});
    ASSERT_TRUE(manager->is_recording());
    log.take();
    change([](AppConfig& c) { c.clip_mic_enabled = true; });
    EXPECT_TRUE(log.take().empty()) << "nothing running is touched during the recording";
    EXPECT_FALSE(manager->config_snapshot().clip_mic_enabled);
    // A second change while the first is still held back. On stopping, the microphone opens once
    // and directly on "Headset", with no open on the default and no switch, so the settings
    // applied are the latest ones and not a replay of each change.
    change([](AppConfig& c) { c.clip_mic_device = "Headset"; });
    bus.publish(EVENT_HOTKEY_TRIGGERED, HotkeyTrigger{"toggle_recording"});
    EXPECT_EQ(log.take(), (std::vector<std::string>{"mic open Headset", "recording stop"}));
    EXPECT_TRUE(manager->config_snapshot().clip_mic_enabled);
}

TEST_F(CaptureManagerTest, AChangeHeldBackIsAppliedWhenARecordingEndsOnItsOwn) {
    configure([](AppConfig& c) { c.capture_enabled = true; });
    make_manager();
    manager->start();
    bus.publish(EVENT_HOTKEY_TRIGGERED, HotkeyTrigger{"toggle_recording"});
    ASSERT_TRUE(manager->is_recording());
    change([](AppConfig& c) { c.clip_mic_enabled = true; });
    log.take();
    // The recording's writer found the encoder's pipe broken and stopped it.
    components->recording->recording = false;
    // The fake's flag is lowered before this call, so a manager that asks whether a recording is
    // running gets the new answer. No "recording stop" is expected, because the recording ended
    // without the manager stopping it.
    manager->recording_ended();
    manager->drain_stoppers();
    EXPECT_EQ(log.take(), std::vector<std::string>{"mic open default"});
    EXPECT_TRUE(manager->config_snapshot().clip_mic_enabled);

    // OBS Studio's recording, stopped in OBS itself: its client tells the mode.
    change([](AppConfig& c) { c.obs_enabled = true; });
    // From here the OBS mode is the active one, so its flag, not the internal recording's, has to
    // hold the change back.
    components->obs->obs_recording = true;
    log.take();
    change([](AppConfig& c) { c.clip_buffer_seconds = 30; });
    EXPECT_TRUE(log.take().empty());
    components->obs->obs_recording = false;
    ASSERT_TRUE(components->obs->listener);
    // Called by hand in place of the client's thread. The held-back buffer length then reaches the
    // OBS mode as one settings call.
    components->obs->listener();
    manager->drain_stoppers();
    EXPECT_EQ(log.take(), std::vector<std::string>{"obs settings"});
    EXPECT_EQ(manager->config_snapshot().clip_buffer_seconds, 30);
    manager.reset();
    EXPECT_FALSE(components->obs->listener) << "a manager that goes leaves nothing to call";
}

TEST_F(CaptureManagerTest, OffWindowsTheAudioLogSaysWhatIsTrueAndAMissingNoiseModelIsLoggedOnce) {
    testing::LogCapture logs;
    // Has to be set before make_manager, which copies the finder into the options.
    find_model = [] { return std::optional<fs::path>(); };
    configure([](AppConfig& c) {
        c.capture_enabled = true;
        c.clip_audio_enabled = true;
        c.clip_mic_enabled = true;
    });
    make_manager();
    manager->start();
    EXPECT_EQ(log.take(), (std::vector<std::string>{"loopback open default", "mic open default", "pipeline start 30"}));
    EXPECT_TRUE(logs.contains("Game-only audio capture needs Windows — recording the system audio device instead"));
    EXPECT_FALSE(logs.contains("Windows version"));
    // Turning the microphone off and on opens it a second time with the model still absent. The
    // count of 1 below shows that the message is not repeated.
    change([](AppConfig& c) { c.clip_mic_enabled = false; });
    change([](AppConfig& c) { c.clip_mic_enabled = true; });
    EXPECT_EQ(logs.count("Noise suppression is on, but its model bd.rnnn is neither in "), 1u);
}

TEST_F(CaptureManagerTest, RecordingTakesEveryFrameAndIsRecordingFollowsTheMode) {
    configure([](AppConfig& c) { c.capture_enabled = true; });
    make_manager();
    manager->start();
    const auto frame = std::make_shared<const cv::Mat>(48, 64, CV_8UC3);
    // Frames are handed over directly, without the distributor, so the counts depend on nothing
    // but the manager. This first one goes to the pipeline alone, the second to the pipeline and
    // the recording, which gives 2 and 1.
    manager->on_capture_frame(frame, 1.0);
    EXPECT_EQ(components->recording->frames, 0);
    bus.publish(EVENT_HOTKEY_TRIGGERED, HotkeyTrigger{"toggle_recording"});
    manager->on_capture_frame(frame, 2.0);
    EXPECT_EQ(components->recording->frames, 1) << "after the clip buffer has it";
    EXPECT_EQ(components->pipeline->frames, 2);

    components->obs->obs_recording = true;
    // Deliberately configure and not change: no event goes out, so the answer below shows that
    // is_recording picks the mode from the live configuration.
    configure([](AppConfig& c) { c.obs_enabled = true; });
    // With the internal recording down, a true answer can come only from the OBS flag.
    components->recording->recording = false;
    EXPECT_TRUE(manager->is_recording()) << "OBS Studio's recording in OBS mode";
    components->obs->obs_recording = false;
    EXPECT_FALSE(manager->is_recording());
}

TEST_F(CaptureManagerTest, GameOnlyAudioFallsBackThenTakesOverAtTheFirstFrame) {
    components->process_supported = true;
    configure([](AppConfig& c) {
        c.capture_enabled = true;
        c.clip_audio_enabled = true;
    });
    make_manager();
    manager->start();
    // Game-only audio is wanted and supported, but without a game window there is no process to
    // open.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"loopback open default", "pipeline start 30"}))
        << "no game window yet: the device loopback";
    show_game();
    distributor->run_one_tick();  // finds the game and hands its frame to the capture buffer
    manager->drain_stoppers();
    // The first game frame prompts another attempt, now with process 777. The loopback that filled
    // in is stopped, so the same sound is not taken from two sources.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"loopback stop", "process open 777"}));
    distributor->run_one_tick();
    manager->drain_stoppers();
    EXPECT_TRUE(log.take().empty()) << "the retry is made once";

    // Audio switched off before the first frame: no retry starts it again.
    manager.reset();
    // Back to the state before the game was found. The new distributor below has not seen the
    // window, so its first frame is again the one that would prompt the retry.
    desktop->remove_window(GAME);
    distributor = std::make_shared<FrameDistributor>(
        std::nullopt, FrameDistributorOptions{.capturer = capturer, .platform = desktop, .clock = [] { return 5.0; }});
    make_manager();
    manager->start();
    change([](AppConfig& c) { c.clip_audio_enabled = false; });
    show_game();
    distributor->run_one_tick();
    manager->drain_stoppers();
    const auto calls = log.take();
    // Counts just this entry, since the other calls in the log are not what the test is about.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "process open 777"), 0);
}

TEST_F(CaptureManagerTest, FramesEnterOneClipBufferAndAGivenUpPipelineHandsThemToTheJpegBuffer) {
    // Has to be set before the start, because a fake camera copies its picture when it is opened.
    components->webcam_frame = std::make_shared<const cv::Mat>(480, 640, CV_8UC3, cv::Scalar(0, 255, 0));
    configure([](AppConfig& c) {
        c.capture_enabled = true;
        c.clip_enabled = true;
        c.clip_webcam_enabled = true;
    });
    make_manager();
    manager->start();
    show_game();
    ASSERT_TRUE(components->pipeline);
    distributor->run_one_tick();
    EXPECT_EQ(components->pipeline->frames.load(), 1);
    EXPECT_EQ(components->pipeline->webcam_frames.load(), 1) << "the webcam's newest frame comes along";
    EXPECT_EQ(manager->frame_buffer().frame_count(), 0u) << "the JPEG buffer receives nothing";

    // The pipeline is still offered the next frame, which brings its count to 2, but refuses it.
    // The same frame then goes to the JPEG buffer with its webcam picture, so it is not lost in
    // the handover.
    components->pipeline->taking = false;
    distributor->run_one_tick();
    EXPECT_EQ(components->pipeline->frames.load(), 2);
    EXPECT_EQ(manager->frame_buffer().frame_count(), 1u);
    ASSERT_EQ(manager->frame_buffer().snapshot().size(), 1u);
    EXPECT_TRUE(manager->frame_buffer().snapshot()[0].webcam);

    // Encode-first off: no pipeline at all, every frame to the JPEG buffer.
    change([](AppConfig& c) { c.clip_encode_first = false; });
    // The stopped pipeline, as no new one was started. Its count staying at 2 shows that it is
    // offered nothing more, and the JPEG buffer going from 1 to 2 shows that the change did not
    // empty it.
    auto old = components->pipeline;
    distributor->run_one_tick();
    EXPECT_EQ(old->frames.load(), 2);
    EXPECT_EQ(manager->frame_buffer().frame_count(), 2u);
}

// Builds a global with the fields the tests vary. The timestamp is fixed and unrelated to the fake
// clock: the times in the clip entries come from the clock at the moment of publishing.
GlobalEvent global(const std::string& player, GlobalType type, double value, bool hof = false,
                   const std::string& target = "Atrox") {
    GlobalEvent g;
    g.timestamp = *make_chat_time(2025, 3, 7, 18, 4, 59);
    g.global_type = type;
    g.player_name = player;
    g.target_name = target;
    g.value = value;
    g.value_unit = "PED";
    g.is_hof = hof;
    return g;
}

TEST(DetectionLag, TheLinesWholeSecondsAgainstTheLocalTimeNowToTheMicrosecond) {
    const auto base = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    struct Case {
        int line_seconds_before;
        int now_ms;
        double lag;
    };
    for (const Case& c : {Case{0, 250, 0.25}, Case{2, 250, 2.25}, Case{1, 999, 1.999}, Case{3, 0, 3.0}}) {
        // Goes through the formatted text and back, so the line has the same whole-second local
        // time as one read from the chat log.
        const auto line = parse_chat_time(format_chat_time(base - std::chrono::seconds(c.line_seconds_before)));
        ASSERT_TRUE(line);
        EXPECT_NEAR(detection_lag(*line, base + std::chrono::milliseconds(c.now_ms)), c.lag, 1e-6)
            << c.line_seconds_before << " s before, now at " << c.now_ms << " ms";
    }
}

TEST(CaptureConditions, EachConditionInItsOrder) {
    struct Case {
        const char* what;
        GlobalEvent event;
        // The values are given in the order minimum, listed types, HoF only, cooldown in seconds.
        // An empty type list admits every type, and the minimum is inclusive: 50.00 passes a
        // minimum of 50 and 49.99 does not.
        CaptureConditions conditions;
        // When the last capture was made, with 0 meaning there was none. So now = 5 passes a
        // cooldown of 30, although 5 - 0 is less than 30. With a capture at 100, 110 is blocked
        // after 10 s and 131 passes after 31 s.
        double last = 0;
        double now = 100;
        bool passes;
    };
    const std::vector<Case> cases{
        {"no conditions", global("p", GlobalType::KILL, 1), {}, 0, 100, true},
        {"below the minimum", global("p", GlobalType::KILL, 49.99), {50, {}, false, 0}, 0, 100, false},
        {"at the minimum", global("p", GlobalType::KILL, 50.00), {50, {}, false, 0}, 0, 100, true},
        {"tier is value-exempt", global("p", GlobalType::TIER, 3), {50, {}, false, 0}, 0, 100, true},
        {"pvp is value-exempt", global("p", GlobalType::PVP, 1), {50, {}, false, 0}, 0, 100, true},
        {"discovery is value-exempt", global("p", GlobalType::DISCOVERY, 0), {50, {}, false, 0}, 0, 100, true},
        {"rare item is value-exempt", global("p", GlobalType::RARE_ITEM, 2), {50, {}, false, 0}, 0, 100, true},
        {"deposit is not exempt", global("p", GlobalType::DEPOSIT, 20), {50, {}, false, 0}, 0, 100, false},
        {"type not listed", global("p", GlobalType::TEAM_KILL, 90), {0, {"kill"}, false, 0}, 0, 100, false},
        {"type listed", global("p", GlobalType::CRAFT, 90), {0, {"kill", "craft"}, false, 0}, 0, 100, true},
        {"hof only without hof", global("p", GlobalType::KILL, 900), {0, {}, true, 0}, 0, 100, false},
        {"hof only with hof", global("p", GlobalType::KILL, 900, true), {0, {}, true, 0}, 0, 100, true},
        {"inside the cooldown", global("p", GlobalType::KILL, 90), {0, {}, false, 30}, 100, 110, false},
        {"after the cooldown", global("p", GlobalType::KILL, 90), {0, {}, false, 30}, 100, 131, true},
        {"cooldown with no earlier capture", global("p", GlobalType::KILL, 90), {0, {}, false, 30}, 0, 5, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check_capture_conditions(c.event, c.conditions, c.last, c.now), c.passes) << c.what;
    // Every type passes an empty list and a zero minimum.
    for (const auto type :
         {GlobalType::KILL, GlobalType::TEAM_KILL, GlobalType::DEPOSIT, GlobalType::CRAFT, GlobalType::FISH,
          GlobalType::RARE_ITEM, GlobalType::DISCOVERY, GlobalType::TIER, GlobalType::EXAMINE, GlobalType::PVP})
        EXPECT_TRUE(check_capture_conditions(global("p", type, 0), {}, 0, 1)) << to_text(type);
}

TEST_F(CaptureManagerTest, OwnGlobalsAreTheSignedInNameThenTheCharacterName) {
    // The manager is not started: recognising and announcing own globals works from construction
    // on.
    make_manager();
    struct Case {
        const char* what;
        std::optional<std::string> signed_in;
        std::string character;
        std::string player;
        bool own;
    };
    const std::vector<Case> cases{
        {"signed-in name in other case", "player Name", "", "PLAYER NAME", true},
        {"another player", "player Name", "", "Someone Else", false},
        {"character name when signed out", std::nullopt, "Jane Doe", "jane doe", true},
        {"character name beside a signed-in name", "player Name", "Jane Doe", "Jane Doe", true},
        {"nobody configured", std::nullopt, "", "Jane Doe", false},
        {"empty name", "player Name", "", "", false},
    };
    for (const auto& c : cases) {
        AuthState state;
        // Signed in exactly when the case has a name. Each case publishes its own state, so the
        // previous case's name does not linger.
        state.authenticated = c.signed_in.has_value();
        state.eu_name = c.signed_in;
        bus.publish(EVENT_AUTH_STATE_CHANGED, state);
        // Written without a change event, so the character name has to be read live at each
        // global. In the last case it is empty like the player's name, and two empty names must
        // not count as a match.
        config.set(&AppConfig::character_name, c.character);
        own_globals.clear();
        bus.publish(EVENT_GLOBAL, global(c.player, GlobalType::KILL, 60, false, c.what));
        EXPECT_EQ(manager->is_own_global(c.player), c.own) << c.what;
        EXPECT_EQ(own_globals.size(), c.own ? 1u : 0u) << c.what;
    }
}

TEST_F(CaptureManagerTest, WithEverythingOffTheOwnGlobalIsStillAnnounced) {
    configure([](AppConfig& c) {
        c.character_name = "Jane Doe";
        c.screenshot_enabled = false;
        c.capture_enabled = false;
        c.clip_enabled = false;
    });
    make_manager();
    manager->start();
    bus.publish(EVENT_GLOBAL, global("Jane Doe", GlobalType::KILL, 60));
    EXPECT_EQ(own_globals, (std::vector<std::string>{"Atrox"}));
    // With nothing armed, neither a screenshot delay nor a clip's post-roll was scheduled for the
    // announced global.
    EXPECT_EQ(timers->total_armed(), 0u);
}

TEST_F(CaptureManagerTest, CooldownBlocksTenSecondsLaterAndPassesThirtyOneLater) {
    configure([](AppConfig& c) {
        c.character_name = "Jane Doe";
        c.capture_enabled = true;
        c.clip_enabled = true;
        c.screenshot_cooldown_s = 30;
        c.clip_cooldown_s = 30;
        c.clip_post_global_seconds = 0.5;
        c.screenshot_delay_s = 0.5;
    });
    make_manager();
    manager->start();
    log.take();
    struct Step {
        double at;
        const char* target;
        std::vector<std::string> clips;
    };
    // The blocked global at 110 must not restart the cooldown. The one at 131 is 31 s after the
    // first and passes; measured from 110 it would be only 21 s and fail.
    const std::vector<Step> steps{
        {100, "First", {"clip First at 100"}}, {110, "Blocked", {}}, {131, "Third", {"clip Third at 131"}}};
    for (const auto& s : steps) {
        timers->advance_to(clock, s.at);
        bus.publish(EVENT_GLOBAL, global("Jane Doe", GlobalType::KILL, 60, false, s.target));
        // The screenshot and the clip have the same cooldown here, so a screenshot is pending
        // exactly when a clip is expected. It has to be checked before the clock moves on and the
        // timer fires.
        EXPECT_EQ(timers->armed_named("screenshot-delay"), s.clips.size()) << s.target;
        // One second is enough for both half-second delays to run out, so nothing is left pending
        // when the next step begins.
        timers->advance_to(clock, s.at + 1);
        EXPECT_EQ(log.take(), s.clips) << s.target;
    }
}

TEST_F(CaptureManagerTest, TwoGlobalsGiveTwoScreenshotsAndOneClipOfTheSecond) {
    show_game();
    // The game is found and a frame has gone through before any screenshot is due, so there is a
    // picture to save.
    distributor->run_one_tick();
    configure([](AppConfig& c) {
        c.character_name = "Jane Doe";
        c.capture_enabled = true;
        c.clip_enabled = true;
        c.screenshot_delay_s = 1;
        c.clip_post_global_seconds = 5;
        c.screenshot_daily_subfolder = false;
    });
    make_manager();
    manager->start();
    log.take();
    bus.publish(EVENT_GLOBAL, global("Jane Doe", GlobalType::KILL, 60, false, "First"));
    // Screenshots are independent: the first is taken at 101, the second at 103. The clip is
    // shared: the first global would save it at 105, but the second, at 102, moves that to 107.
    timers->advance_to(clock, 102);
    bus.publish(EVENT_GLOBAL, global("JANE DOE", GlobalType::KILL, 70, false, "Second"));
    // Past 105, when the first global's clip would have been saved, and just short of 107.
    timers->advance_to(clock, 106.9);
    EXPECT_TRUE(log.take().empty()) << "the post-roll restarted with the second global";
    timers->advance_to(clock, 107);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"clip Second at 102"}));
    timers->advance_to(clock, 200);
    EXPECT_TRUE(log.take().empty());
    // Screenshots are reported through add_shot under this mutex, so the lists are read under it
    // too.
    std::lock_guard lock(mutex);
    EXPECT_EQ(shots.size(), 2u);
    EXPECT_TRUE(errors.empty());
    for (const auto& path : shots) EXPECT_TRUE(fs::exists(path)) << path;
}

TEST_F(CaptureManagerTest, ASupersededOrCancelledPostRollNeverSaves) {
    timers->honour_cancel = false;  // each cancel arrives after its callback has begun
    configure([](AppConfig& c) {
        c.character_name = "Jane Doe";
        // Leaves the clip's post-roll as the one kind of timer in play.
        c.screenshot_enabled = false;
        c.capture_enabled = true;
        c.clip_enabled = true;
        c.clip_post_global_seconds = 5;
    });
    make_manager();
    manager->start();
    log.take();
    bus.publish(EVENT_GLOBAL, global("Jane Doe", GlobalType::KILL, 60, false, "First"));
    timers->advance_to(clock, 101);
    bus.publish(EVENT_GLOBAL, global("Jane Doe", GlobalType::KILL, 60, false, "Second"));
    // The first timer, due at 105, really fires here, since its cancel is ignored. The manager has
    // to see that the global at 101 replaced it and save once, at 106.
    timers->advance_to(clock, 110);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"clip Second at 101"}));

    bus.publish(EVENT_GLOBAL, global("Jane Doe", GlobalType::KILL, 60, false, "Third"));
    manager->stop();
    // Third was published at 110, so its post-roll fires at 115 into a stopped manager and must do
    // nothing.
    timers->advance_to(clock, 120);
    manager->drain_stoppers();
    const auto calls = log.take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "clip Third at 110"), 0) << "stop cancelled it";

    // Capture switched off cancels it too.
    make_manager();
    // A stopped manager does not start again, so the next part needs a new one. The configuration
    // is kept, with capture and clips still on.
    manager->start();
    bus.publish(EVENT_GLOBAL, global("Jane Doe", GlobalType::KILL, 60, false, "Fourth"));
    change([](AppConfig& c) { c.capture_enabled = false; });
    // Fourth was published at 120 and its timer fires at 125, after capture went off.
    timers->advance_to(clock, 130);
    const auto after_off = log.take();
    EXPECT_EQ(std::count(after_off.begin(), after_off.end(), "clip Fourth at 120"), 0);

    // Switching OBS mode on cancels an internal one: neither the manager nor OBS saves it.
    change([](AppConfig& c) { c.capture_enabled = true; });
    log.take();
    bus.publish(EVENT_GLOBAL, global("Jane Doe", GlobalType::KILL, 60, false, "Fifth"));
    change([](AppConfig& c) { c.obs_enabled = true; });
    // Fifth was published at 130 and fires at 135, with the OBS mode active by then.
    timers->advance_to(clock, 140);
    const auto after_obs = log.take();
    // Searches for the name in every entry, because a save by either route would be wrong: "clip
    // Fifth at 130" or "obs clip Fifth".
    EXPECT_EQ(std::count_if(after_obs.begin(), after_obs.end(),
                            [](const std::string& call) { return call.find("Fifth") != std::string::npos; }),
              0)
        << ::testing::PrintToString(after_obs);
}

TEST_F(CaptureManagerTest, CaptureActionsRouteByKindAndSettings) {
    struct Case {
        const char* what;
        Tweak settings;
        // The same action can arrive as a typed record, as bare text or as a map with an "action"
        // key, and all three forms have to lead to the same call. Other actions, or a payload
        // without one, are ignored.
        Payload data;
        std::vector<std::string> calls;
    };
    // Capture itself stays off in this setting, so a manual clip depends on clips being enabled
    // and not on capture.
    const Tweak clips = [](AppConfig& c) { c.clip_enabled = true; };
    const Tweak obs_clips = [](AppConfig& c) {
        c.clip_enabled = true;
        c.obs_enabled = true;
    };
    const Tweak capture = [](AppConfig& c) { c.capture_enabled = true; };
    const Tweak none = [](AppConfig&) {};
    const std::vector<Case> cases{
        {"save_clip record", clips, Payload::of(HotkeyTrigger{"save_clip"}), {"manual clip"}},
        {"save_clip bare text", clips, Payload::of(std::string("save_clip")), {"manual clip"}},
        {"save_clip map", clips, Payload::of(Json{{"action", "save_clip"}}), {"manual clip"}},
        {"save_clip with clips off", none, Payload::of(HotkeyTrigger{"save_clip"}), {}},
        {"save_clip through OBS", obs_clips, Payload::of(HotkeyTrigger{"save_clip"}), {"obs manual clip"}},
        {"toggle_recording without capture", none, Payload::of(std::string("toggle_recording")), {}},
        {"toggle_recording", capture, Payload::of(std::string("toggle_recording")), {"recording start"}},
        {"another subscriber's action", clips, Payload::of(HotkeyTrigger{"radar_recalibrate"}), {}},
        {"no action at all", clips, Payload::of(Json{{"other", 1}}), {}},
    };
    for (const auto& c : cases) {
        config.update([](AppConfig& target) { target = AppConfig{}; });
        configure(c.settings);
        // Not started either: hotkey actions are handled from construction on.
        make_manager();
        log.take();
        // Published by the event's name with a ready-made payload, since the typed form could
        // carry only a HotkeyTrigger and not the text and map variants.
        bus.publish(EVENT_HOTKEY_TRIGGERED.name, c.data);
        EXPECT_EQ(log.take(), c.calls) << c.what;
        manager.reset();
    }
    std::lock_guard lock(mutex);
    EXPECT_TRUE(errors.empty()) << "no error event for an action that is off";
}

TEST(ThreadCaptureTimers, RunsOnItsOwnThreadAndNeverAfterCancel) {
    // The promise hands the callback's thread id to the test. Waiting on its future means the test
    // needs no sleep and goes on as soon as the callback has run.
    std::promise<std::thread::id> ran;
    auto fired = ran.get_future();
    std::atomic<bool> cancelled_ran{false};
    {
        ThreadCaptureTimers timers;
        timers.arm(0, "test-timer", [&ran] { ran.set_value(std::this_thread::get_id()); });
        EXPECT_NE(fired.get(), std::this_thread::get_id());
        // An hour is far longer than the test may take. If a cancel or the destructor waited for
        // the delay instead of waking the thread, the test would hang visibly.
        const auto id = timers.arm(3600, "test-timer", [&] { cancelled_ran = true; });
        timers.cancel(id);
        // Left uncancelled on purpose, so that the destructor has a waiting timer to deal with.
        timers.arm(3600, "test-timer", [&] { cancelled_ran = true; });
    }  // the destructor cancels what waits and joins every thread
    // Read after the timers are gone and their threads joined, so no callback can still be about
    // to set it.
    EXPECT_FALSE(cancelled_ran.load());
}

}  // namespace
}  // namespace quillane
