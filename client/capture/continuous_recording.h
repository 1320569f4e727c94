#pragma once
// The internal continuous recording of the game window: each captured frame is finished on the
// capture thread (background, privacy blur, webcam, the size at start; a frame that needs none of
// them is queued as it is, uncopied) and queued for "rec-writer", which converts each to I420 and
// pipes it into an FFmpeg encoder in real time, repeating the last picture's bytes to fill what
// capture missed, so the video keeps wall-clock time. An odd size loses its last row or column. Game and microphone audio are
// drained every few seconds into spool files beside the hidden video. A stop returns at once and
// hands the recording to "rec-stop" and then "rec-finalize" (recording_finalizer.h); a broken
// encoder pipe ends it through the same finalisation, exactly once. Logs under "CaptureManager".
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capture/capture_components.h"
#include "capture/recording_finalizer.h"

namespace quillane {

class EventBus;
class SharedConfig;

inline constexpr std::size_t REC_QUEUE_SIZE = 10;
inline constexpr std::size_t REC_STDERR_CHUNKS = 16;
inline constexpr std::size_t REC_STDERR_CHUNK_BYTES = 4096;
inline constexpr int REC_MAX_GAP_SECONDS = 5;

inline constexpr const char* NO_RECORDING_FRAME_ERROR = "Cannot start recording — no game frame";
inline constexpr const char* NO_RECORDING_FFMPEG_ERROR = "FFmpeg not found — cannot record";

// The encoder's command line.
struct RecordingCommand {
    std::string ffmpeg_path;
    int width = 0;
    int height = 0;
    int fps = 30;
    int cqp = 23;
    // Scaled down to fit and padded to this size by FFmpeg (a preset without composition).
    std::optional<std::pair<int, int>> fit;
    std::string scaling = "cubic";
    std::string video_encoder = "libx264";
    int encode_threads = 0;
    std::string output;
};
std::vector<std::string> build_recording_command(const RecordingCommand& command);

// Where the writer puts each frame on the recording's time line: frame i belongs at start + i / fps.
// A frame later than the next slot is preceded by repeats of the last picture, at most fps × 5 of
// them; the first frame takes slot 0 whatever its time.
class FramePacer {
public:
    FramePacer(double start_time, int fps);
    struct Step {
        std::int64_t repeats = 0;  // of the last picture, before this frame
        std::int64_t gap = 0;      // the slots missed, before capping
        bool capped = false;
    };
    // The step for a frame captured at timestamp; advances past the frame.
    Step place(double timestamp, bool have_last);
    std::int64_t max_gap() const { return max_gap_; }

private:
    double start_;
    int fps_;
    std::int64_t max_gap_;
    std::int64_t next_ = 0;
};

struct ContinuousRecordingOptions {
    // Finds FFmpeg from the configured path; empty: ensure_ffmpeg.
    std::function<std::optional<std::string>(const std::string& configured)> find_ffmpeg;
    // The stop's waits for the writer and the audio drain.
    std::chrono::milliseconds writer_wait{10'000};
    std::chrono::milliseconds drain_wait{5'000};
    std::chrono::milliseconds drain_interval{5'000};
    RecordingLimits limits;
    std::filesystem::path temp_dir;  // of the finalisation's WAV files; empty: the system's
    ModelFinder find_model;          // empty: find_rnnoise_model
};

class ContinuousRecording : public CaptureRecording {
public:
    ContinuousRecording(SharedConfig& config, EventBus& bus, RecordingHost& host,
                        ContinuousRecordingOptions options = {});
    // Stops a running recording as at exit, then waits for every thread of every recording.
    ~ContinuousRecording() override;
    ContinuousRecording(const ContinuousRecording&) = delete;
    ContinuousRecording& operator=(const ContinuousRecording&) = delete;

    bool running() const override;
    void start() override;
    void stop() override;
    void stop_for_exit() override;
    void write_frame(const BgrFrame& frame, double timestamp) override;
    // On a "rec-finalize" thread: every leftover of the clip folder.
    void recover_leftovers() override;

    // Waits until the threads of every recording that is no longer running have ended.
    void wait_finished() override;
    // Frames that found the write queue full, over every recording so far.
    std::uint64_t dropped_frames() const { return dropped_.load(); }

    struct Session;

private:
    // Ends a recording that was running: the writer (waited for unless at exit), the audio drain,
    // a last drain up to stop_time, then "rec-finalize".
    void finish(std::shared_ptr<Session> session, double stop_time, bool wait_for_writer, const char* how);
    void writer_loop(const std::shared_ptr<Session>& session);
    void drain_loop(const std::shared_ptr<Session>& session);
    void finalize(const std::shared_ptr<Session>& session, double stop_time);
    // The writer's broken pipe: clears the running recording when it is still this one.
    bool take_if_current(const std::shared_ptr<Session>& session);
    void spawn(std::string name, std::function<void()> body);

    SharedConfig& config_;
    EventBus& bus_;
    RecordingHost& host_;
    const ContinuousRecordingOptions options_;

    std::mutex start_mutex_;    // serialises starts
    mutable std::mutex mutex_;  // guards current_: the running flag's check-and-clear is one step
    std::shared_ptr<Session> current_;
    std::atomic<std::uint64_t> dropped_{0};

    struct Tracked {
        std::shared_ptr<std::atomic<bool>> done;
        std::thread thread;
    };
    std::mutex threads_mutex_;  // guards threads_
    std::list<Tracked> threads_;
};

}  // namespace quillane
