#pragma once
// The JPEG clip pipeline's writer: a snapshot of the frame buffer decoded, composed (background,
// blur, webcam, size) on a small pool of workers and piped to FFmpeg strictly in snapshot order,
// with the buffered audio as AAC tracks, under a hidden temporary name moved into place at the
// end, then a thumbnail beside the clip. Runs on the caller's thread; logs under "ClipWriter".
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "capture/audio_utils.h"
#include "capture/capture_picture.h"
#include "capture/frame_buffer.h"
#include "capture/frame_effects.h"

namespace quillane {

struct ClipWriteRequest {
    std::vector<BufferedFrame> frames;  // the snapshot, oldest first
    std::optional<AudioSnapshot> audio;
    std::optional<AudioSnapshot> mic;
    std::filesystem::path output_path;
    int fps = 30;
    std::string resolution = "source";  // a RESOLUTION_PRESETS key; others keep the captured size
    std::string quality = "medium";
    std::vector<BlurRegion> blur_regions;
    std::optional<MicFilterSettings> mic_filters;
    double webcam_position_x = WEBCAM_DEFAULT_POS_X;
    double webcam_position_y = WEBCAM_DEFAULT_POS_Y;
    double webcam_scale = WEBCAM_OVERLAY_SCALE;
    std::optional<WebcamCrop> webcam_crop;
    std::optional<ChromaKey> webcam_chroma;
    std::string ffmpeg_path;
    double game_gain = 1.0;
    double mic_gain = 1.0;
    std::shared_ptr<const cv::Mat> background;
    double thumb_time = 0;  // 0: the first frame
    std::string scaling = "lanczos";
    std::function<void(int written, int total)> on_progress;
    std::string encode_priority = "normal";
    int encode_threads = 0;
    std::string video_encoder = "libx264";

    std::filesystem::path temp_dir;  // of the WAV files; empty: the system's
    ModelFinder find_model;          // empty: find_rnnoise_model
    std::optional<int> workers;      // empty: min(4, cores), 2 when unknown
    std::chrono::milliseconds frame_wait{30'000};
    std::chrono::milliseconds exit_wait{120'000};
};

// The "-r" value: with two or more frames over a positive span the measured rate
// (n − 1) ÷ span within 1 … 2 × fps, as a decimal number; otherwise fps as a whole number.
std::string clip_frame_rate(const std::vector<BufferedFrame>& frames, int fps);

// What varies on the JPEG clip's command line.
struct ClipCommand {
    std::string ffmpeg_path;
    int width = 0;  // of the frames piped in
    int height = 0;
    std::string rate;
    std::optional<std::string> game_wav;
    std::optional<std::string> mic_wav;
    std::optional<std::pair<int, int>> scale_to;  // shrink-and-pad target; none: as piped
    std::string scaling = "lanczos";
    int cqp = 23;
    int encode_threads = 0;
    std::string video_encoder = "libx264";
    std::string mic_filter;
    std::string temp_output;
};
std::vector<std::string> build_clip_command(const ClipCommand& command);

// Index of the frame nearest to thumb_time (the earlier on a tie); 0 when thumb_time is 0 or less.
std::size_t thumbnail_index(const std::vector<BufferedFrame>& frames, double thumb_time);

// Writes the clip; throws ClipError with the text for the user. Frames that cannot be processed
// become black frames, so the clip keeps its length.
void write_clip(const ClipWriteRequest& request);

}  // namespace quillane
