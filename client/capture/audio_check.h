#pragma once
// Two live previews of the microphone track as it will be recorded, with the user's gain and the
// filter stages that clip and recording encoding use: AudioCheck plays the filtered microphone
// through the speakers, FilteredMicMeter measures its peak without playing it. Both run the
// microphone through an FFmpeg child (f32le on its standard input, f32le on its standard output)
// when FFmpeg is found, and fall back to gain only when it is not or cannot be started. Nothing
// here downloads: FFmpeg is only looked for.
//
// Threads: the audio library's input callback appends each block to a bounded ring and never
// touches the pipe; a writer thread drains the ring into FFmpeg's standard input, a reader thread
// takes FFmpeg's output ("audio-check-reader", "meter-reader") and a drain thread empties its
// standard error ("audio-check-stderr", "meter-stderr") so that FFmpeg never blocks on it. stop()
// joins them all. Logs under "AudioCheck" and "MicMeter".
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/audio_backend.h"
#include "capture/audio_utils.h"
#include "capture/capture_constants.h"

namespace quillane {

using FfmpegFinder = std::function<std::optional<std::string>(const std::string& configured)>;

struct MicPreviewOptions {
    std::string mic_device;  // the saved microphone name; empty: the system default
    double mic_gain = 1.0;
    std::optional<MicFilterSettings> filters;  // none: no filter
    std::string ffmpeg_path;                   // the configured path; empty: search
    int sample_rate = AUDIO_SAMPLE_RATE;
    int channels = AUDIO_CHANNELS;          // of what FFmpeg writes and the speakers play
    std::shared_ptr<AudioBackend> backend;  // null: portaudio_backend()
    FfmpegFinder find_ffmpeg;               // empty: ensure_ffmpeg
    ModelFinder find_model;                 // empty: find_rnnoise_model
};

// The preview's filter text: "volume=<gain>" (shortest form, left out for a gain of exactly 1.0;
// a gain that is not finite counts as 1.0), then the stages of build_mic_filter, joined by ",";
// "anull" without any stage.
std::string mic_preview_filter(double gain, const std::optional<MicFilterSettings>& filters,
                               const std::optional<std::filesystem::path>& model);

// FFmpeg's command line, the program first: f32le at the rate with mic_channels on standard
// input, the filter, f32le at the rate with channels on standard output.
std::vector<std::string> mic_preview_args(const std::string& ffmpeg, int sample_rate, int mic_channels, int channels,
                                          const std::string& filter);

// What the microphone dialog drives: a preview made for one set of values, started and stopped.
class MicPreview {
public:
    virtual ~MicPreview() = default;
    // Starts the pipeline; nothing while running. May block while FFmpeg is looked for, so the
    // dialog calls it off the GUI thread. Throws std::runtime_error when an audio stream cannot be
    // opened or started; stop() then releases what the start left.
    virtual void start() = 0;
    // Stops everything; safe at any time, from any thread, and while start() runs on another
    // thread (that start then leaves nothing open).
    virtual void stop() = 0;
    virtual bool running() const = 0;
    // The latest peak of the filtered signal (a meter; 0 for a check).
    virtual double peak() const { return 0.0; }
};

class MicPipeline;

class AudioCheck : public MicPreview {
public:
    // Throws std::runtime_error when the audio library cannot be opened.
    explicit AudioCheck(MicPreviewOptions options);
    ~AudioCheck() override;
    void start() override;
    void stop() override;
    bool running() const override;

private:
    std::unique_ptr<MicPipeline> pipeline_;
};

class FilteredMicMeter : public MicPreview {
public:
    // Throws std::runtime_error when the audio library cannot be opened.
    explicit FilteredMicMeter(MicPreviewOptions options);
    ~FilteredMicMeter() override;
    void start() override;
    void stop() override;
    bool running() const override;
    double peak() const override;

private:
    std::unique_ptr<MicPipeline> pipeline_;
};

}  // namespace quillane
