// Clip saving through the capture manager: the snapshots taken on the requesting thread, the
// remux of real segments or the re-encode of the JPEG buffer on the saving thread, and the
// notices of each outcome in their order. The manager's stop joins the saving threads, so a test
// reads the notices after it.
#include "capture/clip_saving.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "capture/capture_events.h"
#include "capture/capture_manager.h"
#include "capture/encode_first_pipeline.h"
#include "chat_parser/chat_records.h"
#include "chat_parser/chat_time.h"
#include "clip_fixtures.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "ocr/frames/frame_distributor.h"
#include "support/fake_audio_backend.h"
#include "support/fake_backend.h"
#include "support/fake_capturer.h"
#include "support/fake_ffmpeg.h"
#include "support/log_capture.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Drives clip saves through a CaptureManager and compares the notices, the files and their streams
// with what each route should give. Stub components hand the manager ready segments, which are
// joined, or no pipeline, in which case frames pushed to its JPEG buffer are encoded. Most tests
// set the config and components, start the manager, ask for a clip and end the manager before
// reading what was collected. A second fixture runs the real pipeline with the joining held back,
// to see a save and a stop overlap, and single tests cover the progress counter and the save
// function alone.
TEST(ClipProgress, EachNewWholePercentageOnceFromZeroToAHundred) {
    ClipProgress progress;
    std::vector<std::pair<int, int>> published;
    // The percentage is rounded down: 4 of 450 is 0.89 and still 0, 5 of 450 is 1.1 and gives 1.
    // The steps are finer than one percent, so most calls return nothing.
    for (int written = 1; written <= 450; ++written)
        if (auto pct = progress.update(written, 450)) published.emplace_back(written, *pct);
    // The values 0 to 100, each once.
    ASSERT_EQ(published.size(), 101u);
    EXPECT_EQ(published.front(), std::pair(1, 0));
    EXPECT_EQ(published[1], std::pair(5, 1));
    EXPECT_EQ(published.back(), std::pair(450, 100));
    ClipProgress empty;
    // Nothing written out of nothing reports 0 and must not divide by the zero total.
    EXPECT_EQ(empty.update(0, 0), 0);
}

// Every clip notice in order, as "kind" lines, from any thread.
class Notices {
public:
    explicit Notices(EventBus& bus) {
        bus.subscribe(EVENT_CLIP_ENCODING_STARTED, [this](const ClipEncodingInfo& i) {
            // A missing frame count shows as -1, which keeps it apart from the 0 that a joined
            // clip reports.
            add("started frames=" + std::to_string(i.frames.value_or(-1)));
        });
        bus.subscribe(EVENT_CLIP_ENCODING_PROGRESS, [this](const ClipEncodingInfo&) { add("progress"); });
        bus.subscribe(EVENT_CAPTURE_ERROR, [this](const CaptureErrorInfo& e) { add("error " + e.error); });
        bus.subscribe(EVENT_CLIP_SAVED, [this](const CaptureSavedInfo& i) {
            std::lock_guard lock(mutex_);
            saved_.push_back(i);
            // One event tells both outcomes, and the error field decides which it was. The info of
            // a failed save is therefore kept in saved_ too.
            lines_.push_back(i.error ? "failed" : "saved");
        });
    }
    // The lines with the progress notices folded into one.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        // A progress line is dropped only if the last line kept is also progress, so started,
        // progress, progress, saved comes out as started, progress, saved. Progress turning up
        // again after another notice would still be seen.
        for (const auto& line : lines_)
            if (line != "progress" || out.empty() || out.back() != "progress") out.push_back(line);
        return out;
    }
    // Counts the unfolded lines, for tests in which the number of reports matters.
    std::size_t progress_count() const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), "progress"));
    }
    std::vector<CaptureSavedInfo> saved() const {
        std::lock_guard lock(mutex_);
        return saved_;
    }

private:
    // Takes the lock itself. The saved handler above already holds it and so appends directly;
    // calling this from there would lock a non-recursive mutex twice.
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    mutable std::mutex mutex_;  // guards lines_ and saved_
    std::vector<std::string> lines_;
    std::vector<CaptureSavedInfo> saved_;
};

// Stands in for an audio buffer that has recorded everything: any span asked for is answered with
// a tone of exactly that length, so the sound fits whatever clip is cut.
struct SinePlayer : CaptureAudio {
    SinePlayer(int track_channels, int track_rate) : channels(track_channels), rate(track_rate) {}
    void stop() override {}
    void switch_device(const std::string&) override {}
    std::optional<AudioSnapshot> snapshot(double start, double end) const override {
        return testing::sine_track(channels, rate, end - start);
    }
    int channels;
    int rate;
};

// A pipeline that claims to be active and accepts every frame without using it. Its one effect is
// to hand out the buffer it was given, so pushing frames never changes the segments.
struct SegmentPipeline : EncodePipeline {
    void stop() override {}
    void resize(int) override {}
    bool take_frame(const BgrFrame&, double, const BgrFrame&, bool) override { return true; }
    bool active() const override { return true; }
    std::shared_ptr<SegmentBuffer> segment_buffer() const override { return buffer; }
    std::shared_ptr<SegmentBuffer> buffer;
};

// Gives the manager both sound sources and, by the segments pointer, decides the route of the
// clip. Set the pointer before the manager starts.
struct ClipComponents : CaptureComponents {
    std::shared_ptr<CaptureAudio> open_loopback_audio(const std::string&) override {
        // Stereo at 48000 here and mono at 44100 for the microphone, so the two tracks have
        // different formats to be brought into one clip.
        return std::make_shared<SinePlayer>(2, 48000);
    }
    std::shared_ptr<CaptureAudio> open_microphone(const std::string&) override {
        return std::make_shared<SinePlayer>(1, 44100);
    }
    std::shared_ptr<EncodePipeline> start_encode_pipeline(int, std::shared_ptr<const cv::Mat>) override {
        // With no pipeline the manager has no segments to join and falls back on its JPEG frames.
        if (!segments) return nullptr;
        auto pipeline = std::make_shared<SegmentPipeline>();
        pipeline->buffer = segments;
        return pipeline;
    }
    std::shared_ptr<SegmentBuffer> segments;  // null: the JPEG buffer holds the clip
};

// The program's own components with the scripted audio library: system audio and the
// microphone are real audio buffers, and the clip comes from the segments.
struct DeviceClipComponents : MediaCaptureComponents {
    DeviceClipComponents(SharedConfig& config, EventBus& bus, std::shared_ptr<testing::FakeAudioBackend> backend,
                         std::shared_ptr<SegmentBuffer> buffer)
        : MediaCaptureComponents(config, bus), segments(std::move(buffer)) {
        // The devices are handed over in the constructor, before a manager can open any sound
        // through these components.
        CaptureDevices devices;
        devices.audio = std::move(backend);
        // The clock reads now from this object, so the test decides what time it is and the
        // recording needs no real seconds.
        devices.clock = [this] { return now.load(); };
        set_devices(std::move(devices));
    }
    std::shared_ptr<EncodePipeline> start_encode_pipeline(int, std::shared_ptr<const cv::Mat>) override {
        auto pipeline = std::make_shared<SegmentPipeline>();
        pipeline->buffer = segments;
        return pipeline;
    }
    std::shared_ptr<SegmentBuffer> segments;
    // Atomic because the test moves it while code on other threads may read the clock.
    std::atomic<double> now{0.0};
};

// Its fields lead to the file name "2025-03-07_18-04-59_Sample Target_125.50.mp4" that the tests
// look for.
GlobalEvent own_global() {
    GlobalEvent g;
    g.timestamp = *make_chat_time(2025, 3, 7, 18, 4, 59);
    g.player_name = "Me";
    g.target_name = "Sample Target";
    g.value = 125.5;
    g.value_unit = "PED";
    return g;
}

// The common ground for the manager tests: segments shared by the suite, a bus with its notices,
// and a manager that each test starts once its settings are in place.
class ClipSaving : public ::testing::Test {
protected:
    // The segments are encoded once for all tests of the suite, and each buffer is filled from
    // these files.
    static void SetUpTestSuite() {
        fixture_dir_ = new TempDir;
        segment_files_ = new std::vector<fs::path>(testing::make_segments(fixture_dir_->path(), 3));
    }
    static void TearDownTestSuite() {
        delete segment_files_;
        delete fixture_dir_;
    }

    ClipSaving() {
        clips = testing::awkward_folder(dir.path(), "Quillane Clips o'neil");
        // Both sound sources are on by default, so tests expect two audio tracks unless they
        // switch them off.
        config.update([this](AppConfig& c) {
            c.capture_enabled = true;
            c.clip_enabled = true;
            c.clip_audio_enabled = true;
            c.clip_audio_process_capture = false;
            c.clip_mic_enabled = true;
            c.clip_directory = clips.string();
            // Clips go straight into the clips folder, which is the one clip_files lists.
            c.clip_daily_subfolder = false;
            c.ffmpeg_path = "/usr/bin/ffmpeg";
            // Matches the tenth of a second between the frames of fill_jpeg_buffer.
            c.clip_fps = 10;
        });
    }
    // The segments are put in place before the manager is built, because it asks the components
    // for its pipeline. Device components, when a test has set them, replace the stub ones, and
    // the flag then has no effect on the clip.
    void start(bool with_segments) {
        if (with_segments) components->segments = testing::buffer_of(*segment_files_, dir.path() / "segs", 100.0);
        std::shared_ptr<CaptureComponents> made = components;
        if (device_components) made = device_components;
        manager = std::make_unique<CaptureManager>(
            config, bus, distributor, nullptr, CaptureManagerOptions{.platform = desktop.get(), .components = made});
        manager->start();
    }
    // Ends the manager. Its stop waits for the saves only so long; its end joins them, however long
    // they take on a busy machine.
    void finish() {
        manager->stop();
        manager.reset();
    }
    // Fills the manager's buffer directly, so a running manager is needed. The times begin at
    // 300.0, a tenth apart, and 20 frames therefore span 1.9 seconds. The blue value rises by 20 a
    // frame and is held at 255 from the fourteenth on.
    void fill_jpeg_buffer(int frames) {
        for (int i = 0; i < frames; ++i)
            manager->frame_buffer().push(cv::Mat(360, 640, CV_8UC3, cv::Scalar(20 * i, 90, 200)), 300.0 + i / 10.0);
    }
    std::vector<fs::path> clip_files() const { return testing::files_in(clips); }

    static TempDir* fixture_dir_;
    static std::vector<fs::path>* segment_files_;
    TempDir dir;
    fs::path clips;
    SharedConfig config;
    EventBus bus;
    // Built on the bus, so it has to be declared below it.
    Notices notices{bus};
    std::shared_ptr<ClipComponents> components = std::make_shared<ClipComponents>();
    std::shared_ptr<DeviceClipComponents> device_components;  // set: used in place of components
    std::shared_ptr<testing::FakeBackend> desktop = std::make_shared<testing::FakeBackend>();
    std::shared_ptr<FrameDistributor> distributor = std::make_shared<FrameDistributor>(
        std::nullopt, FrameDistributorOptions{.capturer = std::make_shared<testing::FakeCapturer>(false),
                                              .platform = desktop,
                                              .clock = [] { return 5.0; }});
    // Declared last and so destroyed first: its end joins the saving threads while the bus, the
    // notices and the config they use still exist.
    std::unique_ptr<CaptureManager> manager;
};
TempDir* ClipSaving::fixture_dir_ = nullptr;
std::vector<fs::path>* ClipSaving::segment_files_ = nullptr;

// The route by segments. No frame is encoded again, which is why the count of frames is 0 in both
// notices and no progress is reported.
TEST_F(ClipSaving, AGlobalsClipJoinsTheSegmentsWithBothAudioTracks) {
    start(true);
    // The event time lies in the middle of the buffered 100 to 106, and the whole of it is
    // expected in the clip.
    manager->save_global_clip(own_global(), 103.0);
    finish();
    EXPECT_EQ(notices.lines(), (std::vector<std::string>{"started frames=0", "saved"}));
    const auto saved = notices.saved().at(0);
    EXPECT_EQ(fs::path(saved.path).filename(), "2025-03-07_18-04-59_Sample Target_125.50.mp4");
    EXPECT_DOUBLE_EQ(*saved.duration, 6.0);
    EXPECT_EQ(saved.frames, 0);
    ASSERT_TRUE(saved.global_event);
    EXPECT_EQ((*saved.global_event)["target_name"], "Sample Target");
    // The order counts too: system audio first, then the microphone.
    EXPECT_EQ(testing::audio_tracks(saved.path), "aac,System Audio\naac,Microphone\n");
    EXPECT_EQ(clip_files(), (std::vector<fs::path>{"2025-03-07_18-04-59_Sample Target_125.50.mp4",
                                                   "2025-03-07_18-04-59_Sample Target_125.50.thumb.jpg"}));
}

TEST_F(ClipSaving, AClipOfTheAudioBuffersOnTheScriptedLibraryHasBothTracks) {
    auto audio = std::make_shared<testing::FakeAudioBackend>();
    // Set before start, which then passes these components to the manager in place of the stub
    // ones.
    device_components = std::make_shared<DeviceClipComponents>(
        config, bus, audio, testing::buffer_of(*segment_files_, dir.path() / "segs", 100.0));
    start(false);
    const auto streams = audio->inputs();
    ASSERT_EQ(streams.size(), 2u);  // the monitor source, then the default microphone
    // 1024 samples at 48000 a second last about 0.0213 seconds, so each step of the clock equals
    // one block. Running from 99 to 107 covers the clip's 100 to 106 with a second to spare at
    // both ends.
    for (double t = 99.0; t <= 107.0; t += 1024.0 / 48000.0) {
        // The clock moves before the block is delivered, so the buffers see the new time when they
        // take it in.
        device_components->now = t;
        for (const auto& stream : streams) stream->deliver(1024, static_cast<float>(0.3 * std::sin(t * 50.0)));
    }
    manager->save_global_clip(own_global(), 103.0);
    finish();
    ASSERT_EQ(notices.lines(), (std::vector<std::string>{"started frames=0", "saved"}));
    EXPECT_EQ(testing::audio_tracks(notices.saved().at(0).path), "aac,System Audio\naac,Microphone\n");
    EXPECT_EQ(audio->sessions_alive(), 0);  // the manager's stop closed both buffers
}

// The route by JPEG frames, with the same two sound sources as the segment clips.
TEST_F(ClipSaving, AManualClipOfTheJpegBufferHasNoGlobalAndReportsProgress) {
    start(false);
    fill_jpeg_buffer(20);
    manager->save_manual_clip();
    finish();
    EXPECT_EQ(notices.lines(), (std::vector<std::string>{"started frames=20", "progress", "saved"}));
    EXPECT_EQ(notices.progress_count(), 20u);  // 20 frames: each one a new percentage
    const auto saved = notices.saved().at(0);
    EXPECT_FALSE(saved.global_event);
    EXPECT_EQ(saved.frames, 20);
    // From the first frame at 300.0 to the last at 301.9: nineteen gaps of a tenth, not twenty.
    EXPECT_NEAR(*saved.duration, 1.9, 1e-9);
    // A stem such as "2025-03-07_18-04-59" has 10 + 1 + 8 = 19 characters. A target or a value
    // added to the name would make it longer.
    EXPECT_EQ(fs::path(saved.path).stem().string().size(), 19u);  // the time alone
    EXPECT_EQ(testing::probe_streams(saved.path, "stream=codec_name"),
              "codec_name=h264\ncodec_name=aac\ncodec_name=aac\n");
}

// The first manager has no pipeline and the second has one with an empty buffer. The two texts
// show which route was taken, and neither gets as far as a started notice.
TEST_F(ClipSaving, EmptyBuffersGiveOneErrorAndNothingElse) {
    start(false);
    manager->save_manual_clip();
    finish();
    // Set by hand because start(true) would fill the buffer. The manager is built here as well,
    // since finish has destroyed the first one.
    components->segments = std::make_shared<SegmentBuffer>(15);
    manager = std::make_unique<CaptureManager>(
        config, bus, distributor, nullptr, CaptureManagerOptions{.platform = desktop.get(), .components = components});
    manager->start();
    manager->save_manual_clip();
    finish();
    EXPECT_EQ(notices.lines(),
              (std::vector<std::string>{"error No frames in buffer for clip", "error No segments in buffer for clip"}));
    EXPECT_TRUE(clip_files().empty());
}

TEST_F(ClipSaving, FailedSavesEndInTheErrorThenTheFailureNoticeAndLeaveNoFile) {
    // Both routes take FFmpeg from this setting, so one failing script serves the two halves of
    // the test.
    config.set(&AppConfig::ffmpeg_path, testing::fake_ffmpeg_failing(dir.path() / "ffmpeg-fails", "*"));
    start(true);
    manager->save_global_clip(own_global(), 0);
    finish();
    // Without segments the next manager encodes the JPEG frames, and the same failure is seen on
    // the other route.
    components->segments.reset();
    manager = std::make_unique<CaptureManager>(
        config, bus, distributor, nullptr, CaptureManagerOptions{.platform = desktop.get(), .components = components});
    manager->start();
    fill_jpeg_buffer(3);
    manager->save_manual_clip();
    finish();
    // The text keeps the line break that FFmpeg's output ended with.
    const std::string error = "error Remux failed (exit 1): Simulated encoder failure\n";
    EXPECT_EQ(notices.lines(),
              (std::vector<std::string>{"started frames=0", error, "failed", "started frames=3",
                                        "error FFmpeg exited with code 1: Simulated encoder failure\n", "failed"}));
    EXPECT_TRUE(clip_files().empty());
}

// The program's own pipeline with the real FFmpeg behind a stand-in whose clip joins wait at a
// gate (a named pipe) until the test opens it, so a save is sure to run while the manager stops.
class ClipAtStop : public ClipSaving {
protected:
    // The manager is not started here; a test does it through start_with, so that it can choose
    // the options.
    ClipAtStop() {
        // The script opens its own path with ".gate" added, so this name has to stay that of the
        // script, "ffmpeg", plus the ending.
        gate = dir.path() / "ffmpeg.gate";
        EXPECT_EQ(::mkfifo(gate.c_str(), 0600), 0);
        // Blanks around the joined arguments let the pattern match "concat" as a whole word.
        // Joining commands stop at the read until a line arrives, while the pipeline's encoder
        // passes straight on. The exec replaces the shell, so the exit code and any signal belong
        // to FFmpeg itself.
        const auto wrapper = testing::write_script(
            dir.path() / "ffmpeg",
            "case \" $* \" in *\" concat \"*) read go < \"$0.gate\";; esac\nexec /usr/bin/ffmpeg \"$@\"");
        config.update([&](AppConfig& c) {
            c.ffmpeg_path = wrapper;
            // No sound at all, which keeps real audio devices out of the test and leaves the video
            // as the clip's only stream.
            c.clip_audio_enabled = false;
            c.clip_mic_enabled = false;
        });
        // segment_folders walks this directory, and the iterator would throw if it did not exist.
        fs::create_directories(temp_root);
        // Counts the notices of the buffer; the first one is what capture_a_segment waits for.
        bus.subscribe(EVENT_CLIP_BUFFER_PROGRESS, [this](const ClipBufferProgress&) { ++segments; });
    }
    ~ClipAtStop() override {
        // A test that failed half-way may leave a join waiting at the gate: let it through.
        if (const int fd = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) {
            // A non-blocking open of a pipe for writing fails when nobody is reading, so this is
            // reached only if a join is waiting. A blocking open would hang the destructor after
            // every test that went well.
            [[maybe_unused]] const auto written = ::write(fd, "go\n", 3);
            ::close(fd);
        }
        // The manager belongs to the base class and would otherwise be destroyed after this
        // class's members. Its threads can still publish progress, and that handler adds to
        // segments.
        manager.reset();
    }
    // A test can set other options, such as the wait at exit; platform and components are always
    // replaced by the fixture's own.
    void start_with(CaptureManagerOptions options = {}) {
        options.platform = desktop.get();
        options.components = std::make_shared<MediaCaptureComponents>(config, bus, nullptr, nullptr, temp_root);
        manager = std::make_unique<CaptureManager>(config, bus, distributor, nullptr, std::move(options));
        manager->start();
    }
    // Frames at 10 a second, as the capture thread hands them over, until a segment is buffered.
    void capture_a_segment() {
        auto next = std::chrono::steady_clock::now();
        // Stops at the first segment and gives up after 600 frames, which is a minute at ten a
        // second.
        for (int n = 0; n < 600 && segments.load() == 0; ++n) {
            auto frame = std::make_shared<cv::Mat>(240, 320, CV_8UC3, cv::Scalar(40, 90, 160));
            // The bar moves seven pixels a frame so that the encoder gets changing pictures. The
            // remainder keeps x below 280, and with a width of 40 the bar stays inside the 320
            // columns.
            cv::rectangle(*frame, cv::Rect((n * 7) % 280, 60, 40, 120), cv::Scalar(250, 250, 250), cv::FILLED);
            // The time passed on is the planned one, not the current one. Frames stay exactly a
            // tenth apart even if the thread wakes late.
            manager->on_capture_frame(frame, std::chrono::duration<double>(next.time_since_epoch()).count());
            next += std::chrono::milliseconds(100);
            std::this_thread::sleep_until(next);
        }
        ASSERT_GT(segments.load(), 0);
    }
    // Opening a pipe for writing waits until a reader has it open, so this returns only after a
    // join has arrived at the gate. One line lets one join through.
    void open_gate() { std::ofstream(gate) << "go\n"; }
    // Finds the pipeline's folders by their prefix, so other temporary entries are not counted.
    std::vector<fs::path> segment_folders() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(temp_root))
            if (entry.path().filename().string().starts_with("quillane_segments_")) found.push_back(entry.path());
        return found;
    }

    fs::path gate;
    fs::path temp_root = dir.path() / "tmp";
    // Atomic because the notice comes from a thread of the pipeline while the test's thread polls
    // the value.
    std::atomic<int> segments{0};
};

TEST_F(ClipAtStop, AClipAskedForJustBeforeTheExitIsFinishedFromItsSegments) {
    testing::LogCapture logs;
    start_with();
    capture_a_segment();
    manager->save_manual_clip();
    // Run on a second thread because the stop waits for the save, which waits at the gate, which
    // this thread has to open. Called directly, it would sit out its whole wait.
    auto stopping = std::async(std::launch::async, [this] { manager->stop(); });
    // The pipeline, its encoder and its segment buffer are gone before the save joins a thing.
    ASSERT_TRUE(logs.wait_for("Capture manager stopped"));
    EXPECT_EQ(segment_folders().size(), 1u) << "the save's segments are still on disk";
    open_gate();
    // Waits for the stop to return and would pass on an exception from it.
    stopping.get();
    manager.reset();

    ASSERT_EQ(notices.lines(), (std::vector<std::string>{"started frames=0", "saved"}));
    // A manual clip is named after the moment it was asked for, so the test learns the name from
    // the notice.
    const fs::path clip = notices.saved().at(0).path;
    // The size is that of the captured frames, and no audio stream may follow.
    EXPECT_EQ(testing::probe_streams(clip, "stream=codec_name,width,height"),
              "codec_name=h264\nwidth=320\nheight=240\n");
    EXPECT_GT(*notices.saved().at(0).duration, 0.0);
    EXPECT_EQ(clip_files(), (std::vector<fs::path>{clip.filename(), thumbnail_path(clip).filename()}));
    EXPECT_TRUE(segment_folders().empty()) << "the folder went with the save's last segment";
}

TEST_F(ClipAtStop, TheStopWaitsForASaveOnlyAsLongAsItsBound) {
    testing::LogCapture logs;
    // With no wait allowed, the stop has to return while the save is still running and say so in a
    // warning.
    start_with({.save_exit_wait = std::chrono::milliseconds(0)});
    capture_a_segment();
    manager->save_manual_clip();
    manager->stop();  // the save is still held at the gate
    EXPECT_TRUE(logs.contains("1 capture save(s) still running at stop", LogLevel::Warning));
    // Must come before the reset: the manager's end joins the save without a limit and would never
    // return with the gate shut.
    open_gate();
    manager.reset();  // joins it
    EXPECT_EQ(notices.lines(), (std::vector<std::string>{"started frames=0", "saved"}));
}

// Calls the save function on the test's own thread without a manager, so the notices are complete
// when each call returns.
TEST_F(ClipSaving, TheSavePinsItsSegmentsAndTellsAMissingFfmpeg) {
    auto buffer = testing::buffer_of(*segment_files_, dir.path() / "segs", 100.0);
    // These shared pointers are what keeps the segment files on disk once the buffer has let go of
    // them.
    const auto pins = buffer->get_segments();
    buffer->clear();  // trimmed meanwhile: the pins keep the files
    ClipJob job;
    job.path = clips / "pinned.mp4";
    job.settings.ffmpeg_path = "/usr/bin/ffmpeg";
    save_remuxed_clip(bus, job, pins, buffer);
    job.path = clips / "no-ffmpeg.mp4";
    // Replaces the search for FFmpeg with one that finds nothing, whatever the machine has
    // installed. The started notice is still expected, so this failure comes after it.
    job.find_ffmpeg = [](const std::string&) { return std::optional<std::string>(); };
    save_remuxed_clip(bus, job, pins, buffer);
    EXPECT_EQ(notices.lines(), (std::vector<std::string>{"started frames=0", "saved", "started frames=0",
                                                         "error FFmpeg not found for remux", "failed"}));
    EXPECT_TRUE(fs::exists(clips / "pinned.mp4"));
}

}  // namespace
}  // namespace quillane
