/*
 * Runs a microphone through gain and filters, then plays the result or measures its peak. On the
 * filtered path the input callback fills a ring, a writer thread feeds it to FFmpeg, and a reader
 * thread takes FFmpeg's output to the speaker or the meter. Without FFmpeg the callback applies
 * the gain and delivers the block itself. AudioCheck and FilteredMicMeter are thin fronts over one
 * MicPipeline, whose start() and stop() may run on different threads. After a start() that throws,
 * stop() must be called to release what was opened and allow another start.
 */
#include "capture/audio_check.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <variant>

#include "capture/ffmpeg_discovery.h"
#include "capture/sample_ring.h"
#include "core/logging.h"
#include "core/text_format.h"
#include "core/threads.h"
#include "platform/child_process.h"

namespace quillane {
namespace {

constexpr int PREVIEW_FRAMES_PER_BUFFER = 1024;
constexpr std::size_t STDERR_PIECE = 4096;
constexpr auto FFMPEG_EXIT_WAIT = std::chrono::seconds(2);

// NaN and infinity become 1.0, which keeps them out of both the filter text and the sample
// arithmetic.
double usable_gain(double gain) { return std::isfinite(gain) ? gain : 1.0; }

// The block times gain, clipped to -1..1; a gain of exactly 1.0 leaves the samples as they are.
void apply_preview_gain(std::vector<float>& samples, double gain) {
    if (gain == 1.0) return;
    // The product is clamped as a double before narrowing: 0.8 at gain 1.5 comes to 1.2 and is
    // stored as 1.0.
    for (float& s : samples) s = static_cast<float>(std::clamp(static_cast<double>(s) * gain, -1.0, 1.0));
}

// The largest absolute value, so -0.7 and 0.5 give 0.7 and an empty block gives 0. A NaN sample
// loses the comparison in std::max and leaves the peak as it was.
float block_peak(const float* samples, std::size_t count) {
    float peak = 0.0F;
    for (std::size_t i = 0; i < count; ++i) peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

// Joining a thread that was not started, or was moved from, throws; stop() meets such threads
// after a direct or failed start.
void join_if(std::thread& thread) {
    if (thread.joinable()) thread.join();
}

}  // namespace

// The volume stage comes first, so the filters work on the amplified signal. Stages are joined by
// commas, and a gain of 1.0 adds none.
std::string mic_preview_filter(double gain, const std::optional<MicFilterSettings>& filters,
                               const std::optional<std::filesystem::path>& model) {
    std::string text;
    const double g = usable_gain(gain);
    if (g != 1.0) text = "volume=" + format_real(g);
    if (filters) {
        const std::string stages = build_mic_filter(*filters, model);
        if (!stages.empty()) text += (text.empty() ? "" : ",") + stages;
    }
    // FFmpeg's "anull" passes audio through unchanged, which gives the -af option a valid value
    // when there is nothing to do.
    return text.empty() ? "anull" : text;
}

// Options before -i describe the input and those after it the output. Both sides are headerless
// 32-bit floats, so rate and channel count must be stated; FFmpeg converts from mic_channels to
// channels.
std::vector<std::string> mic_preview_args(const std::string& ffmpeg, int sample_rate, int mic_channels, int channels,
                                          const std::string& filter) {
    const std::string rate = std::to_string(sample_rate);
    return {ffmpeg, "-y",   "-f", "f32le", "-ar", rate, "-ac", std::to_string(mic_channels), "-i",    "pipe:0",
            "-af",  filter, "-f", "f32le", "-ar", rate, "-ac", std::to_string(channels),     "pipe:1"};
}

// The one pipeline behind both previews; kind decides where the filtered signal goes.
class MicPipeline {
public:
    // A check opens an output stream and plays; a meter has no output stream and stores peaks.
    // Most messages of a failed meter stay at debug level.
    enum class Kind { check, meter };

    // Throws when there is no backend or a session cannot be opened. The test session is dropped
    // at once, and start() opens its own.
    MicPipeline(Kind kind, MicPreviewOptions options)
        : kind_(kind), options_(std::move(options)), gain_(usable_gain(options_.mic_gain)) {
        if (!options_.backend) options_.backend = portaudio_backend();
        if (!options_.backend) throw std::runtime_error("audio library unavailable");
        // Opening a session tells whether the library works here at all.
        options_.backend->open_session();
        // Resolved once here, so later starts of this object use the same device reference.
        device_ = resolve_device_index(*options_.backend, options_.mic_device, AudioDirection::input);
    }
    // Destroying a joinable std::thread ends the program, so the threads are joined here even if
    // the owner did not call stop().
    ~MicPipeline() { stop(); }

    bool running() const { return running_.load(); }
    // The peak of the latest block, not a maximum since the start; it is 0 before the first block
    // and after stop().
    double peak() const {
        std::lock_guard lock(peak_mutex_);
        return peak_;
    }

    void start() {
        std::uint64_t epoch = 0;
        {
            std::lock_guard lock(mutex_);
            if (running_.load()) return;
            // Set before the slow lookup, so a second start() in the meantime returns at once.
            running_.store(true);
            epoch = epoch_;
        }
        // The lookup may take a while; a stop meanwhile makes this start give up below.
        std::optional<std::string> ffmpeg;
        try {
            ffmpeg =
                options_.find_ffmpeg ? options_.find_ffmpeg(options_.ffmpeg_path) : ensure_ffmpeg(options_.ffmpeg_path);
        } catch (const std::exception& e) {
            log().debug("FFmpeg lookup failed: {}", e.what());
        }
        std::lock_guard lock(mutex_);
        // running_ alone could not tell: after a stop and a fresh start it is true again. If this
        // call noted epoch 3 and a stop made it 4, it returns before opening anything.
        if (epoch != epoch_) return;
        // mutex_ stays held until the set-up ends, so a stop() arriving now waits and then finds
        // the complete set of handles.
        session_ = options_.backend->open_session();
        mic_channels_ = mic_channels(*session_);
        // The direct path applies the gain but none of the filters.
        if (!ffmpeg) {
            start_direct();
            return;
        }
        std::optional<std::filesystem::path> model;
        // The model is looked up just when noise suppression is requested, since no other setting
        // here needs it.
        if (options_.filters && options_.filters->noise_suppression) {
            model = options_.find_model ? options_.find_model() : find_rnnoise_model();
            if (!model && kind_ == Kind::check) log().warning("{}", RNNOISE_MISSING_WARNING);
        }
        const std::string filter = mic_preview_filter(gain_, options_.filters, model);
        ChildOptions child;
        child.argv = mic_preview_args(*ffmpeg, options_.sample_rate, mic_channels_, options_.channels, filter);
        // A relative model path in the arnndn stage is resolved against FFmpeg's working
        // directory, so the child runs in the model's folder.
        if (model && filter.find("arnndn=") != std::string::npos) child.working_dir = model->parent_path();
        std::string error;
        ffmpeg_ = ChildProcess::start(child, &error);
        if (!ffmpeg_) {
            if (kind_ == Kind::check) log().warning("Failed to start FFmpeg for audio check: {}", error);
            else log().debug("FFmpeg for meter failed: {}", error);
            start_direct();
            return;
        }
        start_filtered();
    }

    // Moves the handles out under the lock and tears them down after releasing it, so slow joins
    // do not hold mutex_. A second stop() finds empty members and has nothing to release.
    void stop() {
        Handles h;
        {
            std::lock_guard lock(mutex_);
            running_.store(false);
            // Counts even when nothing runs yet, which is how a start still looking for FFmpeg
            // learns that it was overtaken.
            ++epoch_;
            h.input = std::move(input_);
            h.ring = std::move(ring_);
            h.writer = std::move(writer_);
            h.ffmpeg = std::move(ffmpeg_);
            h.reader = std::move(reader_);
            h.drain = std::move(drain_);
            h.output = std::move(output_);
            h.session = std::move(session_);
        }
        const bool had_any = h.input || h.ffmpeg || h.output || h.session;
        // The input closes first: its callback pushes into the ring or, in direct mode, writes to
        // the output through a raw pointer.
        if (h.input) {
            try {
                h.input->close();
            } catch (const std::exception&) {
            }
            h.input.reset();
        }
        // Ends the writer's wait for samples, so that its loop can finish.
        if (h.ring) h.ring->close();
        // FFmpeg goes first: a writer blocked on its full input (FFmpeg waiting on an output
        // that nobody reads any more) then fails at once instead of holding the stop.
        if (h.ffmpeg) h.ffmpeg->kill_and_reap(FFMPEG_EXIT_WAIT);
        // The writer must be done before the pipe it writes to is closed.
        join_if(h.writer);
        if (h.ffmpeg) h.ffmpeg->close_input();
        // The reader holds raw pointers to the process and the output, so it is joined before
        // either is released.
        join_if(h.reader);
        join_if(h.drain);
        if (h.output) {
            try {
                h.output->close();
            } catch (const std::exception&) {
            }
            h.output.reset();
        }
        h.ffmpeg.reset();
        h.session.reset();
        if (had_any && kind_ == Kind::check) log().info("Audio check stopped");
        // Reset after the reader and the callback are finished; earlier, a late block could put an
        // old level back.
        std::lock_guard lock(peak_mutex_);
        peak_ = 0.0;
    }

private:
    // What one run owns, gathered so that it can leave the members in one locked step.
    struct Handles {
        std::unique_ptr<AudioInputStream> input;
        std::shared_ptr<SampleRing> ring;
        std::thread writer;
        std::unique_ptr<ChildProcess> ffmpeg;
        std::thread reader;
        std::thread drain;
        std::unique_ptr<AudioOutputStream> output;
        std::unique_ptr<AudioSession> session;
    };

    const Logger& log() const { return get_logger(kind_ == Kind::check ? "AudioCheck" : "MicMeter"); }
    std::string thread_name(const char* role) const {
        return std::string(kind_ == Kind::check ? "audio-check-" : "meter-") + role;
    }

    // The smaller of the output channels and the device's input channels; the output channels
    // when the device cannot be told.
    int mic_channels(const AudioSession& session) const {
        const int wanted = options_.channels;
        try {
            const auto devices = session.devices();
            const AudioDeviceInfo* found = nullptr;
            // No device means the session's default, an int is matched against d.index rather than
            // the list position, and a string takes the first input device whose name contains it.
            if (!device_) {
                if (auto index = session.default_device(AudioDirection::input))
                    for (const auto& d : devices)
                        if (d.index == *index) found = &d;
            } else if (const int* index = std::get_if<int>(&*device_)) {
                for (const auto& d : devices)
                    if (d.index == *index) found = &d;
            } else {
                const auto& name = std::get<std::string>(*device_);
                for (const auto& d : devices)
                    if (!found && d.max_input_channels > 0 && d.name.find(name) != std::string::npos) found = &d;
            }
            // With 2 channels wanted, a mono microphone gives 1 and an 8-channel interface gives
            // 2, so the count does not exceed options_.channels.
            if (found && found->max_input_channels > 0) return std::min(wanted, found->max_input_channels);
        } catch (const std::exception& e) {
            log().debug("Device query failed: {}", e.what());
        }
        return wanted;
    }

    AudioStreamParams stream_params(int channels, bool input) const {
        AudioStreamParams params;
        // mic_device concerns the input alone; for an output the device field keeps its default.
        if (input) params.device = device_;
        params.channels = channels;
        params.sample_rate = options_.sample_rate;
        params.frames_per_buffer = PREVIEW_FRAMES_PER_BUFFER;
        return params;
    }

    void store_peak(float value) {
        std::lock_guard lock(peak_mutex_);
        peak_ = value;
    }

    // With mutex_ held. Streams that cannot be opened or started throw; what was made stays in
    // the members for stop() to release.
    void start_filtered() {
        // The threads keep this raw pointer. It stays valid because stop() moves the owning
        // unique_ptr, not the process object, and joins them before the reset.
        ChildProcess* ffmpeg = ffmpeg_.get();
        // FFmpeg's messages are read and thrown away; left unread they could fill the pipe and
        // block the process.
        drain_ = start_thread(thread_name("stderr"), [ffmpeg] {
            std::vector<char> piece(STDERR_PIECE);
            while (ffmpeg->read_error(piece.data(), piece.size()) > 0) {
            }
        });
        // Sized for one second of interleaved samples: 48,000 Hz with 2 channels makes 96,000.
        auto ring = std::make_shared<SampleRing>(static_cast<std::size_t>(options_.sample_rate) *
                                                 static_cast<std::size_t>(mic_channels_));
        ring_ = ring;
        const std::size_t block = static_cast<std::size_t>(PREVIEW_FRAMES_PER_BUFFER) * mic_channels_;
        writer_ = start_thread(thread_name("writer"), [ring, ffmpeg, block] {
            std::vector<float> samples(block);
            bool open = true;
            // After a failed write the loop goes on emptying the ring without writing, and ends
            // when pop() returns 0.
            while (const std::size_t count = ring->pop(samples))
                if (open) open = ffmpeg->write_input(samples.data(), count * sizeof(float));
        });
        const int mic_ch = mic_channels_;
        // The callback just hands samples over, leaving pipe writes, which can block, to the
        // writer. It works on a copy of the channel count, as mic_channels_ is guarded by mutex_,
        // and shares ownership of the ring.
        input_ = session_->open_input(stream_params(mic_ch, true),
                                      [this, ring, mic_ch](const float* samples, std::size_t frames) {
                                          if (running_.load()) ring->push(samples, frames * mic_ch);
                                      });
        if (kind_ == Kind::check) output_ = session_->open_output(stream_params(options_.channels, false));
        input_->start();
        if (output_) output_->start();
        // Null for a meter, which is how the reader tells the two uses apart. The reader starts
        // last because it captures this pointer.
        AudioOutputStream* output = output_.get();
        const int channels = options_.channels;
        reader_ = start_thread(thread_name("reader"), [this, ffmpeg, output, channels] {
            const std::size_t chunk = static_cast<std::size_t>(PREVIEW_FRAMES_PER_BUFFER) * channels;
            std::vector<float> samples(chunk);
            auto* bytes = reinterpret_cast<char*>(samples.data());
            const std::size_t want = chunk * sizeof(float);
            while (true) {
                std::size_t have = 0;
                // A pipe read may return less than asked for, so pieces are gathered into a full
                // chunk: 1,024 frames of 2 channels make 8,192 bytes.
                while (have < want) {
                    const auto got = ffmpeg->read_output(bytes + have, want - have);
                    if (got <= 0) break;
                    have += static_cast<std::size_t>(got);
                }
                // Whole frames of a short last chunk still count: 5,001 bytes in stereo are 625
                // frames, and the odd byte is dropped.
                const std::size_t frames = have / (sizeof(float) * static_cast<std::size_t>(channels));
                if (frames > 0) {
                    if (output) {
                        if (!running_.load()) return;
                        try {
                            output->write(samples.data(), frames);
                        } catch (const std::exception&) {
                            return;
                        }
                    } else {
                        store_peak(block_peak(samples.data(), frames * channels));
                    }
                }
                // A short chunk means that the output ended or a read failed, so no more will
                // come.
                if (have < want) return;
            }
        });
        if (kind_ == Kind::check) log().info("Audio check started (with FFmpeg filters)");
    }

    // Gain only, no FFmpeg: the check plays the block from the callback, the meter measures it.
    void start_direct() {
        const int mic_ch = mic_channels_;
        const int channels = options_.channels;
        const double gain = gain_;
        if (kind_ == Kind::check) {
            // Opened before the input because the callback captures the raw pointer.
            output_ = session_->open_output(stream_params(channels, false));
            AudioOutputStream* output = output_.get();
            input_ = session_->open_input(stream_params(mic_ch, true), [this, output, mic_ch, channels, gain](
                                                                           const float* samples, std::size_t frames) {
                if (!running_.load()) return;
                // A member rather than a local, so its memory is reused from one callback to the
                // next.
                std::vector<float>& out = scratch_;
                out.assign(samples, samples + frames * mic_ch);
                apply_preview_gain(out, gain);
                // Repeats the microphone's channels across the wider frame: mono a, b becomes a,
                // a, b, b in stereo. The opposite case does not arise, as mic_channels() is capped
                // at the output count.
                if (mic_ch < channels) {
                    std::vector<float> wide(frames * channels);
                    for (std::size_t f = 0; f < frames; ++f)
                        for (int c = 0; c < channels; ++c) wide[f * channels + c] = out[f * mic_ch + c % mic_ch];
                    out.swap(wide);
                }
                // A failed write drops this block; the exception must not travel into the audio
                // library's callback.
                try {
                    output->write(out.data(), frames);
                } catch (const std::exception&) {
                }
            });
            // The output starts first, so the callback's first write finds a started stream.
            output_->start();
            input_->start();
            log().info("Audio check started (direct passthrough, gain={:.2f})", gain);
            return;
        }
        input_ = session_->open_input(stream_params(mic_ch, true),
                                      [this, mic_ch, gain](const float* samples, std::size_t frames) {
                                          if (!running_.load()) return;
                                          std::vector<float>& block = scratch_;
                                          block.assign(samples, samples + frames * mic_ch);
                                          // Gain comes before the measurement, so the meter shows
                                          // the level after amplification, at most 1.0 once a gain
                                          // other than 1.0 has clipped it.
                                          apply_preview_gain(block, gain);
                                          store_peak(block_peak(block.data(), block.size()));
                                      });
        input_->start();
    }

    const Kind kind_;
    MicPreviewOptions options_;
    // Fixed for the life of the object; another gain needs a new pipeline.
    const double gain_;
    std::optional<AudioDeviceRef> device_;
    // Atomic because the callbacks and the reader test it without taking mutex_.
    std::atomic<bool> running_{false};

    std::mutex mutex_;         // guards epoch_, mic_channels_ and the handles below (not their use)
    std::uint64_t epoch_ = 0;  // counts stops, so a start that a stop overtook gives up
    int mic_channels_ = AUDIO_CHANNELS;
    std::unique_ptr<AudioSession> session_;
    std::unique_ptr<AudioInputStream> input_;
    std::unique_ptr<AudioOutputStream> output_;
    std::unique_ptr<ChildProcess> ffmpeg_;
    std::shared_ptr<SampleRing> ring_;
    std::thread writer_;
    std::thread reader_;
    std::thread drain_;

    std::vector<float> scratch_;  // the direct callback's block; used on the callback thread only

    mutable std::mutex peak_mutex_;  // guards peak_
    double peak_ = 0.0;
};

AudioCheck::AudioCheck(MicPreviewOptions options)
    : pipeline_(std::make_unique<MicPipeline>(MicPipeline::Kind::check, std::move(options))) {}
// Defaulted here because unique_ptr needs the complete MicPipeline type to delete it; the deletion
// also stops a running check.
AudioCheck::~AudioCheck() = default;
void AudioCheck::start() { pipeline_->start(); }
void AudioCheck::stop() { pipeline_->stop(); }
bool AudioCheck::running() const { return pipeline_->running(); }

FilteredMicMeter::FilteredMicMeter(MicPreviewOptions options)
    : pipeline_(std::make_unique<MicPipeline>(MicPipeline::Kind::meter, std::move(options))) {}
FilteredMicMeter::~FilteredMicMeter() = default;
void FilteredMicMeter::start() { pipeline_->start(); }
void FilteredMicMeter::stop() { pipeline_->stop(); }
bool FilteredMicMeter::running() const { return pipeline_->running(); }
// Meant for polling: it takes the peak mutex alone, so it does not wait for a start() or stop() in
// progress.
double FilteredMicMeter::peak() const { return pipeline_->peak(); }

}  // namespace quillane
