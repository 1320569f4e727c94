#pragma once
// The last 65 seconds of one audio source in memory, as blocks stamped with their arrival time on
// the monotonic clock, so that a clip or a recording can take any recent window after the fact.
// The source is system audio ("loopback": a WASAPI loopback twin on Windows, a "monitor" capture
// device of PulseAudio or PipeWire elsewhere) or a microphone ("input"). The stream callback only
// copies the delivered samples into a block; they become a snapshot only when one is asked for.
// A monitor thread reopens the stream when the default device changes (no saved name) or when
// callbacks stop for more than 10 s. Logs under "AudioBuffer".
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/audio_backend.h"
#include "capture/audio_utils.h"
#include "capture/capture_components.h"

namespace quillane {

inline constexpr int BLOCK_SIZE = 1024;          // frames per stream buffer
inline constexpr double STALL_TIMEOUT_S = 10.0;  // silence before the monitor reopens a stream

// MAX_AUDIO_BUFFER_S × rate ÷ BLOCK_SIZE, truncated, plus 1 (3,047 at 48 kHz, 2,800 at 44.1 kHz).
std::size_t audio_buffer_capacity(int sample_rate);

struct AudioBufferOptions {
    std::optional<std::string> device;  // none or empty: the system default of the mode
    int sample_rate = AUDIO_SAMPLE_RATE;
    int channels = AUDIO_CHANNELS;
    bool loopback = true;
    std::function<double()> clock;                     // monotonic seconds; empty: the steady clock
    std::chrono::milliseconds monitor_interval{5000};  // between the monitor's checks
    std::chrono::milliseconds monitor_join{2000};      // how long stop waits for the monitor
};

class AudioBuffer : public CaptureAudio {
public:
    // Throws std::runtime_error when backend is null (no audio layer in this build).
    AudioBuffer(std::shared_ptr<AudioBackend> backend, AudioBufferOptions options = {});
    ~AudioBuffer() override;
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

    // Opens a session and the stream and starts the monitor; nothing while running. Succeeds
    // without a stream when no device opens; a session that cannot be opened throws (and the
    // buffer counts as running until stop).
    void start();
    // Stops the monitor and closes the stream and the session; the blocks stay.
    void stop() override;
    // Records the name (none or empty: the default) and, when running, reopens the stream.
    void set_device(std::optional<std::string> device);
    void switch_device(const std::string& device) override { set_device(device); }
    // The blocks that arrived in [start, end], both included, of the current format; none when
    // no such block exists.
    std::optional<AudioSnapshot> snapshot(double start, double end) const override;
    void clear();

    // The open stream's format (the requested one until a stream has opened).
    int channels() const;
    int sample_rate() const;
    std::size_t capacity() const;
    std::size_t block_count() const;
    bool running() const { return running_.load(); }
    // Whether a stream is open now.
    bool streaming() const;

    // The block append of the stream callback (public for the benchmark and the backend's
    // callback): frames × channels interleaved floats, stamped with the clock.
    void on_samples(const float* samples, std::size_t frames);

private:
    struct Block {
        double time = 0;
        int channels = 0;
        int sample_rate = 0;
        // Shared with a snapshot that joins it outside the lock; an unshared one is reused.
        std::shared_ptr<std::vector<float>> samples;
    };
    double now() const;
    void open_stream();                              // with stream_mutex_ held
    void close_stream();                             // with stream_mutex_ held
    void restart_stream(const std::string& reason);  // with stream_mutex_ held
    std::optional<AudioDeviceInfo> choose_device(const AudioSession& session);
    std::optional<std::string> restart_reason();
    void monitor();
    void warn_once(const std::string& message);

    const std::shared_ptr<AudioBackend> backend_;
    AudioBufferOptions options_;  // device changes under stream_mutex_
    std::function<double()> clock_;

    mutable std::mutex stream_mutex_;  // first: opening, closing and restarting the stream
    std::unique_ptr<AudioSession> session_;
    std::unique_ptr<AudioInputStream> stream_;
    bool warned_no_device_ = false;

    mutable std::mutex buffer_mutex_;  // then: the blocks and the format
    std::deque<Block> blocks_;
    std::size_t capacity_ = 0;
    int channels_ = 0;
    int sample_rate_ = 0;

    std::atomic<bool> running_{false};
    std::atomic<bool> logged_callback_{false};
    std::atomic<double> last_callback_{0.0};
    std::mutex monitor_mutex_;
    std::condition_variable monitor_cv_;
    std::optional<std::string> last_default_;  // the monitor's alone
    std::thread monitor_;                      // last: joined by stop
};

}  // namespace quillane
