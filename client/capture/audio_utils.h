#pragma once
// What every path that turns captured samples into an audio track shares: the audio snapshot
// record, the 16-bit WAV file FFmpeg reads as an input, gains, and the microphone filter chain
// (noise suppression, noise gate, compressor) as FFmpeg filter text together with the audio
// arguments of a clip's command line.
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_constants.h"

namespace quillane {

struct AppConfig;

// The samples of a time window: frames × channels interleaved 32-bit floats in -1..1, with the
// sample rate of the buffer that recorded them. One channel is the one-dimensional array.
struct AudioSnapshot {
    std::vector<float> samples;
    int channels = AUDIO_CHANNELS;
    int sample_rate = AUDIO_SAMPLE_RATE;

    std::size_t frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
    // An array counts as a track only when it holds at least one sample frame.
    bool has_frames() const { return frames() > 0; }
};

// A 16-bit PCM WAV file of the snapshot's channel count at its sample rate; each sample times
// 32,767, clipped to the 16-bit range and truncated toward zero. An empty array writes no file.
// Throws std::runtime_error when the file cannot be written.
void write_wav(const AudioSnapshot& pcm, const std::filesystem::path& path);

// The same file written in pieces, for audio too long to hold in memory; finish() completes the
// header. Throws std::runtime_error when the file cannot be made or written.
class WavStreamWriter {
public:
    WavStreamWriter(const std::filesystem::path& path, int channels, int sample_rate);
    // count interleaved samples (frames × channels).
    void write(const float* samples, std::size_t count);
    void write_silence(std::size_t frames);
    void finish();
    std::size_t frames_written() const { return channels_ > 0 ? samples_ / static_cast<std::size_t>(channels_) : 0; }

private:
    std::ofstream file_;
    std::filesystem::path path_;
    int channels_ = 0;
    int sample_rate_ = 0;
    std::size_t samples_ = 0;
};

// The samples times gain, clipped to -1..1; a gain of exactly 1.0 leaves them as they are.
AudioSnapshot apply_gain(AudioSnapshot pcm, double gain);

// The microphone filter settings; the defaults are those of the configuration fields.
struct MicFilterSettings {
    bool noise_suppression = true;
    bool noise_gate = true;
    bool compressor = true;
    double ns_mix = 1.0;
    double gate_threshold = 0.01;
    double gate_ratio = 2.0;
    double gate_attack = 10.0;      // ms
    double gate_release = 100.0;    // ms
    double comp_threshold = -20.0;  // dB
    double comp_ratio = 4.0;
    double comp_attack = 5.0;     // ms
    double comp_release = 100.0;  // ms
};

// From the clip_audio_* fields.
MicFilterSettings mic_filter_settings(const AppConfig& config);

// The FFmpeg filter text, stages joined by ",": the denoiser (when on and a model is given; it
// names the model by its bare file name), the gate, the compressor. Empty when no stage is on.
// Only formatted numbers go into the text: a value that is not finite takes its field's default.
std::string build_mic_filter(const MicFilterSettings& filters,
                             const std::optional<std::filesystem::path>& rnnoise_model);

inline constexpr const char* RNNOISE_MISSING_WARNING =
    "Noise suppression requested but RNNoise model not found — skipping";

// The microphone filter of one FFmpeg run: its text and, when the denoiser is in it, the model's
// folder, which must be the run's working folder so that the bare model name resolves.
struct MicFilterChain {
    std::string text;
    std::filesystem::path working_dir;
};
using ModelFinder = std::function<std::optional<std::filesystem::path>()>;
// Looks for the model only when noise suppression is asked for (find_rnnoise_model when
// find_model is empty) and logs RNNOISE_MISSING_WARNING under logger when it is missing.
MicFilterChain resolve_mic_filter(const std::optional<MicFilterSettings>& filters, const ModelFinder& find_model,
                                  const char* logger);

// The audio arguments of a clip: both tracks titled "System Audio" and "Microphone" (as title
// and, which MP4 files keep, as handler name) with the
// filter on the microphone input only, one track untitled, "-an" without audio; AAC at 128k.
// The system audio is input 1 and the microphone the input after it.
std::vector<std::string> clip_audio_args(bool game, bool mic, const std::string& mic_filter);

// configured, or the system temporary folder when it is empty.
std::filesystem::path clip_temp_folder(const std::filesystem::path& configured);

// A short-lived file made empty in folder under a name of its own: prefix + random letters +
// suffix. Throws std::runtime_error when none can be made.
std::filesystem::path unique_temp_file(const std::filesystem::path& folder, const std::string& prefix,
                                       const std::string& suffix);

}  // namespace quillane
