#pragma once
// The sound of one process and its children (the game) instead of everything an output plays:
// Windows' process loopback (build 19041 on) delivers packets of the default render endpoint's
// mix format, which a capture thread keeps as timed blocks of the newest 65 seconds. The platform
// part sits behind AudioPacketSource; the queue, the readiness wait and the snapshots are the same
// everywhere. Logs under "ProcessAudio".
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/audio_utils.h"
#include "capture/capture_components.h"

namespace quillane {

struct AudioFormat {
    int sample_rate = AUDIO_SAMPLE_RATE;
    int channels = AUDIO_CHANNELS;
};

// One packet of the audio engine: frames × channels floats, or a silent packet of frames.
struct AudioPacket {
    std::vector<float> samples;
    int frames = 0;
    bool silent = false;
};

// The platform's process loopback, used by the capture thread alone.
class AudioPacketSource {
public:
    virtual ~AudioPacketSource() = default;
    // Starts capturing the process tree of pid; the mix format. Throws std::runtime_error with
    // the reason when it cannot.
    virtual AudioFormat open(std::uint32_t pid) = 0;
    // The packets waiting now, after waiting up to limit for the first; a read error throws and
    // ends this drain only.
    virtual std::vector<AudioPacket> read_packets(std::chrono::milliseconds limit) = 0;
    // Ends the capture; errors are ignored.
    virtual void close() = 0;
};

// Process loopback needs Windows 10 version 2004 (build 19041) with Core Audio.
bool process_loopback_supported(bool windows, std::uint32_t build, bool core_audio);
// For this program on this machine: false off Windows.
bool process_audio_is_supported();

class ProcessAudioBuffer : public CaptureAudio {
public:
    // clock: monotonic seconds (the steady clock when empty).
    ProcessAudioBuffer(std::uint32_t pid, std::unique_ptr<AudioPacketSource> source,
                       int sample_rate = AUDIO_SAMPLE_RATE, int channels = AUDIO_CHANNELS,
                       std::function<double()> clock = {});
    ~ProcessAudioBuffer() override;

    // Starts the thread "process-audio-<pid>"; nothing while running (a failed start counts).
    void start();
    // Up to timeout for the capture to start: true once it runs, false after the time-out;
    // throws std::runtime_error with the reason at once when it failed.
    bool wait_ready(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void stop() override;
    void switch_device(const std::string&) override {}
    // The blocks that arrived in [start, end], both included, of the current format; none when
    // no block falls in the window.
    std::optional<AudioSnapshot> snapshot(double start, double end) const override;
    void clear();

    std::uint32_t pid() const { return pid_; }
    int channels() const;
    int sample_rate() const;

private:
    struct Block {
        double time = 0;
        std::vector<float> samples;
        int channels = 0;
        int sample_rate = 0;
    };
    void run();
    void append(Block block);  // with mutex_ held
    void rebound();            // with mutex_ held

    const std::uint32_t pid_;
    std::unique_ptr<AudioPacketSource> source_;
    std::function<double()> clock_;

    mutable std::mutex mutex_;  // guards everything below up to the thread
    std::condition_variable ready_cv_;
    AudioFormat format_;
    std::deque<Block> blocks_;
    std::size_t frames_held_ = 0;  // of blocks_ in the current format
    bool started_signal_ = false;
    std::optional<std::string> error_;
    std::atomic<bool> running_{false};
    std::thread thread_;  // last: joined by stop before the rest goes
};

}  // namespace quillane
