// Pictures read out of videos by the real FFmpeg: the PPM stream split at any block boundary, the
// first frame, the frame at an offset counted from the first picture, a video's length, other
// picture formats, and the looping video of the previews with its thread stopped at any point.
#include "capture/video_frames.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "platform/child_process.h"
#include "support/fake_ffmpeg.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const std::string FFMPEG = "/usr/bin/ffmpeg";

// The header's fields apart by between, and the one white space that ends it.
std::string ppm(int width, int height, cv::Vec3b rgb, const std::string& between = "\n", char last = '\n') {
    std::string bytes =
        "P6" + between + std::to_string(width) + between + std::to_string(height) + between + "255" + last;
    for (int i = 0; i < width * height; ++i)
        bytes.append({static_cast<char>(rgb[0]), static_cast<char>(rgb[1]), static_cast<char>(rgb[2])});
    return bytes;
}

// Colour names of frames: r, g, b or ? for anything else.
char colour_of(const cv::Mat& bgr) {
    const cv::Vec3b p = bgr.at<cv::Vec3b>(bgr.rows / 2, bgr.cols / 2);
    if (p[2] > 150 && p[1] < 100 && p[0] < 100) return 'r';
    if (p[1] > 150 && p[2] < 100 && p[0] < 100) return 'g';
    if (p[0] > 150 && p[2] < 100 && p[1] < 100) return 'b';
    return '?';
}

TEST(PpmStreamReader, SplitsPicturesAtAnyBlockBoundary) {
    const std::string stream =
        ppm(4, 2, {250, 0, 0}) + ppm(3, 1, {0, 250, 0}, " ", ' ') + ppm(5, 3, {0, 0, 250}, "\r\n\t ", '\t');
    for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{64}, stream.size()}) {
        PpmStreamReader reader;
        std::vector<cv::Mat> frames;
        for (std::size_t at = 0; at < stream.size(); at += block) {
            ASSERT_TRUE(reader.feed(stream.data() + at, std::min(block, stream.size() - at), [&](cv::Mat&& frame) {
                frames.push_back(std::move(frame));
                return true;
            })) << block;
        }
        ASSERT_EQ(frames.size(), 3u) << block;
        EXPECT_EQ(frames[0].size(), cv::Size(4, 2));
        EXPECT_EQ(frames[1].size(), cv::Size(3, 1));
        EXPECT_EQ(frames[2].size(), cv::Size(5, 3));
        EXPECT_EQ(std::string({colour_of(frames[0]), colour_of(frames[1]), colour_of(frames[2])}), "rgb")
            << "RGB samples become BGR pictures";
    }
}

TEST(PpmStreamReader, StopsAtForeignBytesAndWhenAskedTo) {
    const auto keep_all = [](cv::Mat&&) { return true; };
    for (const std::string& junk :
         {std::string("GIF89a"), std::string("P6\n4 x\n255\n"), std::string("P6\n4 2\n65535\n"),
          std::string("P6\n0 2\n255\n"), "P6 " + std::string(80, '1')}) {
        PpmStreamReader reader;
        EXPECT_FALSE(reader.feed(junk.data(), junk.size(), keep_all)) << junk;
    }
    const std::string two = ppm(2, 2, {1, 2, 3}) + ppm(2, 2, {4, 5, 6});
    PpmStreamReader reader;
    int seen = 0;
    EXPECT_FALSE(reader.feed(two.data(), two.size(), [&](cv::Mat&&) { return ++seen < 1; }));
    EXPECT_EQ(seen, 1);
}

// A video of one second of each colour, in the container given by the file name.
fs::path colour_video(const fs::path& path, const std::vector<std::string>& colours, double seconds = 1,
                      int rate = 25) {
    std::vector<std::string> argv{FFMPEG, "-v", "error", "-y"};
    std::string concat;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        argv.insert(argv.end(),
                    {"-f", "lavfi", "-i",
                     "color=c=" + colours[i] + ":s=64x48:r=" + std::to_string(rate) + ":d=" + std::to_string(seconds)});
        concat += "[" + std::to_string(i) + ":v]";
    }
    concat += "concat=n=" + std::to_string(colours.size()) + ":v=1:a=0[v]";
    argv.insert(argv.end(),
                {"-filter_complex", concat, "-map", "[v]", "-c:v", "libx264", "-pix_fmt", "yuv420p", path.string()});
    const auto run = run_child(argv, std::chrono::seconds(60), true);
    EXPECT_TRUE(run.ok()) << run.error_output;
    return path;
}

TEST(VideoFrames, FirstFrameAndTheFrameAtAnOffsetFromTheFirstPicture) {
    TempDir dir;
    const auto ts = colour_video(dir.path() / "segment.ts", {"red", "blue"});  // starts at 1.4 s
    const auto mp4 = colour_video(dir.path() / "clip.mp4", {"red", "blue"});
    for (const auto& video : {ts, mp4}) {
        const auto first = read_first_video_frame(FFMPEG, video);
        ASSERT_TRUE(first) << video;
        EXPECT_EQ(first->size(), cv::Size(64, 48));
        EXPECT_EQ(colour_of(*first), 'r');
        struct Case {
            double offset;
            char colour;
        };
        for (const Case& c :
             {Case{-1, 'r'}, Case{0, 'r'}, Case{0.96, 'r'}, Case{1.0, 'b'}, Case{1.5, 'b'}, Case{99, 'b'}}) {
            const auto frame = read_video_frame_at(FFMPEG, video, c.offset);
            ASSERT_TRUE(frame) << video << " at " << c.offset;
            EXPECT_EQ(colour_of(*frame), c.colour) << video << " at " << c.offset << " (past the end: the last)";
        }
    }
    testing::write_file(dir.path() / "junk.mp4", "not a video");
    EXPECT_FALSE(read_first_video_frame(FFMPEG, dir.path() / "junk.mp4"));
    EXPECT_FALSE(read_video_frame_at(FFMPEG, dir.path() / "junk.mp4", 0.5));
    EXPECT_FALSE(read_first_video_frame(FFMPEG, dir.path() / "missing.mp4"));
    EXPECT_FALSE(read_first_video_frame((dir.path() / "no-ffmpeg").string(), mp4)) << "FFmpeg that is not there";
    EXPECT_FALSE(read_first_video_frame(testing::fake_ffmpeg_failing(dir.path() / "ffmpeg-fails", "*"), mp4));
}

TEST(VideoFrames, PicturesInOtherFormatsAndTheLengthOfAVideo) {
    TempDir dir;
    ASSERT_TRUE(cv::imwrite(dir.file("still.bmp"), cv::Mat(30, 40, CV_8UC3, cv::Scalar(0, 200, 0))));
    const auto still = read_first_video_frame(FFMPEG, dir.path() / "still.bmp");
    ASSERT_TRUE(still);
    EXPECT_EQ(still->size(), cv::Size(40, 30));
    EXPECT_EQ(colour_of(*still), 'g');

    const auto video = colour_video(dir.path() / "two.mp4", {"red", "blue"}, 1, 30);
    const VideoLength length = probe_video_length(FFMPEG, video);
    EXPECT_EQ(length.frames, 60);
    EXPECT_NEAR(length.seconds, 2.0, 0.01);
    testing::write_file(dir.path() / "junk.mp4", "not a video");
    EXPECT_EQ(probe_video_length(FFMPEG, dir.path() / "junk.mp4").frames, 0);
    EXPECT_EQ(probe_video_length(FFMPEG, dir.path() / "junk.mp4").seconds, 0);
}

TEST(LoopingVideo, PlaysInOrderAndStartsAgainAfterTheEnd) {
    TempDir dir;
    const auto video = colour_video(dir.path() / "rgb.mp4", {"red", "lime", "blue"}, 0.04, 25);  // a frame each
    auto loop = LoopingVideo::open(FFMPEG, video);
    ASSERT_TRUE(loop);
    std::string seen(1, colour_of(loop->first_frame()));
    for (int i = 0; i < 6; ++i) {
        const cv::Mat frame = loop->next_frame();
        ASSERT_FALSE(frame.empty()) << i;
        seen += colour_of(frame);
    }
    EXPECT_EQ(seen, "rgbrgbr");

    testing::write_file(dir.path() / "junk.mp4", "not a video");
    EXPECT_FALSE(LoopingVideo::open(FFMPEG, dir.path() / "junk.mp4"));
    EXPECT_FALSE(LoopingVideo::open((dir.path() / "no-ffmpeg").string(), video));
}

TEST(LoopingVideo, ClosingWhileFramesWaitEndsFfmpegAndItsThread) {
    TempDir dir;
    const auto video = colour_video(dir.path() / "long.mp4", {"red", "blue"}, 5);
    for (int taken : {0, 1, 3}) {
        auto loop = LoopingVideo::open(FFMPEG, video);
        ASSERT_TRUE(loop);
        for (int i = 0; i < taken; ++i) EXPECT_FALSE(loop->next_frame().empty());
        loop.reset();  // FFmpeg is blocked on a full pipe and the thread on a full queue
    }
}

}  // namespace
}  // namespace quillane
