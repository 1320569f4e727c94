// The segment encoder: its command line and blur graph, real FFmpeg runs checked with ffprobe,
// and the restart policy against stand-in programs (chosen by path) that fail or hang.
#include "capture/segment_encoder.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <thread>

#include "capture/clip_remuxer.h"
#include "capture/segment_buffer.h"
#include "core/file_hash.h"
#include "platform/child_process.h"
#include "support/fake_ffmpeg.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::TempDir;

// A picture that changes from frame to frame, so the encoder has something to code.
BgrFrame make_frame(int width, int height, int index) {
    auto frame = std::make_shared<cv::Mat>(height, width, CV_8UC3, cv::Scalar(40, 90, 160));
    int x = (index * 7) % std::max(1, width - 40);
    cv::rectangle(*frame, cv::Rect(x, height / 4, 40, height / 2), cv::Scalar(250, 250, 250), cv::FILLED);
    return frame;
}

struct Segment {
    std::string path;
    double start = 0;
    double end = 0;
    int run = 0;
};

// Collects the segments the encoder reports and lets a test wait for a condition on them.
class SegmentRecorder {
public:
    SegmentCallback callback() {
        return [this](const std::string& path, double start, double end, int run,
                      const std::shared_ptr<const SegmentFolder>&) {
            std::lock_guard lock(mutex_);
            segments_.push_back({path, start, end, run});
            cv_.notify_all();
        };
    }
    std::vector<Segment> segments() const {
        std::lock_guard lock(mutex_);
        return segments_;
    }

private:
    mutable std::mutex mutex_;  // guards segments_
    std::condition_variable cv_;
    std::vector<Segment> segments_;
};

// Writes frames at fps by a frame clock (the encoder stamps frames with the wall clock as FFmpeg
// reads them) until done() holds; a run that never gets there ends after limit frames.
template <class Done>
int feed_until(SegmentEncoder& encoder, int width, int height, int fps, Done done, int limit = 60 * 30) {
    auto next = std::chrono::steady_clock::now();
    int n = 0;
    for (; n < limit && !done(n); ++n) {
        encoder.write_frame(make_frame(width, height, n), 0.0);
        next += std::chrono::microseconds(1'000'000 / fps);
        std::this_thread::sleep_until(next);
    }
    return n;
}

// "codec,width,height" of a file's video stream, by ffprobe. When ffprobe names none, what it
// said and the file's size instead, so a failure tells a broken segment from a failed probe.
std::string probe(const std::string& path) {
    auto result = run_child({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                             "stream=codec_name,width,height", "-of", "csv=p=0", path},
                            std::chrono::seconds(60), true);
    // MPEG-TS lists the stream under its program too: the first line is the stream's.
    std::string stream = result.output.substr(0, result.output.find_first_of("\r\n"));
    if (!stream.empty()) return stream;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return "no stream (" + (error ? error.message() : std::to_string(size) + " bytes") + "; " + result.error + "; " +
           result.error_output + ")";
}

SegmentEncoderOptions options_for(const std::string& ffmpeg, const TempDir& dir, int width, int height, int fps = 30) {
    SegmentEncoderOptions options;
    options.ffmpeg_path = ffmpeg;
    options.width = width;
    options.height = height;
    options.fps = fps;
    options.cqp = 28;
    options.encode_threads = 2;
    options.segment_duration = 1;
    options.temp_root = dir.path();
    return options;
}

TEST(BlurGraph, RegionsInOrderWithTheirNumbers) {
    struct Case {
        const char* name;
        int width, height;
        std::vector<BlurRegion> regions;
        std::string graph;
    };
    const std::vector<Case> cases = {
        {"the example",
         1920,
         1080,
         {{0.1, 0.1, 0.2, 0.1}},
         "[0:v]split[base0][src0];[src0]crop=384:108:192:108,boxblur=luma_radius=20:luma_power=3[bb0];[base0][bb0]"
         "overlay=192:108"},
        {"no regions", 1920, 1080, {}, ""},
        {"only regions that shrink below 2 × 2 inside the frame",
         100,
         100,
         {{0.995, 0.5, 0.5, 0.5}, {0.5, 1.0, 0.2, 0.2}},
         ""},
        {"the first skipped: the second keeps number 1 and loses its output label",
         200,
         100,
         {{1.0, 0.0, 0.1, 0.1}, {0.5, 0.5, 0.1, 0.1}},
         "[0:v]split[base1][src1];[src1]crop=20:10:100:50,boxblur=luma_radius=5:luma_power=3:chroma_radius=2[bb1];"
         "[base1][bb1]overlay=100:50"},
        {"cut at the frame's edge, tiny sizes raised to 2, negative starts at 0",
         200,
         100,
         {{0.9, 0.8, 0.5, 0.5}, {-0.1, 0.0, 0.001, 0.001}},
         "[0:v]split[base0][src0];[src0]crop=20:20:180:80,boxblur=luma_radius=10:luma_power=3:chroma_radius=5[bb0];"
         "[base0][bb0]overlay=180:80[bo0];[bo0]split[base1][src1];[src1]crop=2:2:0:0,boxblur=luma_radius=1:luma_power="
         "3:chroma_radius=0[bb1];[base1][bb1]overlay=0:0"},
        {"regions under 80 pixels get the radii their planes allow",
         640,
         360,
         {{0.1, 0.1, 0.2, 0.2}, {0.0, 0.0, 0.25, 0.25}},
         "[0:v]split[base0][src0];[src0]crop=128:72:64:36,boxblur=luma_radius=20:luma_power=3:chroma_radius=18[bb0];"
         "[base0][bb0]overlay=64:36[bo0];[bo0]split[base1][src1];[src1]crop=160:90:0:0,boxblur=luma_radius=20:"
         "luma_power=3[bb1];[base1][bb1]overlay=0:0"},
    };
    for (const auto& c : cases) EXPECT_EQ(build_blur_graph(c.width, c.height, c.regions), c.graph) << c.name;
}

TEST(SegmentCommand, TheArgumentsInTheirOrder) {
    SegmentEncoderOptions options;
    options.ffmpeg_path = "/opt/ffmpeg";
    options.width = 1920;
    options.height = 1080;
    options.fps = 30;
    options.cqp = 23;
    options.encode_threads = 3;
    auto argv = build_segment_command(options, "libx264", "/tmp/q/r1_seg_%05d.ts");
    const std::vector<std::string> expected = {"/opt/ffmpeg",
                                               "-y",
                                               "-use_wallclock_as_timestamps",
                                               "1",
                                               "-f",
                                               "rawvideo",
                                               "-pix_fmt",
                                               "yuv420p",
                                               "-s",
                                               "1920x1080",
                                               "-framerate",
                                               "30",
                                               "-i",
                                               "pipe:0",
                                               "-c:v",
                                               "libx264",
                                               "-preset",
                                               "superfast",
                                               "-crf",
                                               "23",
                                               "-pix_fmt",
                                               "yuv420p",
                                               "-threads",
                                               std::to_string(get_encode_thread_count(3)),
                                               "-tune",
                                               "zerolatency",
                                               "-fps_mode",
                                               "vfr",
                                               "-g",
                                               "60",
                                               "-force_key_frames",
                                               "expr:gte(t,n_forced*2)",
                                               "-f",
                                               "segment",
                                               "-segment_time",
                                               "2",
                                               "-segment_format",
                                               "mpegts",
                                               "-segment_list",
                                               "pipe:1",
                                               "-segment_list_type",
                                               "csv",
                                               "-reset_timestamps",
                                               "1",
                                               "/tmp/q/r1_seg_%05d.ts"};
    EXPECT_EQ(argv, expected);

    options.blur_regions = {{0.1, 0.1, 0.2, 0.1}};
    options.fps = 0;  // counts as 1: a group of pictures of one segment is 2 frames
    argv = build_segment_command(options, "h264_nvenc", "out");
    auto at = std::find(argv.begin(), argv.end(), "-filter_complex");
    ASSERT_NE(at, argv.end());
    EXPECT_EQ(at - argv.begin(), 14);
    EXPECT_EQ(*(at + 1), build_blur_graph(1920, 1080, options.blur_regions));
    EXPECT_EQ(*(at + 3), "h264_nvenc");
    EXPECT_EQ(*(std::find(argv.begin(), argv.end(), "-g") + 1), "2");
    EXPECT_EQ(*(std::find(argv.begin(), argv.end(), "-framerate") + 1), "1");

    options.blur_regions = {{1.0, 0.5, 0.1, 0.1}};  // nothing left inside the frame
    argv = build_segment_command(options, "libx264", "out");
    EXPECT_EQ(std::find(argv.begin(), argv.end(), "-filter_complex"), argv.end());
}

TEST(SegmentEncoder, FramesBecomeH264SegmentsWithMonotonicTimesTheLastDeliveredByStop) {
    TempDir dir;
    SegmentRecorder recorder;
    auto options = options_for("/usr/bin/ffmpeg", dir, 640, 360);
    options.segment_duration = 2;
    options.blur_regions = {{0.1, 0.1, 0.2, 0.2}};
    options.on_segment = recorder.callback();
    SegmentEncoder encoder(options);
    EXPECT_FALSE(encoder.write_frame(make_frame(640, 360, 0), 0.0));  // before start
    EXPECT_FALSE(encoder.segment_dir());
    encoder.start();
    ASSERT_TRUE(encoder.running());
    ASSERT_TRUE(encoder.segment_dir());
    EXPECT_EQ(encoder.segment_dir()->filename().string().rfind("quillane_segments_", 0), 0u);
    const double before = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // Five seconds of frames at least, and on until two segments have come while running: a
    // loaded machine may start FFmpeg late or drop frames, which only lengthens the feed.
    feed_until(encoder, 640, 360, 30, [&](int n) { return n >= 5 * 30 && recorder.segments().size() >= 2; });
    const auto delivered_while_running = recorder.segments().size();
    encoder.stop();
    EXPECT_FALSE(encoder.running());
    EXPECT_FALSE(encoder.write_frame(make_frame(640, 360, 0), 0.0));  // after stop

    auto segments = recorder.segments();
    ASSERT_GE(segments.size(), 2u);
    EXPECT_GT(segments.size(), delivered_while_running);  // the last one came during stop
    double previous_end = before;
    for (const auto& s : segments) {
        EXPECT_EQ(probe(s.path), "h264,640,360") << s.path;
        EXPECT_GE(s.start, previous_end - 0.05) << s.path;
        EXPECT_GT(s.end, s.start) << s.path;
        EXPECT_EQ(s.run, 0);
        EXPECT_EQ(std::filesystem::path(s.path).parent_path(), *encoder.segment_dir());
        previous_end = s.end;
    }
    // The frames were offered over 5 s and FFmpeg stamps them as it reads them.
    EXPECT_GE(segments.back().end - segments.front().start, 3.0);

    // The debug file: its header and rows of nine columns, the frame size last.
    std::ifstream debug(SegmentEncoder::debug_log_path(dir.path()));
    std::string header, row;
    std::getline(debug, header);
    EXPECT_EQ(header, "time,capture_fps,written_fps,queue_drops,queue_depth,tobytes_ms,write_ms,ffmpeg_cpu,frame_size");
    ASSERT_TRUE(std::getline(debug, row));
    EXPECT_EQ(std::count(row.begin(), row.end(), ','), 8) << row;
    EXPECT_EQ(row.substr(row.rfind(',') + 1), "345600") << row;

    auto folder = *encoder.segment_dir();
    encoder.cleanup();
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// A 320 × 240 picture that tells which frame it is: its number in eight squares along the top
// (white for a set bit), and its lower half white once lit.
BgrFrame numbered_frame(int number, bool lit) {
    auto frame = std::make_shared<cv::Mat>(240, 320, CV_8UC3, cv::Scalar(0, 0, 0));
    for (int bit = 0; bit < 8; ++bit)
        if (number & (1 << bit)) cv::rectangle(*frame, cv::Rect(bit * 40, 0, 40, 40), cv::Scalar(255, 255, 255), -1);
    if (lit) cv::rectangle(*frame, cv::Rect(0, 120, 320, 120), cv::Scalar(255, 255, 255), -1);
    return frame;
}

int frame_number(const cv::Mat& picture) {
    int number = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (cv::mean(picture(cv::Rect(bit * 40 + 8, 8, 24, 24)))[0] > 128) number |= 1 << bit;
    return number;
}

double monotonic_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The first time (in seconds of the file) at which FFmpeg's per-frame value of key, printed by a
// metadata filter at the end of filters, passes threshold; negative when it never does.
double first_time_above(const std::string& file, const std::vector<std::string>& stream_args,
                        const std::string& filters, const std::string& key, double threshold) {
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-i", file};
    argv.insert(argv.end(), stream_args.begin(), stream_args.end());
    argv.insert(argv.end(), {filters + "print:key=" + key + ":file=-", "-f", "null", "-"});
    const auto result = run_child(argv, std::chrono::seconds(60));
    std::istringstream lines(result.output);
    std::string line;
    double time = -1;
    while (std::getline(lines, line)) {
        if (auto at = line.find("pts_time:"); at != std::string::npos) time = std::stod(line.substr(at + 9));
        if (auto at = line.find(key + "="); at != std::string::npos) {
            const std::string value = line.substr(at + key.size() + 1);
            if (value != "-inf" && std::stod(value) > threshold) return time;
        }
    }
    return -1;
}

TEST(SegmentEncoder, AnFfmpegThatStartsLateStillTimesItsSegmentsByCapture) {
    TempDir dir;
    SegmentRecorder recorder;
    // FFmpeg takes two seconds to start: the frames of that time wait in the pipe and the queue.
    const auto slow = testing::write_script(dir.path() / "ffmpeg", "sleep 2\nexec /usr/bin/ffmpeg \"$@\"");
    auto options = options_for(slow, dir, 320, 240, 10);
    options.on_segment = recorder.callback();
    SegmentEncoder encoder(options);
    encoder.start();
    constexpr int FRAMES = 80;
    constexpr int LIT = 55;  // the picture lights up here, and the sound begins
    std::vector<double> captured;
    auto next = std::chrono::steady_clock::now();
    for (int n = 0; n < FRAMES; ++n) {
        captured.push_back(monotonic_now());
        encoder.write_frame(numbered_frame(n, n >= LIT), captured.back());
        next += std::chrono::milliseconds(100);
        std::this_thread::sleep_until(next);
    }
    encoder.stop();
    const auto reported = recorder.segments();
    ASSERT_GE(reported.size(), 3u);
    auto buffer = std::make_shared<SegmentBuffer>(120, 1);
    for (const auto& s : reported) buffer->on_segment_complete(s.path, s.start, s.end, s.run);

    // The thumbnail of a capture time shows the frame captured then (two frames of slack each way:
    // a loaded machine may drop one).
    for (const int wanted : {50, 65, 72}) {
        const BgrFrame thumb = buffer->get_thumbnail_frame(captured[wanted]);
        ASSERT_NE(thumb, nullptr) << wanted;
        EXPECT_NEAR(frame_number(*thumb), wanted, 2) << "the thumbnail of frame " << wanted;
    }

    // A clip cuts its audio by the segments' times: a sound that begins with the light must
    // begin with it in the clip too.
    const auto pins = buffer->get_segments();
    RemuxRequest clip;
    clip.segments = pins;
    clip.clip_start = pins.front()->start_time;
    clip.clip_end = pins.back()->end_time;
    AudioSnapshot audio;
    audio.channels = 1;
    audio.sample_rate = 48000;
    for (double t = clip.clip_start; t < clip.clip_end; t += 1.0 / 48000)
        audio.samples.push_back(t >= captured[LIT] ? static_cast<float>(0.5 * std::sin(2 * 3.14159265 * 440 * t))
                                                   : 0.f);
    clip.audio = audio;
    clip.output_path = dir.path() / "clip.mp4";
    clip.ffmpeg_path = "/usr/bin/ffmpeg";
    clip.temp_dir = dir.path();
    remux_clip(clip);
    const double picture = first_time_above(clip.output_path.string(), {"-an", "-vf"},
                                            "crop=iw:ih/2:0:ih/2,signalstats,metadata=", "lavfi.signalstats.YAVG", 128);
    const double sound = first_time_above(
        clip.output_path.string(), {"-vn", "-af"},
        "asetnsamples=480,astats=metadata=1:reset=1,ametadata=", "lavfi.astats.Overall.RMS_level", -30);
    ASSERT_GE(picture, 0);
    ASSERT_GE(sound, 0);
    EXPECT_NEAR(sound, picture, 0.25) << "the light at " << picture << " s, the sound at " << sound << " s";
}

TEST(SegmentEncoder, OddFramesAreCutToAnEvenSize) {
    TempDir dir;
    SegmentRecorder recorder;
    auto options = options_for("/usr/bin/ffmpeg", dir, 641, 361);
    options.on_segment = recorder.callback();
    SegmentEncoder encoder(options);
    EXPECT_EQ(encoder.width(), 640);
    EXPECT_EQ(encoder.height(), 360);
    encoder.start();
    // Frames of the odd size and a smaller one are both adjusted to 640 × 360.
    feed_until(encoder, 641, 361, 30, [](int n) { return n >= 20; });
    encoder.write_frame(make_frame(320, 200, 0), 0.0);
    encoder.stop();
    auto segments = recorder.segments();
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(probe(segments.front().path), "h264,640,360");
}

TEST(SegmentEncoder, ASegmentFfmpegListsButCouldNotWriteWholeIsLeftOut) {
    TempDir dir;
    SegmentRecorder recorder;
    testing::LogCapture logs;
    // As FFmpeg on a full disk: it lists each segment it ends, also one whose write failed and
    // left it empty or cut inside a 188-byte transport packet.
    const auto fake = testing::write_script(dir.path() / "ffmpeg",
                                            "for a; do out=$a; done\n"
                                            "folder=${out%/*}\n"
                                            "head -c 376 /dev/zero > \"$folder/r1_seg_00000.ts\"\n"
                                            "echo r1_seg_00000.ts,0.000000,2.000000\n"
                                            ": > \"$folder/r1_seg_00001.ts\"\n"
                                            "echo r1_seg_00001.ts,2.000000,4.000000\n"
                                            "head -c 4096 /dev/zero > \"$folder/r1_seg_00002.ts\"\n"
                                            "echo r1_seg_00002.ts,4.000000,5.000000\n"
                                            "cat > /dev/null");
    auto options = options_for(fake, dir, 320, 240);
    options.on_segment = recorder.callback();
    SegmentEncoder encoder(options);
    encoder.start();
    encoder.write_frame(make_frame(320, 240, 0), 0.0);
    encoder.stop();
    const auto segments = recorder.segments();
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(std::filesystem::path(segments[0].path).filename().string(), "r1_seg_00000.ts");
    EXPECT_TRUE(logs.contains("r1_seg_00001.ts was not written whole (0 bytes)"));
    EXPECT_TRUE(logs.contains("r1_seg_00002.ts was not written whole (4096 bytes)"));
}

TEST(SegmentEncoder, AKilledFfmpegIsRelaunchedAndItsNewFilesLeaveTheOldSegmentsIntact) {
    TempDir dir;
    SegmentRecorder recorder;
    testing::LogCapture logs;
    auto wrapper = testing::fake_ffmpeg_failing(dir.path() / "ffmpeg", "no-argument-fails");
    auto options = options_for(wrapper, dir, 320, 240);
    options.on_segment = recorder.callback();
    SegmentEncoder encoder(options);
    encoder.start();
    feed_until(encoder, 320, 240, 30, [&](int) { return recorder.segments().size() >= 2; });
    auto first_run = recorder.segments();
    ASSERT_GE(first_run.size(), 2u);
    std::map<std::string, std::string> digests;
    for (const auto& s : first_run) digests[s.path] = *compute_file_hash(s.path);

    auto pid = std::stoi(testing::read_file(wrapper + ".pids"));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    feed_until(encoder, 320, 240, 30, [&](int) {
        auto all = recorder.segments();
        return std::any_of(all.begin(), all.end(), [](const Segment& s) {
            return std::filesystem::path(s.path).filename().string().rfind("r2_", 0) == 0;
        });
    });
    encoder.stop();
    EXPECT_TRUE(logs.contains("Encoder pipe broken after ", LogLevel::Warning));
    EXPECT_TRUE(logs.contains("Restarting segment encoder (attempt 1/3, encoder=libx264)", LogLevel::Warning));
    for (const auto& [path, digest] : digests) {
        EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("r1_", 0), 0u) << path;
        EXPECT_EQ(compute_file_hash(path), digest) << path;
    }
    auto all = recorder.segments();
    auto relaunched = std::find_if(all.begin(), all.end(), [](const Segment& s) {
        return std::filesystem::path(s.path).filename().string().rfind("r2_", 0) == 0;
    });
    ASSERT_NE(relaunched, all.end());
    EXPECT_EQ(probe(relaunched->path), "h264,320,240");
    // The new run's times are reckoned from its own first frame, after the old run's.
    EXPECT_GT(relaunched->start, first_run.back().start);
    EXPECT_EQ(relaunched->run, 0);  // the same encoder: segments of both runs may be joined
}

TEST(SegmentEncoder, AFailingHardwareEncoderFallsBackToLibx264Once) {
    TempDir dir;
    SegmentRecorder recorder;
    testing::LogCapture logs;
    std::vector<std::string> errors;
    std::mutex errors_mutex;
    auto fake = testing::fake_ffmpeg_failing(dir.path() / "ffmpeg", "h264_nvenc");
    auto options = options_for(fake, dir, 640, 360);
    options.video_encoder = "h264_nvenc";
    options.on_segment = recorder.callback();
    options.on_error = [&](const std::string& message) {
        std::lock_guard lock(errors_mutex);
        errors.push_back(message);
    };
    SegmentEncoder encoder(options);
    encoder.start();
    feed_until(encoder, 640, 360, 30, [&](int) { return !recorder.segments().empty(); });
    encoder.stop();

    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Encoder h264_nvenc failed — falling back to x264 (CPU). Your GPU driver may need updating.");
    EXPECT_EQ(encoder.video_encoder(), "libx264");
    for (int attempt = 1; attempt <= 3; ++attempt)
        EXPECT_EQ(
            logs.count("Restarting segment encoder (attempt " + std::to_string(attempt) + "/3, encoder=h264_nvenc)"),
            1u);
    EXPECT_EQ(logs.count("Restarting segment encoder (attempt 0/3, encoder=libx264)"), 1u);
    EXPECT_TRUE(logs.contains("FFmpeg stderr (exit 1):\nNo device for h264_nvenc", LogLevel::Error));
    // Four nvenc launches, then libx264.
    auto pids = testing::read_file(fake + ".pids");
    EXPECT_EQ(std::count(pids.begin(), pids.end(), '\n'), 5) << pids;
    auto segments = recorder.segments();
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments.front().run, 1);  // the owner learns that these come from another encoder
    EXPECT_EQ(std::filesystem::path(segments.front().path).filename().string().rfind("r5_", 0), 0u);
}

TEST(SegmentEncoder, AFailingLibx264GivesUpAndStopReturns) {
    TempDir dir;
    testing::LogCapture logs;
    int errors = 0;
    auto fake = testing::fake_ffmpeg_failing(dir.path() / "ffmpeg", "*");
    auto options = options_for(fake, dir, 640, 360);
    options.on_error = [&](const std::string&) { ++errors; };
    SegmentEncoder encoder(options);
    encoder.start();
    feed_until(encoder, 640, 360, 30, [&](int) { return !encoder.running() && logs.contains("giving up"); });
    EXPECT_TRUE(logs.contains("Segment encoder (libx264) failed 3 times — giving up", LogLevel::Error));
    EXPECT_FALSE(encoder.write_frame(make_frame(640, 360, 0), 0.0));  // after giving up
    encoder.stop();
    EXPECT_EQ(errors, 0);
    auto pids = testing::read_file(fake + ".pids");
    EXPECT_EQ(std::count(pids.begin(), pids.end(), '\n'), 4) << pids;
}

TEST(SegmentEncoder, AProgramThatCannotStartLeavesTheEncoderStopped) {
    TempDir dir;
    testing::LogCapture logs;
    SegmentEncoder encoder(options_for((dir.path() / "no-ffmpeg-here").string(), dir, 640, 360));
    encoder.start();
    EXPECT_FALSE(encoder.running());
    EXPECT_FALSE(encoder.write_frame(make_frame(640, 360, 0), 0.0));
    EXPECT_TRUE(logs.contains("Failed to start segment encoder: ", LogLevel::Error));
    encoder.stop();
}

TEST(SegmentEncoder, AHungFfmpegWithAFullQueueIsKilledAtStop) {
    TempDir dir;
    testing::LogCapture logs;
    auto options = options_for(testing::fake_ffmpeg_hanging(dir.path() / "ffmpeg"), dir, 640, 360, 0);
    SegmentEncoder encoder(options);
    encoder.start();
    ASSERT_TRUE(encoder.running());
    // One frame fills the queue of a frame rate of 1 while the writer is stuck on the pipe: the
    // rest are dropped, and still accepted.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(encoder.write_frame(make_frame(640, 360, i), 0.0));
    encoder.stop();
    EXPECT_FALSE(encoder.running());
    EXPECT_TRUE(logs.contains("Segment encoder did not exit — killing", LogLevel::Warning));
}

}  // namespace
}  // namespace quillane
