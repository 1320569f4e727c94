// The encode-first pipeline: its routing, deferred and immediate launch with the real FFmpeg,
// fill-level records, and the hand-back to the JPEG buffer when FFmpeg cannot start or gives up.
#include "capture/encode_first_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>
#include <vector>

#include "support/fake_ffmpeg.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// The bar moves 7 pixels per index and wraps at width - 40, so it stays inside the picture: at
// width 640, index 100 gives 700 % 600 = 100. The lower bound of 1 keeps the modulo from dividing
// by zero on frames 40 pixels wide or less.
BgrFrame make_frame(int width, int height, int index) {
    auto frame = std::make_shared<cv::Mat>(height, width, CV_8UC3, cv::Scalar(40, 90, 160));
    int x = (index * 7) % std::max(1, width - 40);
    cv::rectangle(*frame, cv::Rect(x, height / 4, 40, height / 2), cv::Scalar(250, 250, 250), cv::FILLED);
    return frame;
}

// What the pipeline reports, waited on by condition.
struct Reports {
    // Guards both vectors, because the callbacks may run on another thread than the test body.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> errors;
    std::vector<ClipBufferProgress> progress;

    // The callbacks capture this, so the Reports object must outlive the pipeline. The tests
    // declare it before the pipeline, which makes it the later of the two to be destroyed.
    void wire(EncodeFirstOptions& options) {
        options.on_error = [this](const std::string& e) {
            std::lock_guard lock(mutex);
            errors.push_back(e);
            cv.notify_all();
        };
        options.on_progress = [this](const ClipBufferProgress& p) {
            std::lock_guard lock(mutex);
            progress.push_back(p);
            cv.notify_all();
        };
    }
    std::size_t progress_count() {
        std::lock_guard lock(mutex);
        return progress.size();
    }
    // Returns a copy taken under the lock, so a test can compare the list while the pipeline is
    // still able to add to it.
    std::vector<std::string> error_list() {
        std::lock_guard lock(mutex);
        return errors;
    }
};

// The target picks the launch mode. With nullopt the pipeline waits for the first frame and takes
// its size; with a size given, FFmpeg starts inside start() at that size.
EncodeFirstOptions options_for(const std::string& ffmpeg, const TempDir& dir,
                               std::optional<std::pair<int, int>> target) {
    EncodeFirstOptions options;
    options.ffmpeg_path = ffmpeg;
    options.fps = 30;
    options.target = target;
    options.cqp = 28;
    options.encode_threads = 2;
    options.buffer_seconds = 15;
    options.temp_root = dir.path();
    return options;
}

// Counts by name prefix, since a test may keep other files in the same folder, such as its fake
// ffmpeg. Giving rfind the position 0 makes it match at the start of the name or not at all.
int segment_folders(const TempDir& dir) {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename().string().rfind("quillane_segments_", 0) == 0) ++n;
    return n;
}

// Offers frames at fps by a frame clock until done() holds.
template <class Done>
void feed_until(EncodeFirstPipeline& pipeline, int width, int height, Done done, int limit = 60 * 30) {
    // Deadlines advance by a fixed 33,333 microseconds from the start instead of from the end of
    // each call, so a slow take_frame does not shift the later ones. The default limit of 1800
    // frames is about 60 seconds; the loop can therefore end without done() holding, and callers
    // must assert their condition afterwards.
    auto next = std::chrono::steady_clock::now();
    for (int n = 0; n < limit && !done(); ++n) {
        pipeline.take_frame(make_frame(width, height, n), 0.0, nullptr, false);
        next += std::chrono::microseconds(1'000'000 / 30);
        std::this_thread::sleep_until(next);
    }
}

TEST(EncodeFirstRouting, TheTableOfRoutes) {
    const cv::Size p1080(1920, 1080);
    struct Case {
        bool live, processor, webcam, background;
        cv::Size frame;
        FrameRoute route;
    };
    // The rows fix the precedence. Not being live beats everything and gives jpeg. A missing
    // processor comes next and gives encoder, even with a webcam, a background and a foreign size.
    // After that a webcam, a background or a size off by a single pixel (1921 × 1081 against 1920
    // × 1080) is enough for effects.
    const std::vector<Case> cases = {
        {false, true, true, true, p1080, FrameRoute::jpeg},
        {true, true, false, false, p1080, FrameRoute::encoder},
        {true, true, true, false, p1080, FrameRoute::effects},
        {true, true, false, true, p1080, FrameRoute::effects},
        {true, true, false, false, {2560, 1440}, FrameRoute::effects},
        {true, true, false, false, {1921, 1081}, FrameRoute::effects},
        {true, false, true, true, {2560, 1440}, FrameRoute::encoder},  // nothing to do the work
    };
    for (const auto& c : cases)
        EXPECT_EQ(route_frame(c.live, c.processor, c.webcam, c.background, c.frame, p1080), c.route)
            << c.live << c.processor << c.webcam << c.background << " " << c.frame;
}

TEST(EncodeFirstProgress, FillLevelOfTheSegmentBuffer) {
    TempDir dir;
    SegmentBuffer buffer(15, 2);
    std::vector<ClipBufferProgress> seen;
    // Progress is recorded after every segment, so seen[n - 1] is the state once n segments have
    // completed. Each segment covers two seconds.
    for (int i = 0; i < 10; ++i) {
        const auto path = dir.path() / ("s" + std::to_string(i) + ".ts");
        testing::write_file(path, "ts");
        buffer.on_segment_complete(path, 2.0 * i, 2.0 * i + 2);
        seen.push_back(clip_buffer_progress(buffer.segment_count(), buffer.max_segments(), 15));
    }
    struct Case {
        int after, fill, seconds;
    };
    // The figures fit a limit of nine segments: 1 of 9 is 11 percent, 4 of 9 is 44, 8 of 9 is 88.
    // Seconds count whole segments and may pass the 15 asked for, reaching 9 × 2 = 18. The tenth
    // segment pushes out the oldest, so both figures stay where they were.
    for (const Case& c : {Case{1, 11, 2}, Case{4, 44, 8}, Case{8, 88, 16}, Case{9, 100, 18}, Case{10, 100, 18}}) {
        EXPECT_EQ(seen[c.after - 1].fill_pct, c.fill) << c.after;
        EXPECT_EQ(seen[c.after - 1].seconds, c.seconds) << c.after;
        EXPECT_EQ(seen[c.after - 1].max_seconds, 15) << c.after;
    }
    // A limit of zero segments reports a full buffer instead of dividing by zero.
    EXPECT_EQ(clip_buffer_progress(0, 0, 15).fill_pct, 100);
}

TEST(EncodeFirstPipeline, SourceLaunchesOnTheFirstFrameWhichReachesTheEncoder) {
    TempDir dir;
    Reports reports;
    auto options = options_for("/usr/bin/ffmpeg", dir, std::nullopt);
    reports.wire(options);
    EncodeFirstPipeline pipeline(options);
    pipeline.start();
    // Without a target, start() launches nothing and creates no folder, because the encoder size
    // is still unknown.
    EXPECT_TRUE(pipeline.pending());
    EXPECT_FALSE(pipeline.active());
    EXPECT_EQ(segment_folders(dir), 0);

    // This call both launches FFmpeg and delivers the frame, so the frame that sets the size is
    // itself counted as direct and not lost.
    ASSERT_TRUE(pipeline.take_frame(make_frame(640, 360, 0), 0.0, nullptr, false));
    EXPECT_TRUE(pipeline.active());
    EXPECT_FALSE(pipeline.pending());
    EXPECT_EQ(pipeline.encoder_size(), cv::Size(640, 360));
    EXPECT_EQ(pipeline.frames_direct(), 1u);
    EXPECT_EQ(segment_folders(dir), 1);

    // Real segments arrive and are announced with the fill level.
    feed_until(pipeline, 640, 360, [&] { return reports.progress_count() >= 2; });
    // Asserted because feed_until may have run into its limit, and the lines below index the first
    // two reports.
    ASSERT_GE(reports.progress_count(), 2u);
    EXPECT_EQ(reports.progress[0].fill_pct, 11);
    EXPECT_EQ(reports.progress[0].seconds, 2);
    EXPECT_EQ(reports.progress[1].fill_pct, 22);
    auto buffer = pipeline.segment_buffer();
    ASSERT_TRUE(buffer);
    auto segments = buffer->get_segments();
    ASSERT_GE(segments.size(), 2u);
    // The middle of the first segment is a time that surely lies inside it, away from the borders
    // between segments.
    auto thumb = buffer->get_thumbnail_frame((segments[0]->start_time + segments[0]->end_time) / 2);
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->size(), cv::Size(640, 360));

    // A window that changes size passes the effects processor; a background loaded now too.
    const auto direct = pipeline.frames_direct();
    // Three separate reasons for the detour, one per call: another size, the flag set, and an
    // extra picture passed along. The direct count must stay still meanwhile, which shows that no
    // frame is counted on both routes.
    EXPECT_TRUE(pipeline.take_frame(make_frame(1280, 720, 1), 0.0, nullptr, false));
    EXPECT_TRUE(pipeline.take_frame(make_frame(640, 360, 2), 0.0, nullptr, true));
    EXPECT_TRUE(pipeline.take_frame(make_frame(640, 360, 3), 0.0, make_frame(320, 240, 0), false));
    EXPECT_EQ(pipeline.frames_via_effects(), 3u);
    EXPECT_EQ(pipeline.frames_direct(), direct);

    // Held segments keep their files and the folder alive, so they are let go before stop().
    // Otherwise the check for zero folders below would fail.
    segments.clear();
    pipeline.stop();
    EXPECT_FALSE(pipeline.active());
    // Once stopped, the pipeline refuses frames by returning false, and a late frame does not
    // launch it again.
    EXPECT_FALSE(pipeline.take_frame(make_frame(640, 360, 4), 0.0, nullptr, false));
    EXPECT_EQ(segment_folders(dir), 0);
    EXPECT_TRUE(reports.error_list().empty());
}

TEST(EncodeFirstPipeline, AStopUnderASaveKeepsOnlyItsSegmentsAndTheFolderGoesWithTheLast) {
    TempDir dir;
    Reports reports;
    auto options = options_for("/usr/bin/ffmpeg", dir, std::pair{320, 240});
    reports.wire(options);
    EncodeFirstPipeline pipeline(options);
    pipeline.start();
    // Three segments are needed: two to be held by the save and at least one more that the stop
    // has to delete.
    feed_until(pipeline, 320, 240, [&] { return reports.progress_count() >= 3; });
    auto held = pipeline.segment_buffer()->get_segments();
    ASSERT_GE(held.size(), 3u);
    held.resize(2);  // what a clip being saved holds
    // The folder path is copied now, because the segments it comes from are released before the
    // last check.
    const fs::path folder = held.front()->path.parent_path();

    // Every stop of the pipeline (exit, restart, capture off) comes while the save runs.
    pipeline.stop();
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path());
    // Directory iteration has no fixed order, so the paths are sorted. The comparison then relies
    // on segment names that sort in the order of their times.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<fs::path>{held[0]->path, held[1]->path})) << "the rest went with the stop";
    for (const auto& segment : held) EXPECT_GT(fs::file_size(segment->path), 0u) << segment->path;

    // Dropping the last references is what removes the files and then the folder; the pipeline was
    // stopped long before and takes no part in it.
    held.clear();
    EXPECT_FALSE(fs::exists(folder)) << "removed with the last held segment";
    EXPECT_EQ(segment_folders(dir), 0);
}

TEST(EncodeFirstPipeline, APresetLaunchesAtOnceAndOtherSizesPassTheEffects) {
    TempDir dir;
    Reports reports;
    auto options = options_for("/usr/bin/ffmpeg", dir, std::pair{1920, 1080});
    reports.wire(options);
    EncodeFirstPipeline pipeline(options);
    pipeline.start();
    // Active before any frame has been offered, in contrast to the launch without a target.
    ASSERT_TRUE(pipeline.active());
    EXPECT_EQ(pipeline.encoder_size(), cv::Size(1920, 1080));
    // The encoder keeps its preset size. Larger frames are accepted but go through the effects
    // processor, while the 1920 × 1080 frame after them goes straight in.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pipeline.take_frame(make_frame(2560, 1440, i), 0.0, nullptr, false));
    EXPECT_EQ(pipeline.frames_via_effects(), 3u);
    EXPECT_EQ(pipeline.frames_direct(), 0u);
    EXPECT_TRUE(pipeline.take_frame(make_frame(1920, 1080, 3), 0.0, nullptr, false));
    EXPECT_EQ(pipeline.frames_direct(), 1u);
    pipeline.stop();
    EXPECT_EQ(segment_folders(dir), 0);
    EXPECT_TRUE(reports.error_list().empty());
}

TEST(EncodeFirstPipeline, AFailedLaunchGivesOneErrorAndNoSegmentFolder) {
    // The launch fails in a different place in each mode: inside start() with a target, inside the
    // first take_frame without one. The outcome has to be the same for the caller.
    for (bool deferred : {false, true}) {
        TempDir dir;
        Reports reports;
        auto target = deferred ? std::nullopt : std::optional(std::pair{1920, 1080});
        auto options = options_for((dir.path() / "no-ffmpeg-here").string(), dir, target);
        reports.wire(options);
        EncodeFirstPipeline pipeline(options);
        pipeline.start();
        EXPECT_FALSE(pipeline.take_frame(make_frame(640, 360, 0), 0.0, nullptr, false)) << deferred;
        // A second frame shows that the failure is remembered: it is refused as well, and the
        // error list still holds a single entry.
        EXPECT_FALSE(pipeline.take_frame(make_frame(640, 360, 1), 0.0, nullptr, false)) << deferred;
        EXPECT_FALSE(pipeline.active());
        EXPECT_EQ(reports.error_list(), std::vector<std::string>{ENCODE_FIRST_FAILED_ERROR}) << deferred;
        EXPECT_EQ(segment_folders(dir), 0) << deferred;
        pipeline.stop();
    }
}

TEST(EncodeFirstPipeline, AnEncoderThatGivesUpHandsTheFramesBackOnce) {
    TempDir dir;
    Reports reports;
    auto fake = testing::fake_ffmpeg_failing(dir.path() / "ffmpeg", "*");
    // The target equals the size of the frames fed below, so they need no effects and the failing
    // encoder is the one thing under test.
    auto options = options_for(fake, dir, std::pair{640, 360});
    reports.wire(options);
    EncodeFirstPipeline pipeline(options);
    pipeline.start();
    // Each launch exits at once; after its restarts the encoder gives up (or it never started).
    bool refused = false;
    // The single equals sign is meant: the lambda stores the state in refused and returns it, so
    // the loop ends on the first inactive pipeline and the assertion can tell this from reaching
    // the limit.
    feed_until(pipeline, 640, 360, [&] { return refused = !pipeline.active(); });
    ASSERT_TRUE(refused);
    // Five more frames after the end must all be refused without adding to the one error, as the
    // caller would otherwise get a message per frame.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(pipeline.take_frame(make_frame(640, 360, i), 0.0, nullptr, false));
    EXPECT_EQ(reports.error_list(), std::vector<std::string>{ENCODE_FIRST_FAILED_ERROR});
    pipeline.stop();
}

}  // namespace
}  // namespace quillane
