#pragma once
// The encode-first clip pipeline's encoder: one FFmpeg child kept running while clips are
// buffered, fed raw I420 frames through its standard input, cutting the video into short MPEG-TS
// segment files in a private temporary folder and announcing each finished segment on its
// standard output. Privacy blur runs inside FFmpeg's filter graph. A broken pipe relaunches
// FFmpeg (a hardware encoder that keeps failing falls back to libx264 once); every launch writes
// its files under a prefix of its own, so a relaunch never overwrites segments that are still
// buffered. The segment folder is shared with the segments it reports: cleanup leaves the files a
// reader still holds, and the folder goes with the last of them. Logs under "SegmentEncoder".
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_constants.h"
#include "capture/capture_picture.h"
#include "capture/segment_folder.h"
#include "ocr/frames/bgr_frame.h"

namespace quillane {

// A finished segment: its file and its start and end in monotonic seconds. encoder_run counts
// the encoder fallbacks (0 for the configured encoder): segments of different runs come from
// different encoders and are never joined into one clip. folder: the encoder's folder, which
// whoever keeps the segment keeps with it.
using SegmentCallback = std::function<void(const std::string& path, double start, double end, int encoder_run,
                                           const std::shared_ptr<const SegmentFolder>& folder)>;

struct SegmentEncoderOptions {
    std::string ffmpeg_path;
    int width = 0;  // of the frames that will be written; an odd size is cut to the even one below
    int height = 0;
    int fps = 30;  // below 1 counts as 1
    int cqp = DEFAULT_CQP;
    SegmentCallback on_segment;
    std::string encode_priority = "below_normal";
    int encode_threads = 0;
    int segment_duration = SEGMENT_DURATION_S;
    std::string video_encoder = "libx264";
    std::function<void(const std::string& message)> on_error;  // told of the fallback to libx264
    std::vector<BlurRegion> blur_regions;
    // Where the segment folder and the debug file go; empty: the system temporary folder.
    std::filesystem::path temp_root;
};

// The blur filter graph for a width × height frame; empty without regions that keep at least
// 2 × 2 pixels inside the frame. Skipped regions keep their numbers in the labels.
std::string build_blur_graph(int width, int height, const std::vector<BlurRegion>& regions);

// The FFmpeg command line of one launch, writing segments to output_pattern.
std::vector<std::string> build_segment_command(const SegmentEncoderOptions& options, const std::string& video_encoder,
                                               const std::string& output_pattern);

// A width or height as the encoder takes it: I420 needs even sizes, so an odd one loses a pixel.
inline int even_size(int n) { return n > 1 ? n & ~1 : 2; }

class SegmentEncoder {
public:
    explicit SegmentEncoder(SegmentEncoderOptions options);
    ~SegmentEncoder();
    SegmentEncoder(const SegmentEncoder&) = delete;
    SegmentEncoder& operator=(const SegmentEncoder&) = delete;

    // Creates the segment folder and launches FFmpeg; running() is false afterwards when it
    // could not start. One object is started once.
    void start();
    // Queues a frame without blocking (a full queue drops it and still answers true); false when
    // the encoder is not running. The timestamp is unused: FFmpeg stamps frames with the wall
    // clock as it reads them, and segment times are reckoned from the stamp it reports for the
    // first frame of each launch.
    bool write_frame(const BgrFrame& frame, double timestamp);
    // Ends the writer, lets FFmpeg finish and report its last segment, joins every thread.
    void stop();
    // stop, then lets go of the segment folder: it is removed at once unless segments taken from
    // it are still held, and then with the last of them.
    void cleanup();

    std::optional<std::filesystem::path> segment_dir() const;
    bool running() const;
    // True once the encoder stopped trying after its restarts: no further segment will come.
    bool gave_up() const { return gave_up_.load(); }
    // The encoder key in use (libx264 after a fallback).
    std::string video_encoder() const;
    // The frame size sent to FFmpeg: the constructed size cut to even numbers.
    int width() const { return options_.width; }
    int height() const { return options_.height; }
    static std::filesystem::path debug_log_path(const std::filesystem::path& temp_root);

    struct Launch;

private:
    bool launch();  // with mutex_ held
    void write_loop(Launch& launch);
    void read_segment_list(Launch& launch);
    void drain_errors(Launch& launch);
    void restart(Launch& launch);
    void write_debug_row(Launch& launch, double now, std::size_t queue_depth);
    void finish_launch(Launch& launch, bool stopping);

    SegmentEncoderOptions options_;
    std::filesystem::path temp_root_;

    mutable std::mutex mutex_;  // guards the fields below up to the counters
    std::unique_ptr<Launch> current_;
    std::vector<std::unique_ptr<Launch>> retired_;  // earlier launches whose writers end on their own
    std::optional<std::filesystem::path> segment_dir_;
    std::shared_ptr<const SegmentFolder> folder_;  // of segment_dir_, until cleanup
    std::string video_encoder_;
    int restart_count_ = 0;
    int launch_count_ = 0;
    int encoder_run_ = 0;
    std::uint64_t frames_written_ = 0;
    bool started_ = false;
    std::condition_variable pause_cv_;  // wakes the pause before a relaunch when stopping

    std::atomic<bool> running_{false};
    std::atomic<bool> gave_up_{false};

    // Debug counters since the last debug row: offered and dropped on the caller's thread, the
    // rest on the writer.
    std::atomic<std::uint64_t> offered_{0};
    std::atomic<std::uint64_t> drops_{0};
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> converted_{0};
    std::atomic<double> convert_ms_{0};
    std::atomic<double> write_ms_{0};

    std::mutex debug_mutex_;  // guards debug_file_ and the row timing
    std::FILE* debug_file_ = nullptr;
    double last_row_ = 0;
};

}  // namespace quillane
