// The continuous recording against a fake manager (frames and audio on a test clock) and the real
// FFmpeg behind a script that notes its command lines: pacing, encoder command lines, the size at
// start, the spooled audio, the stop that never waits, a hanging or killed encoder, the start's
// failures and the leftover of an earlier run.
#include "capture/capture_paths.h"
#include "capture/clip_remuxer.h"
#include "capture/continuous_recording.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <thread>

#include "core/config.h"
#include "core/event_bus.h"
#include "recording_fixtures.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::RecordingEvents;
using testing::TempDir;

// One frame period in seconds. The tests do not set a frame rate and expect "-r 30", so they
// depend on 30 being the configured default.
constexpr double FRAME = 1.0 / 30;

// Game audio whose chunks carry their own rate; a snapshot joins the chunks of its span.
class RecordingFakeAudio : public CaptureAudio {
public:
    void stop() override {}
    void switch_device(const std::string&) override {}
    // A chunk is chosen by its start time alone, with both bounds included, and is joined whole,
    // never cut at the end of the span. With no chunk in the span the result is empty, not a
    // snapshot without samples.
    std::optional<AudioSnapshot> snapshot(double start, double end) const override {
        std::lock_guard lock(mutex_);
        std::optional<AudioSnapshot> out;
        for (const auto& [time, chunk] : chunks_) {
            if (time < start || time > end) continue;
            // The first chunk found sets channels and rate for the whole snapshot. Later samples
            // are appended without conversion, so chunks within one span need the same format.
            if (!out) out = AudioSnapshot{{}, chunk.channels, chunk.sample_rate};
            out->samples.insert(out->samples.end(), chunk.samples.begin(), chunk.samples.end());
        }
        return out;
    }
    // Takes the same lock as snapshot, so a test may add audio while a recording is draining it.
    void add(double time, AudioSnapshot chunk) {
        std::lock_guard lock(mutex_);
        chunks_.emplace_back(time, std::move(chunk));
    }

private:
    // Mutable because the const snapshot has to lock it.
    mutable std::mutex mutex_;  // guards chunks_
    std::vector<std::pair<double, AudioSnapshot>> chunks_;
};

// Stands in for the manager. Time moves only when a test sets the clock, so durations and gaps are
// exact and need no waiting. Microphone and webcam are absent, which leaves game audio as the one
// possible track.
class FakeHost : public RecordingHost {
public:
    void ensure_recording_inputs() override { ++inputs; }
    BgrFrame grab_frame() override { return frame; }
    std::shared_ptr<CaptureAudio> game_audio() const override { return game; }
    std::shared_ptr<CaptureAudio> microphone() const override { return nullptr; }
    std::shared_ptr<CaptureWebcam> webcam() const override { return nullptr; }
    std::shared_ptr<const cv::Mat> background() const override { return backdrop; }
    double now() const override { return clock.load(); }
    void recording_ended() override { ++ended; }

    // Atomic, as are the counters, so that a test can touch them while a recording's threads are
    // at work. The pointers below are plain and are set before start.
    std::atomic<double> clock{100.0};
    std::atomic<int> inputs{0};
    std::atomic<int> ended{0};  // recordings that ended on their own
    // Null means that no picture can be grabbed, which the start has to report as an error.
    BgrFrame frame;
    std::shared_ptr<RecordingFakeAudio> game;
    std::shared_ptr<const cv::Mat> backdrop;
};

// cv::Mat takes rows before columns, hence height first. The shade is the blue channel, as the
// order is BGR, so tests can tell pictures apart by it.
BgrFrame picture(int width, int height, int shade = 90) {
    return std::make_shared<const cv::Mat>(height, width, CV_8UC3, cv::Scalar(shade, 120, 200));
}

// A file that cannot be opened gives 0x0, which fails the size comparison in the caller. The frame
// count is what the container reports, without decoding.
cv::Size video_size(const fs::path& file, double* frames = nullptr) {
    cv::VideoCapture video(file.string(), cv::CAP_FFMPEG);
    if (frames) *frames = video.get(cv::CAP_PROP_FRAME_COUNT);
    return {static_cast<int>(video.get(cv::CAP_PROP_FRAME_WIDTH)),
            static_cast<int>(video.get(cv::CAP_PROP_FRAME_HEIGHT))};
}

// At 100.5 the picture belongs in slot 15; slot 0 is taken, so slots 1 to 14 are filled with 14
// repeats. The 10 s stall misses about 300 slots and is cut to 150. The picture at 110.6, three
// periods after the stall, needs a single repeat: what the cap left out is not made up later.
TEST(FramePacerTest, GapsAreFilledAndLongStallsCapped) {
    struct Frame {
        double at;
        std::int64_t repeats;
        bool capped;
    };
    // 30 frames per second from 100 s: the first frame takes slot 0 even when it comes late.
    const std::vector<Frame> frames{{100.2, 0, false},  {100.5, 14, false}, {100.52, 0, false},
                                    {110.5, 150, true}, {110.5, 0, false},  {110.6, 1, false}};
    FramePacer pacer(100.0, 30);
    // False for the first frame only, when there is no earlier picture that could be repeated.
    bool have_last = false;
    for (const Frame& f : frames) {
        const auto step = pacer.place(f.at, have_last);
        EXPECT_EQ(step.repeats, f.repeats) << f.at;
        EXPECT_EQ(step.capped, f.capped) << f.at;
        have_last = true;
    }
    // 150 frames are 5 s at 30 frames per second.
    EXPECT_EQ(pacer.max_gap(), 150);
}

// Each test gets its own folder, settings, event bus and noting FFmpeg script. A test calls make,
// drives the recording through write_frame and the host's clock, waits for its outcome event and
// then inspects the clip folder and the script's notes.
class ContinuousRecordingTest : public ::testing::Test {
protected:
    ContinuousRecordingTest() {
        config.set(&AppConfig::clip_directory, clips.string());
        // Daily subfolders are off because outputs and hidden_left look at the clip folder itself
        // and do not descend.
        config.set(&AppConfig::clip_daily_subfolder, false);
        config.set(&AppConfig::clip_audio_noise_suppression, false);
        host.frame = picture(64, 48);
    }
    // The options are taken by value and the three settings below are overwritten, so a test can
    // change limits and intervals but not these.
    std::unique_ptr<ContinuousRecording> make(ContinuousRecordingOptions options = {}) {
        // The member is read when the recording asks, not when it is made. An empty path plays a
        // machine without FFmpeg. The lambda holds this, so the recording must not outlive the
        // fixture.
        options.find_ffmpeg = [this](const std::string&) -> std::optional<std::string> {
            if (ffmpeg.empty()) return std::nullopt;
            return ffmpeg;
        };
        options.temp_dir = dir.path();
        options.find_model = [] { return std::nullopt; };
        return std::make_unique<ContinuousRecording>(config, bus, host, std::move(options));
    }
    // The final files of the clip folder (hidden ones apart).
    std::vector<fs::path> outputs() const {
        std::vector<fs::path> out;
        // The folder need not exist: a start that failed may never have created it, and a
        // directory_iterator on a missing folder throws.
        if (!fs::exists(clips)) return out;
        for (const auto& e : fs::directory_iterator(clips))
            if (e.path().extension() == ".mp4" && !e.path().filename().string().starts_with("."))
                out.push_back(e.path());
        return out;
    }
    // Counts names of every extension that start with a dot, so a claim or a temporary video left
    // behind is found as well.
    bool hidden_left() const {
        if (!fs::exists(clips)) return false;
        for (const auto& e : fs::directory_iterator(clips))
            if (e.path().filename().string().starts_with(".")) return true;
        return false;
    }
    // The script notes its process id once it runs, so this is empty until then. The first line
    // belongs to the first FFmpeg launched.
    std::string noted_pid() const {
        const auto pids = testing::noted_lines(ffmpeg, ".pids");
        return pids.empty() ? std::string() : pids.front();
    }

    // Declared first because clips and ffmpeg are built from it; members are destroyed in reverse,
    // so the folder goes last.
    TempDir dir;
    fs::path clips = dir.path() / "clips";
    SharedConfig config;
    EventBus bus;
    // Built from bus and so declared after it; it collects the events from before the first
    // recording is made.
    RecordingEvents events{bus};
    FakeHost host;
    std::string ffmpeg = testing::fake_ffmpeg_noting(dir.path() / "ffmpeg");
};

TEST_F(ContinuousRecordingTest, CommandLineFollowsResolutionAndBackground) {
    struct Case {
        std::string resolution;
        bool backdrop;
        std::string size;
        bool filter;
        cv::Size video;
    };
    // The size is that of the raw pictures in the pipe. Without a background they go in at capture
    // size and FFmpeg scales and pads them. With one they arrive already composed at 1920x1080, so
    // a filter would have nothing to do.
    const std::vector<Case> cases{{"source", false, "64x48", false, {64, 48}},
                                  {"1080p", false, "64x48", true, {1920, 1080}},
                                  {"1080p", true, "1920x1080", false, {1920, 1080}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resolution + (c.backdrop ? " with background" : ""));
        fs::remove_all(clips);
        // The notes grow by a line per launch. Removing them keeps the count of one below true for
        // each case.
        fs::remove(ffmpeg + ".args");
        config.set(&AppConfig::clip_resolution, c.resolution);
        host.backdrop = c.backdrop ? picture(320, 180, 10) : nullptr;
        // The event collector lives through all cases, so the wait below asks for one outcome more
        // than there were, be it a stop or an error.
        const std::size_t done = events.stopped().size() + events.errors().size();
        auto recording = make();
        host.clock = 100.0;
        recording->start();
        recording->start();  // a second start while recording does nothing
        ASSERT_TRUE(recording->running());
        recording->write_frame(host.frame, 100.0);
        // One picture in one frame period: the video's length already matches the clock and no
        // pass to correct its time scale is needed.
        host.clock = 100.0 + FRAME;
        recording->stop();
        ASSERT_TRUE(events.wait_for_outcome(done + 1));
        // The event alone does not prove that the recording's work has ended; files and notes are
        // read only after this.
        recording->wait_finished();

        const auto lines = testing::noted_lines(ffmpeg);
        ASSERT_EQ(lines.size(), 1u) << "one encoder; no second pass at scale 1";
        EXPECT_NE(lines[0].find("-y -f rawvideo -pix_fmt yuv420p -s " + c.size + " -r 30 -i pipe:0 "),
                  std::string::npos)
            << lines[0];
        const std::string fit =
            "-vf scale='min(1920,iw)':'min(1080,ih)':force_original_aspect_ratio=decrease:flags=bicubic,"
            "pad=1920:1080:(ow-iw)/2:(oh-ih)/2:color=black ";
        // Checks both ways: the filter must be there when expected and missing otherwise.
        EXPECT_EQ(lines[0].find(fit) != std::string::npos, c.filter) << lines[0];
        // The encoder gets pictures only. Audio is added by a separate run at the end.
        EXPECT_NE(lines[0].find(" -an "), std::string::npos);
        const auto files = outputs();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_TRUE(files[0].filename().string().ends_with("_recording.mp4")) << files[0];
        EXPECT_EQ(video_size(files[0]), c.video);
        EXPECT_FALSE(hidden_left());
    }
    // One event per case although start was called twice in each, so the second call announced
    // nothing.
    EXPECT_EQ(events.started().size(), cases.size());
    EXPECT_TRUE(events.errors().empty()) << ::testing::PrintToString(events.errors());
}

TEST_F(ContinuousRecordingTest, TheThumbnailShowsTheFirstPictureWhereTheVideoShowsIt) {
    struct Case {
        std::string resolution;
        cv::Size thumb;
    };
    // The small capture keeps its own size as a thumbnail, while the 1080p video shrinks to
    // 320x180.
    for (const Case& c : {Case{"source", {64, 48}}, Case{"1080p", {320, 180}}}) {
        SCOPED_TRACE(c.resolution);
        fs::remove_all(clips);
        fs::remove(ffmpeg + ".args");
        config.set(&AppConfig::clip_resolution, c.resolution);
        const std::size_t done = events.stopped().size() + events.errors().size();
        auto recording = make();
        host.clock = 100.0;
        recording->start();
        recording->write_frame(host.frame, 100.0);
        host.clock = 100.0 + FRAME;
        recording->stop();
        ASSERT_TRUE(events.wait_for_outcome(done + 1));
        recording->wait_finished();
        const auto files = outputs();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(testing::noted_lines(ffmpeg).size(), 1u) << "made without reading the video back";
        const cv::Mat thumb = cv::imread(thumbnail_path(files[0]).string());
        ASSERT_EQ(thumb.size(), c.thumb);
        cv::VideoCapture video(files[0].string(), cv::CAP_FFMPEG);
        cv::Mat first;
        ASSERT_TRUE(video.read(first));
        cv::Mat expected;
        // The video's own first frame, shrunk to the thumbnail's size, is the reference, so bars
        // and position have to agree.
        cv::resize(first, expected, c.thumb, 0, 0, cv::INTER_AREA);
        // The norm adds up all three channels but total counts pixels, so 24 allows a mean
        // difference of 8 per channel.
        EXPECT_LT(cv::norm(thumb, expected, cv::NORM_L1) / static_cast<double>(thumb.total()), 24.0)
            << "the picture where the video shows it (a letterboxed capture keeps its bars)";
    }
}

TEST_F(ContinuousRecordingTest, GapsAreRepeatedAndAResizedWindowKeepsTheStartSize) {
    LogCapture logs;
    auto recording = make();
    recording->start();
    recording->write_frame(picture(64, 48, 10), 100.0);
    // The raw stream has no frame headers and its size was fixed at launch. A picture of another
    // size must be fitted to 64x48, or every later frame would be read from the wrong offset.
    recording->write_frame(picture(80, 60, 60), 100.5);   // the game window grew
    recording->write_frame(picture(64, 48, 110), 110.5);  // after a 10 s stall
    // The recording's length comes from the clock at the stop, one frame period after the last
    // picture.
    host.clock = 110.5 + FRAME;
    recording->stop();
    ASSERT_TRUE(events.wait_for_outcome());
    recording->wait_finished();

    ASSERT_EQ(events.stopped().size(), 1u) << ::testing::PrintToString(events.errors());
    const Json stopped = events.stopped()[0];
    // In order: the first picture, 14 repeats up to slot 15, the second picture, 150 of the 299
    // missing repeats, and the third picture.
    EXPECT_EQ(stopped["frames"], 1 + 14 + 1 + 150 + 1);
    EXPECT_NEAR(stopped["duration"].get<double>(), 10.5 + FRAME, 1e-9);
    EXPECT_EQ(logs.count("Frame gap too large (299 frames, 10.0s) — capping repeat at 150 frames"), 1u);
    const auto files = outputs();
    ASSERT_EQ(files.size(), 1u);
    double frames = 0;
    EXPECT_EQ(video_size(files[0], &frames), cv::Size(64, 48));
    EXPECT_EQ(frames, 167);
    // 167 frames at 30 per second would play for about 5.6 s. The timestamps are stretched by
    // about 1.9 to reach the 10.53 s that were recorded.
    EXPECT_NEAR(testing::probed_duration(files[0]), 10.5 + FRAME, 0.3) << "the time scale covers the capped stall";
}

TEST_F(ContinuousRecordingTest, PicturesKeepTheirColoursAndAnOddWindowLosesItsLastRowAndColumn) {
    // The writer converts to I420 before the pipe; an odd window cannot be, so it is cut by one.
    struct Case {
        bool blur;
    };
    for (const Case& c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.blur ? "blurred" : "untouched");
        fs::remove_all(clips);
        // Regions are fractions of the picture: this one is the right half at full height. An
        // empty array turns the blur off.
        config.set(&AppConfig::capture_blur_regions,
                   c.blur ? Json::parse(R"([{"x": 0.5, "y": 0, "w": 0.5, "h": 1}])") : Json::array());
        const std::size_t done = events.stopped().size() + events.errors().size();
        // 65 wide and 49 high. I420 stores colour at half size in both directions and so needs
        // even sides.
        auto odd = std::make_shared<cv::Mat>(49, 65, CV_8UC3, cv::Scalar(30, 140, 210));
        (*odd)(cv::Rect(0, 0, 20, 49)).setTo(cv::Scalar(220, 40, 60));
        // A deep copy, since the recording is handed the very frame that is compared with it
        // afterwards.
        const cv::Mat before = odd->clone();
        host.frame = odd;
        auto recording = make();
        host.clock = 100.0;
        recording->start();
        recording->write_frame(odd, 100.0);
        recording->write_frame(picture(65, 49, 250), 100.0 + FRAME);
        host.clock = 100.0 + 2 * FRAME;
        recording->stop();
        ASSERT_TRUE(events.wait_for_outcome(done + 1));
        recording->wait_finished();
        // Compared with done + 1, which counted errors too, so this holds only while no case has
        // failed.
        ASSERT_EQ(events.stopped().size(), done + 1) << ::testing::PrintToString(events.errors());
        EXPECT_EQ(cv::norm(*odd, before, cv::NORM_INF), 0) << "the shared frame is never drawn on";

        const auto files = outputs();
        ASSERT_EQ(files.size(), 1u);
        cv::VideoCapture video(files[0].string(), cv::CAP_FFMPEG);
        std::vector<cv::Mat> decoded;
        for (cv::Mat f; video.read(f);) decoded.push_back(f.clone());
        ASSERT_EQ(decoded.size(), 2u);
        ASSERT_EQ(decoded[0].size(), cv::Size(64, 48));
        // Compares the mean of an area, channel by channel. The areas used stay clear of picture
        // and colour edges, where subsampled colour bleeds over.
        auto near = [](const cv::Mat& video_frame, cv::Rect area, cv::Scalar bgr) {
            const cv::Scalar mean = cv::mean(video_frame(area));
            for (int k = 0; k < 3; ++k)
                if (std::abs(mean[k] - bgr[k]) > 6) return ::testing::AssertionFailure() << mean << " for " << bgr;
            return ::testing::AssertionSuccess();
        };
        // The blue strip ends at column 20 and the blur region starts near column 32, so this
        // holds in both cases.
        EXPECT_TRUE(near(decoded[0], {2, 2, 14, 44}, {220, 40, 60}));
        if (!c.blur) {
            EXPECT_TRUE(near(decoded[0], {26, 2, 36, 44}, {30, 140, 210}));
        }
        // A picture of one colour looks the same blurred, so nearly the whole frame can be checked
        // in both cases.
        EXPECT_TRUE(near(decoded[1], {2, 2, 60, 44}, {250, 120, 200}));
        const cv::Mat thumb = cv::imread(thumbnail_path(files[0]).string());
        EXPECT_EQ(thumb.size(), cv::Size(64, 48)) << "the picture as the video holds it";
    }
}

TEST_F(ContinuousRecordingTest, AudioIsSpooledWhileRecordingAndMuxedAtTheEnd) {
    host.game = std::make_shared<RecordingFakeAudio>();
    // One second of stereo, stamped 100.2 so that it falls inside the recording from 100 to 101.
    AudioSnapshot second{std::vector<float>(48000 * 2, 0.2f), 2, 48000};
    host.game->add(100.2, second);
    ContinuousRecordingOptions options;
    // The drain runs on real time while the test clock stands still; a short interval lets the
    // spool fill quickly.
    options.drain_interval = std::chrono::milliseconds(1);
    auto recording = make(options);
    recording->start();
    recording->write_frame(host.frame, 100.0);
    recording->write_frame(host.frame, 101.0 - FRAME);  // 28 repeats between: 30 frames in 1 s
    // Moved before the wait for the spool, so that the chunk at 100.2 lies in the past for the
    // drain.
    host.clock = 101.0;
    // No wait is needed: the started event is out by the time start returns, and it already names
    // the final path.
    ASSERT_EQ(events.started().size(), 1u);
    const fs::path output = events.started()[0]["path"].get<std::string>();
    EXPECT_TRUE(outputs().empty()) << "nothing under the final name until the recording is finished";
    EXPECT_TRUE(fs::exists(capture_claim_path(output))) << "only its hidden claim";
    const fs::path spool = recording_spool(output, "game");
    ASSERT_TRUE(testing::wait_until([&] {
        // The spool holds raw floats without loss: 48000 * 2 samples of 4 bytes are 384000 bytes.
        return fs::exists(spool) && fs::file_size(spool) >= 48000 * 2 * sizeof(float);
    })) << "drained to its file during the recording";
    recording->stop();
    ASSERT_TRUE(events.wait_for_outcome());
    recording->wait_finished();

    ASSERT_EQ(events.stopped().size(), 1u) << ::testing::PrintToString(events.errors());
    const auto files = outputs();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(testing::audio_streams(files[0]), 1);
    const auto lines = testing::noted_lines(ffmpeg);
    // The first run encodes the pictures, the second adds the audio.
    ASSERT_EQ(lines.size(), 2u);
    // The video is copied, not encoded again; only the audio is encoded at this point.
    EXPECT_NE(lines[1].find("-c:v copy -shortest -c:a aac -b:a 128k"), std::string::npos) << lines[1];
    EXPECT_FALSE(fs::exists(spool));
    EXPECT_FALSE(hidden_left());
}

TEST_F(ContinuousRecordingTest, StopNeverWaitsAndAHangingEncoderIsKilled) {
    // The script never reads its input. With exec the sleep takes over the shell's process id, so
    // the noted id is the process that has to be killed.
    ffmpeg = testing::write_script(dir.path() / "ffmpeg-hanging", "echo $$ >> \"$0.pids\"\nexec sleep 100000");
    ContinuousRecordingOptions options;
    // Both limits are cut to milliseconds, so the test does not sit through the normal waits.
    options.writer_wait = std::chrono::milliseconds(20);
    options.limits.encoder_exit = std::chrono::milliseconds(50);
    auto recording = make(options);
    host.frame = picture(640, 480);  // larger than the pipe holds: the writer blocks on it
    recording->start();
    ASSERT_TRUE(recording->running());
    // A 640x480 picture in I420 is 460800 bytes. The writer gets stuck on the first, yet both
    // calls and the stop must return.
    recording->write_frame(host.frame, 100.0);
    recording->write_frame(host.frame, 100.0 + FRAME);
    recording->stop();
    EXPECT_FALSE(recording->running()) << "false from the moment the stop is asked for";
    ASSERT_TRUE(events.wait_for_outcome());
    recording->wait_finished();

    // Exactly one error, worded with the 50 ms limit set above.
    EXPECT_EQ(events.errors(), (std::vector<std::string>{"Recording FFmpeg did not exit within 0.05 s — stopped it"}));
    EXPECT_TRUE(events.stopped().empty());
    const int pid = std::stoi(noted_pid());
    // Signal 0 only asks whether the process exists. One that was killed but not reaped would
    // still be found, so ESRCH proves both.
    EXPECT_EQ(::kill(pid, 0), -1) << "killed and reaped";
    EXPECT_EQ(errno, ESRCH);
    EXPECT_TRUE(outputs().empty());
    EXPECT_FALSE(hidden_left());
}

// A dead encoder can show itself on the pipe and by its exit. However it is noticed, there must be
// one error, one emergency stop and one call to the host.
TEST_F(ContinuousRecordingTest, KillingTheEncoderEndsInOneFinalisation) {
    LogCapture logs;
    auto recording = make();
    recording->start();
    // start can return before the script has run far enough to note its id.
    ASSERT_TRUE(testing::wait_until([&] { return !noted_pid().empty(); }));
    ASSERT_EQ(::kill(std::stoi(noted_pid()), SIGKILL), 0);
    // The next writes meet the broken pipe.
    for (double t = 100.0; recording->running(); t += FRAME) {
        // How many writes it takes is not fixed, so the loop goes on until the recording has
        // stopped itself. Steps of one frame period keep the pacer from adding repeats.
        recording->write_frame(host.frame, t);
        std::this_thread::yield();
    }
    ASSERT_TRUE(events.wait_for_outcome());
    recording->wait_finished();

    const auto errors = events.errors();
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    // Only the beginning is compared, because the rest depends on how the encoder ended.
    EXPECT_TRUE(errors[0].starts_with("Recording FFmpeg failed: ")) << errors[0];
    EXPECT_TRUE(events.stopped().empty());
    EXPECT_EQ(logs.count("Recording emergency stop ("), 1u);
    EXPECT_TRUE(logs.contains("Recording pipe broken", LogLevel::Error));
    EXPECT_EQ(host.ended.load(), 1) << "the manager hears of it, to apply what it held back";
    recording->stop();  // already idle: nothing more
    recording->wait_finished();
    EXPECT_EQ(events.errors().size(), 1u);
    EXPECT_EQ(host.ended.load(), 1);
    EXPECT_TRUE(outputs().empty());
    EXPECT_FALSE(hidden_left());
}

TEST_F(ContinuousRecordingTest, StartFailuresLaunchNothing) {
    struct Case {
        bool frame;
        bool ffmpeg_found;
        std::string error;
    };
    const std::vector<Case> cases{{false, true, NO_RECORDING_FRAME_ERROR}, {true, false, NO_RECORDING_FFMPEG_ERROR}};
    // The member is emptied for the second case, and the notes at the end must be looked up under
    // the real path.
    const std::string found = ffmpeg;
    for (const Case& c : cases) {
        host.frame = c.frame ? picture(64, 48) : nullptr;
        ffmpeg = c.ffmpeg_found ? found : "";
        auto recording = make();
        recording->start();
        EXPECT_FALSE(recording->running());
        // Read straight after start: a failed start reports its error before it returns.
        EXPECT_EQ(events.errors().back(), c.error);
    }
    EXPECT_EQ(host.inputs, 2) << "the inputs are started first and left running";
    EXPECT_TRUE(testing::noted_lines(found).empty());
    EXPECT_TRUE(events.started().empty());
    EXPECT_TRUE(outputs().empty());
}

TEST_F(ContinuousRecordingTest, LeftoverOfAnEarlierRunIsFinishedAtTheNextStart) {
    // Nothing has been started here, so the folder has to be made by hand.
    fs::create_directories(clips);
    const fs::path output = clips / "2026-01-02_03-04-05_recording.mp4";
    // Two seconds of finished video under the temporary name, as a run that ended before its
    // finalisation leaves it.
    testing::make_test_video(recording_temp_video(output), 64, 48, 2);
    // The final name is taken by an empty file. Recovery must put the finished video in its place,
    // not avoid the name.
    testing::write_file(output, "");
    // Two seconds of stereo, matching the video. The spool object is a temporary and is gone at
    // the end of the statement, before the recovery reads the file.
    AudioSpool(recording_spool(output, "game")).append({std::vector<float>(48000 * 2 * 2, 0.1f), 2, 48000});

    auto recording = make();
    // start is never called: recovery alone has to lead to a stopped event.
    recording->recover_leftovers();
    ASSERT_TRUE(events.wait_for_outcome());
    recording->wait_finished();

    ASSERT_EQ(events.stopped().size(), 1u) << ::testing::PrintToString(events.errors());
    const Json stopped = events.stopped()[0];
    EXPECT_EQ(stopped["path"], output.string());
    // Two seconds at 30 per second. No frames were written in this run, so count and duration have
    // to come from the leftover video.
    EXPECT_EQ(stopped["frames"], 60);
    EXPECT_NEAR(stopped["duration"].get<double>(), 2.0, 0.05);
    EXPECT_EQ(testing::audio_streams(output), 1) << "with its spooled audio";
    EXPECT_TRUE(fs::exists(thumbnail_path(output)));
    EXPECT_FALSE(hidden_left());
}

}  // namespace
}  // namespace quillane
