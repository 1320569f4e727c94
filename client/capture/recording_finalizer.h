#pragma once
// The end of a continuous recording: the encoder's hidden video corrected to wall-clock time, the
// spooled game and microphone audio muxed in as AAC tracks (the video stream copied, never
// re-encoded), a thumbnail beside it, and "recording_stopped" or one "capture_error". Every output
// is written under a hidden name and moved into place. Also the audio spool that a recording
// drains its buffers into, and the search for recordings an earlier run left unfinished.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/audio_utils.h"
#include "capture/clip_saving.h"
#include "core/json.h"
#include "ocr/frames/bgr_frame.h"

namespace quillane {

class EventBus;

// What a failure message quotes of an FFmpeg run's error output: its last 500 characters
// (undecodable bytes replaced), without the trailing line break.
std::string error_tail(std::string_view output);

// The payload of "recording_started" (path only) and "recording_stopped".
struct RecordingInfo {
    std::string path;
    double duration = 0;
    std::int64_t frames = 0;
};
QUILLANE_JSON_FIELDS(RecordingInfo, path, duration, frames)

// The drained audio of one source, kept in a file rather than in memory: each drain is one record
// of its sample rate, channel count and 32-bit float samples, appended as it comes.
class AudioSpool {
public:
    explicit AudioSpool(std::filesystem::path path) : path_(std::move(path)) {}
    // Throws std::runtime_error when the record cannot be written.
    void append(const AudioSnapshot& chunk);
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Writes a spool as one WAV file, each sample times gain. The file takes the format (rate and
// channels) that holds the longest stretch of the recording; a record of another format is
// replaced by silence of its duration with a warning, so that the audio keeps its place in time
// and no sample plays at another rate. False (and no file) when the spool holds no samples.
bool spool_to_wav(const std::filesystem::path& spool, const std::filesystem::path& wav, double gain);

// A recording's name parts: the hidden temporary video and the spools beside the final name.
std::filesystem::path recording_temp_video(const std::filesystem::path& output);
std::filesystem::path recording_spool(const std::filesystem::path& output, const std::string& source);

struct RecordingTiming {
    double actual = 0;   // stop minus start
    double assumed = 0;  // frames over the frame rate
    double scale = 1.0;  // actual over assumed: what "-itsscale" stretches the video by
};
RecordingTiming recording_timing(double start, double stop, std::int64_t frames, int fps);

// The shortest decimal text that reads back as the same double.
std::string itsscale_text(double scale);

struct AudioPassCommand {
    std::string ffmpeg_path;
    double scale = 1.0;  // "-itsscale" when it differs from 1 by more than 0.1 %
    std::string video;
    std::optional<std::string> game_wav;
    std::optional<std::string> mic_wav;
    std::string mic_filter;
    std::string output;
};
std::vector<std::string> build_audio_pass_command(const AudioPassCommand& command);

struct RecordingLimits {
    std::chrono::milliseconds encoder_exit{120'000};
    std::chrono::milliseconds audio_pass{300'000};
    std::chrono::milliseconds timing_remux{120'000};
};

// One recording to finish.
struct FinalizeJob {
    std::string ffmpeg_path;
    std::filesystem::path output;  // the claimed final name
    double start_time = 0;         // monotonic seconds
    double stop_time = 0;
    std::int64_t frames = 0;
    int fps = 30;
    bool timing_known = true;        // false for a leftover: its video keeps the encoder's timing
    ClipSaveSettings settings;       // gains, microphone filters
    std::filesystem::path temp_dir;  // of the WAV files; empty: the system's
    ModelFinder find_model;          // empty: find_rnnoise_model
    RecordingLimits limits;
    // The first picture the encoder was fed, as the video shows it: the thumbnail is made from it.
    // Without one (a leftover) the thumbnail's picture and a leftover's length are read out of the
    // video by picture_ffmpeg (empty: the one find_ffmpeg finds).
    BgrFrame first_frame;
    std::string picture_ffmpeg;
};

// The encoder's end as the recording saw it: a failure's text for the user, or none.
struct EncoderOutcome {
    std::optional<std::string> failure;
};

// Runs on the calling thread; publishes "recording_stopped" or "capture_error", raises nothing.
void finalize_recording(EventBus& bus, const FinalizeJob& job, const EncoderOutcome& encoder);

// The hidden temporary videos of recordings in folder and its day folders (their spools lie
// beside them).
std::vector<std::filesystem::path> find_leftover_recordings(const std::filesystem::path& folder);
// The final name of a leftover temporary video.
std::filesystem::path leftover_output(const std::filesystem::path& temp_video);

}  // namespace quillane
