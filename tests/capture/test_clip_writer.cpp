// The JPEG clip writer: the measured frame rate, the command line, the thumbnail's frame, and a
// real encode of a snapshot with a corrupt picture in its middle on a pool of workers.
#include "capture/clip_writer.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "capture/clip_remuxer.h"
#include "clip_fixtures.h"
#include "support/fake_ffmpeg.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Only the timestamps are filled in and the jpeg bytes stay empty, so these frames suit functions
// that read times and nothing else. The times run evenly from 50.0 to 50.0 + span.
std::vector<BufferedFrame> timed_frames(int count, double span) {
    std::vector<BufferedFrame> frames(static_cast<std::size_t>(count));
    // Dividing by count - 1 puts the last frame exactly at 50.0 + span. The max keeps a single
    // frame from dividing by zero.
    for (int i = 0; i < count; ++i)
        frames[static_cast<std::size_t>(i)].timestamp = 50.0 + span * i / std::max(1, count - 1);
    return frames;
}

TEST(ClipFrameRate, MeasuredOverTheSnapshotAndCappedAtTwiceTheSetting) {
    // 450 frames enclose 449 intervals, hence 449 / 15.2. The tolerance of 1e-9 means the text
    // must carry the rate nearly unrounded.
    EXPECT_NEAR(std::stod(clip_frame_rate(timed_frames(450, 15.2), 30)), 449 / 15.2, 1e-9);
    EXPECT_EQ(clip_frame_rate(timed_frames(450, 15.2), 30).substr(0, 5), "29.53");
    // 449 intervals in 3 s would be about 150 per second; the cap is 2 * 30.
    EXPECT_EQ(clip_frame_rate(timed_frames(450, 3.0), 30), "60");  // shown as the number it is
    // Two intervals in 100 s give 0.02 per second, which is raised to the lower bound of 1.
    EXPECT_EQ(clip_frame_rate(timed_frames(3, 100.0), 30), "1");
    // A single frame has no interval to measure, so the setting is used.
    EXPECT_EQ(clip_frame_rate(timed_frames(1, 0.0), 30), "30");
    // Two frames at the same instant span zero seconds. The setting has to stand in here too, as
    // there is nothing to divide by.
    auto still = timed_frames(2, 0.0);
    EXPECT_EQ(clip_frame_rate(still, 25), "25");
}

TEST(ClipCommand, ShrinkAndPadOnlyForAPresetWithoutBackground) {
    ClipCommand c;
    c.ffmpeg_path = "ffmpeg";
    c.width = 1280;
    c.height = 720;
    c.rate = "29.5";
    c.game_wav = "g.wav";
    c.scale_to = std::pair{1920, 1080};
    c.scaling = "lanczos";
    c.temp_output = ".clip.encoding.mp4";
    const auto args = build_clip_command(c);
    // Only the start of the command is pinned: input, audio file and filter, in this order. The
    // encoder options that follow are free to change.
    const std::vector<std::string> head = {"ffmpeg",
                                           "-y",
                                           "-f",
                                           "rawvideo",
                                           "-pix_fmt",
                                           "yuv420p",
                                           "-s",
                                           "1280x720",
                                           "-r",
                                           "29.5",
                                           "-i",
                                           "pipe:0",
                                           "-i",
                                           "g.wav",
                                           "-vf",
                                           "scale='min(1920,iw)':'min(1080,ih)':force_original_aspect_ratio=decrease:"
                                           "flags=lanczos,pad=1920:1080:(ow-iw)/2:(oh-ih)/2:color=black"};
    // Fatal on purpose: with fewer arguments the range built on the next line would run past the
    // end.
    ASSERT_GE(args.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + static_cast<long>(head.size())), head);
    EXPECT_EQ(args.back(), ".clip.encoding.mp4");
    EXPECT_EQ(std::count(args.begin(), args.end(), "-movflags"), 0);
    c.scale_to.reset();
    const auto plain = build_clip_command(c);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), "-vf"), 0);
}

// 51.5 is equally far from frames 1 and 2, and 53.7 is 0.3 from frame 4. Times before the first or
// after the last frame fall to that end.
TEST(ClipThumbnail, TheNearestFrameAndTheEarlierOnATie) {
    const auto frames = timed_frames(5, 4.0);  // 50, 51, 52, 53, 54
    EXPECT_EQ(thumbnail_index(frames, 0), 0u);
    EXPECT_EQ(thumbnail_index(frames, 51.5), 1u);
    EXPECT_EQ(thumbnail_index(frames, 53.7), 4u);
    EXPECT_EQ(thumbnail_index(frames, 99), 4u);
}

// JPEG is lossy, so tests that compare colours after this need a tolerance.
std::vector<std::uint8_t> jpeg_of(const cv::Mat& picture) {
    std::vector<std::uint8_t> out;
    cv::imencode(".jpg", picture, out);
    return out;
}

TEST(WriteClip, ACorruptPictureBecomesOneBlackFrameAndTheCaptureIsPaddedTo1080p) {
    TempDir dir;
    // Both folder names hold an apostrophe and a space, so a path that is quoted wrongly on its
    // way to FFmpeg makes the test fail.
    const fs::path out = testing::awkward_folder(dir.path(), "o'neil clips") / "clip.mp4";
    const fs::path temp = testing::awkward_folder(dir.path(), "tmp o'brien");
    ClipWriteRequest r;
    for (int i = 0; i < 12; ++i) {
        cv::Mat picture(720, 1280, CV_8UC3, cv::Scalar(40, 160, 220));
        // The white square moves 40 pixels per frame and stays in rows 300 to 419. The colour
        // checks below sample above and below those rows.
        cv::rectangle(picture, cv::Rect(40 * i, 300, 120, 120), cv::Scalar(255, 255, 255), cv::FILLED);
        // Twelve frames 0.1 s apart span 1.1 s, which measures as the 10 frames per second set
        // below and matches the length of both audio tracks.
        BufferedFrame frame{10.0 + i / 10.0, jpeg_of(picture), std::nullopt};
        if (i == 6) {  // a JPEG start followed by noise: no picture decodes
            frame.jpeg.assign(2000, 0x55);
            frame.jpeg[0] = 0xFF;
            frame.jpeg[1] = 0xD8;
        }
        r.frames.push_back(std::move(frame));
    }
    r.output_path = out;
    r.fps = 10;
    r.resolution = "1080p";
    // The two tracks differ in channels and sample rate, so neither can be written with the
    // other's format.
    r.audio = testing::sine_track(2, 48000, 1.1);
    r.mic = testing::sine_track(1, 44100, 1.1);
    r.mic_filters = MicFilterSettings{};
    r.ffmpeg_path = "/usr/bin/ffmpeg";
    r.temp_dir = temp;
    r.find_model = [] { return std::optional<fs::path>(); };
    r.workers = 4;
    std::vector<int> progress;
    // The vector has no lock: the test relies on the calls coming one at a time, even with four
    // workers.
    r.on_progress = [&progress](int written, int total) {
        EXPECT_EQ(total, 12);
        progress.push_back(written);
    };
    write_clip(r);

    // The count rises by one per frame in order, whichever worker finishes first, and the corrupt
    // picture counts as well.
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    cv::VideoCapture video(out.string(), cv::CAP_FFMPEG);
    ASSERT_TRUE(video.isOpened());
    std::vector<cv::Mat> decoded;
    // The clone is needed because read may reuse the buffer of f, which would leave the stored
    // entries sharing one picture.
    for (cv::Mat f; video.read(f);) decoded.push_back(f.clone());
    // Still twelve: the corrupt picture is replaced, not dropped, so later frames keep their time.
    ASSERT_EQ(decoded.size(), 12u);
    EXPECT_EQ(decoded[0].size(), cv::Size(1920, 1080));
    auto brightness = [](const cv::Mat& f, cv::Point at) {
        const cv::Vec3b p = f.at<cv::Vec3b>(at);
        return p[0] + p[1] + p[2];
    };
    // A 1280x720 picture centred in 1920x1080 leaves bars of 320 pixels at each side and 180 above
    // and below.
    EXPECT_LT(brightness(decoded[0], {100, 540}), 30);   // the pad left of the picture
    EXPECT_LT(brightness(decoded[0], {960, 60}), 30);    // and above it
    // The point is (380, 70) in the capture, plain background with a channel sum of 40 + 160 + 220
    // = 420.
    EXPECT_GT(brightness(decoded[0], {700, 250}), 200);  // the picture itself
    EXPECT_LT(brightness(decoded[6], {700, 250}), 30);   // the corrupt one
    EXPECT_GT(brightness(decoded[7], {700, 250}), 200);
    // Frames reach FFmpeg as I420 converted by the workers: the colours are the capture's.
    const cv::Scalar mean = cv::mean(decoded[0](cv::Rect(1000, 700, 200, 100)));
    // Six levels allow for the JPEG and video losses. Swapped blue and red would be off by 180.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(mean[k], cv::Scalar(40, 160, 220)[k], 6) << mean;
    EXPECT_EQ(testing::audio_tracks(out), "aac,System Audio\naac,Microphone\n");
    EXPECT_EQ(cv::imread(thumbnail_path(out).string()).size(), cv::Size(320, 180));
    EXPECT_TRUE(testing::files_in(temp).empty());
}

TEST(WriteClip, AFailedEncodeReportsFfmpegAndLeavesNoFiles) {
    TempDir dir;
    const fs::path out = dir.path() / "clip.mp4";
    // The output already exists, so the test can see that a failed encode leaves the earlier clip
    // untouched.
    testing::write_file(out, "older clip");
    ClipWriteRequest r;
    r.frames.push_back({1.0, jpeg_of(cv::Mat(64, 64, CV_8UC3, cv::Scalar(9, 9, 9))), std::nullopt});
    r.output_path = out;
    r.audio = testing::sine_track(2, 48000, 0.1);
    r.temp_dir = dir.path();
    r.ffmpeg_path = testing::fake_ffmpeg_failing(dir.path() / "ffmpeg-fails", "*");
    try {
        write_clip(r);
        // Reached only if nothing was thrown; without it a silent success would pass the test.
        ADD_FAILURE() << "no error";
    } catch (const ClipError& e) {
        EXPECT_STREQ(e.what(), "FFmpeg exited with code 1: Simulated encoder failure\n");
    }
    EXPECT_EQ(testing::read_file(out), "older clip");
    // Temporary files and output share this folder, so one listing covers both. What remains is
    // the old clip, the script and the script's own notes.
    EXPECT_EQ(testing::files_in(dir.path()), (std::vector<fs::path>{"clip.mp4", "ffmpeg-fails", "ffmpeg-fails.pids"}));

    // Now no picture in the snapshot decodes. That is an error, whereas a bad picture among good
    // ones becomes a black frame.
    r.frames.front().jpeg = {1, 2, 3};
    EXPECT_THROW(write_clip(r), ClipError);
    r.frames.clear();
    EXPECT_THROW(write_clip(r), ClipError);
}

}  // namespace
}  // namespace quillane
