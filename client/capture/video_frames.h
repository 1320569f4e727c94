#pragma once
// Pictures read out of video files by the outside FFmpeg program, which decodes the first video
// stream and hands the frames over as binary PPM pictures on its standard output: the first frame
// (a background, a thumbnail), the frame shown at an offset (a segment's thumbnail), a video's
// length, and a video played in a loop (the capture dialogs' backgrounds). The program itself
// links no video decoder. Nothing raises: a file FFmpeg cannot read, or no FFmpeg, gives none.
// Logs under "VideoFrames".
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace quillane {

class ChildProcess;

// Splits a stream of binary PPM pictures (P6, 8-bit samples) into BGR frames.
class PpmStreamReader {
public:
    // Takes the next bytes of the stream and hands every picture they complete to on_frame, in
    // order; on_frame returns false to stop. False once the stream is not PPM or on_frame stopped.
    bool feed(const char* data, std::size_t size, const std::function<bool(cv::Mat&&)>& on_frame);

private:
    bool parse_header();

    std::string header_;
    cv::Mat picture_;  // the RGB picture being filled
    std::size_t filled_ = 0;
    bool broken_ = false;
};

// FFmpeg's command that writes the first video stream of video as PPM pictures on its standard
// output: before_input goes in front of "-i", filters (a -vf chain) and output options after it.
std::vector<std::string> ppm_frames_command(const std::string& ffmpeg, const std::filesystem::path& video,
                                            const std::vector<std::string>& before_input = {},
                                            const std::vector<std::string>& output_options = {});

// Runs the command and hands each picture to on_frame until it returns false or the output ends;
// false when FFmpeg did not start.
bool stream_video_frames(const std::vector<std::string>& argv, const std::function<bool(cv::Mat&&)>& on_frame);

// The first frame of a video (or the one picture of a still image FFmpeg reads).
std::optional<cv::Mat> read_first_video_frame(const std::string& ffmpeg, const std::filesystem::path& video);

// The last frame shown at or before offset_seconds after the video's first frame (the first
// frame for an offset at or before it), decoded forward from the start: a time in a file whose
// timestamps start late (MPEG-TS starts at 1.4 s) still counts from its first picture.
std::optional<cv::Mat> read_video_frame_at(const std::string& ffmpeg, const std::filesystem::path& video,
                                           double offset_seconds);

// The frames of the first video stream, counted by a stream copy without decoding, and the
// seconds they last at the stream's frame rate; zero for a file FFmpeg cannot read.
struct VideoLength {
    std::int64_t frames = 0;
    double seconds = 0;
};
VideoLength probe_video_length(const std::string& ffmpeg, const std::filesystem::path& video);

// A video played from its first frame and started again after its end. The thread "video-loop"
// keeps the next two frames decoded, so a preview's timer takes them without waiting on FFmpeg.
class LoopingVideo {
public:
    // Null when no first frame came within first_frame_limit (not a video FFmpeg reads, or FFmpeg
    // did not start).
    static std::unique_ptr<LoopingVideo> open(const std::string& ffmpeg, const std::filesystem::path& video,
                                              std::chrono::milliseconds first_frame_limit = std::chrono::seconds(5));
    // Stops FFmpeg and joins the thread.
    ~LoopingVideo();
    LoopingVideo(const LoopingVideo&) = delete;
    LoopingVideo& operator=(const LoopingVideo&) = delete;

    const cv::Mat& first_frame() const { return first_; }
    // The next frame, waiting up to limit while none is decoded yet; empty when none came in time
    // or the video can no longer be read.
    cv::Mat next_frame(std::chrono::milliseconds limit = std::chrono::seconds(2));

private:
    LoopingVideo() = default;
    void read_frames();

    std::unique_ptr<ChildProcess> ffmpeg_;
    cv::Mat first_;
    std::mutex mutex_;  // guards frames_, ended_ and stopping_
    std::condition_variable changed_;
    std::deque<cv::Mat> frames_;
    bool ended_ = false;
    bool stopping_ = false;
    std::thread reader_;  // last: joined by the destructor
};

}  // namespace quillane
