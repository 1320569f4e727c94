#pragma once
// The final MP4 of an encode-first clip: the finished segments joined by FFmpeg's concat demuxer
// with their H.264 stream copied, plus the buffered game and microphone audio encoded as AAC
// tracks, written under a hidden temporary name and moved into place, then a small JPEG
// thumbnail beside it. Runs on the caller's thread; logs under "ClipRemuxer". The clip thumbnail
// rules are shared with the JPEG clip writer.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "capture/audio_utils.h"
#include "capture/segment_buffer.h"

namespace quillane {

// Why a clip could not be written; the text is what the user is shown.
class ClipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RemuxRequest {
    std::vector<SegmentPin> segments;    // oldest first
    std::optional<AudioSnapshot> audio;  // system or game audio, beginning at the first segment's start
    std::filesystem::path output_path;
    std::string ffmpeg_path;
    double clip_start = 0;  // monotonic seconds
    double clip_end = 0;
    std::optional<AudioSnapshot> mic;
    std::optional<MicFilterSettings> mic_filters;
    double game_gain = 1.0;
    double mic_gain = 1.0;
    std::string encode_priority = "below_normal";
    std::shared_ptr<const SegmentBuffer> segment_buffer;  // source of the thumbnail frame
    double thumb_time = 0;                                // 0: the clip's first frame
    std::filesystem::path temp_dir;                       // of the list and WAV files; empty: the system's
    ModelFinder find_model;                               // empty: find_rnnoise_model
    std::chrono::milliseconds limit{60'000};
};

// One line per segment: "file '" + the path with forward slashes + "'", a quote inside the path
// written as '\'' so that the demuxer reads it back.
std::string concat_list_text(const std::vector<SegmentPin>& segments);

// The parts of the remux command line that vary.
struct RemuxCommand {
    std::string ffmpeg_path;
    std::string concat_list;
    std::optional<std::string> game_wav;
    std::optional<std::string> mic_wav;
    double trim_start = 0;
    double duration = 0;
    std::string mic_filter;
    std::string temp_output;
};
std::vector<std::string> build_remux_command(const RemuxCommand& command);

// Writes the clip; throws ClipError with the text for the user. A failure leaves no temporary
// file behind and an older file at output_path untouched.
void remux_clip(const RemuxRequest& request);

// output_path with its suffix replaced by ".thumb.jpg".
std::filesystem::path thumbnail_path(const std::filesystem::path& output_path);
// The size of a thumbnail of width × height: scaled by min(320 / width, 200 / height, 1), the
// products truncated; never enlarged.
cv::Size thumbnail_size(int width, int height);
// Scales frame by that rule (pixel-area interpolation) and writes it as JPEG quality 80; false
// when it cannot be written.
bool write_thumbnail(const cv::Mat& frame, const std::filesystem::path& path);

}  // namespace quillane
