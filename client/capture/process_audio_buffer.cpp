/*
 * Records one process's sound on a thread of its own and hands out time windows of it. The thread
 * opens the source, takes over the format it reports, signals readiness, then drains packets into
 * time-stamped blocks until stop clears the running flag. Callers start the buffer, wait for
 * readiness, and may then take snapshots while the thread keeps appending. One mutex guards the
 * blocks, the format and the start result, and the oldest blocks go once the frame limit is
 * passed.
 */
#include "capture/process_audio_buffer.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "core/logging.h"
#include "core/threads.h"
#ifdef _WIN32
#include "capture/win32_process_audio.h"
#endif

namespace quillane {
namespace {

const Logger& process_audio_log() { return get_logger("ProcessAudio"); }

// Seconds from an arbitrary starting point: snapshot bounds must come from the same clock as the
// block times.
double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

bool process_loopback_supported(bool windows, std::uint32_t build, bool core_audio) {
    return windows && core_audio && build >= 19041;
}

bool process_audio_is_supported() {
#ifdef _WIN32
    return process_loopback_supported(true, windows_build_number(), windows_core_audio_available());
#else
    // The Core Audio process loopback is compiled for Windows only.
    return false;
#endif
}

ProcessAudioBuffer::ProcessAudioBuffer(std::uint32_t pid, std::unique_ptr<AudioPacketSource> source, int sample_rate,
                                       int channels, std::function<double()> clock)
    : pid_(pid), source_(std::move(source)), clock_(clock ? std::move(clock) : steady_seconds) {
    // A null source is refused here, so run() can use source_ unchecked.
    if (!source_) throw std::runtime_error("Process loopback capture requires Windows 10 version 2004 or later");
    format_ = {sample_rate, channels};
}

// The thread uses the members, so it has to be joined before they are destroyed.
ProcessAudioBuffer::~ProcessAudioBuffer() { stop(); }

// The exchange lets one caller through. A run that failed leaves running_ set, so stop() has to
// come before another start().
void ProcessAudioBuffer::start() {
    if (running_.exchange(true)) return;
    {
        std::lock_guard lock(mutex_);
        // Cleared before the new thread exists; otherwise wait_ready could return the result of
        // the previous run.
        error_.reset();
        started_signal_ = false;
    }
    if (thread_.joinable()) thread_.join();
    thread_ = start_thread("process-audio-" + std::to_string(pid_), [this] { run(); });
}

bool ProcessAudioBuffer::wait_ready(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The flag is also set on failure, which is why error_ is looked at before the flag is
    // returned.
    ready_cv_.wait_for(lock, timeout, [this] { return started_signal_; });
    if (error_) throw std::runtime_error(*error_);
    return started_signal_;
}

// Returns once the current read and the source's close are over. It must not be called on the
// capture thread, which cannot join itself.
void ProcessAudioBuffer::stop() {
    running_.store(false);
    if (thread_.joinable()) thread_.join();
}

void ProcessAudioBuffer::run() {
    try {
        const AudioFormat format = source_->open(pid_);
        {
            std::lock_guard lock(mutex_);
            format_ = format;
            // The limit depends on the sample rate, so blocks kept from an earlier run are
            // measured again under the new one.
            rebound();
            started_signal_ = true;
        }
        ready_cv_.notify_all();
        process_audio_log().info("Process audio capture started (PID={}, rate={}, ch={})", pid_, format.sample_rate,
                                 format.channels);
        while (running_.load()) {
            std::vector<AudioPacket> packets;
            try {
                // The short wait bounds how long a quiet process can delay the next look at
                // running_.
                packets = source_->read_packets(std::chrono::milliseconds(100));
            } catch (const std::exception& e) {
                process_audio_log().debug("Process audio read error: {}", e.what());
                continue;
            }
            // One arrival time serves the whole drain, and it is read before the lock so that
            // waiting for a snapshot does not shift it.
            const double now = clock_();
            std::lock_guard lock(mutex_);
            for (auto& packet : packets) {
                if (packet.frames <= 0) continue;
                Block block{now, {}, format.channels, format.sample_rate};
                // Samples, not frames: 480 frames of 2 channels make 960 floats.
                const auto count = static_cast<std::size_t>(packet.frames) * static_cast<std::size_t>(format.channels);
                if (packet.silent) block.samples.assign(count, 0.0f);
                else if (packet.samples.size() >= count) block.samples = std::move(packet.samples);
                else continue;  // a short packet is no whole frame set
                // Cuts off whatever a packet carries beyond its stated frames.
                block.samples.resize(count);
                append(std::move(block));
            }
        }
    } catch (const std::exception& e) {
        {
            std::lock_guard lock(mutex_);
            error_ = e.what();
            started_signal_ = true;
        }
        ready_cv_.notify_all();
        process_audio_log().error("Process audio capture failed for PID {}: {}", pid_, e.what());
    }
    // Reached after a failed open as well as after a normal stop.
    source_->close();
}

void ProcessAudioBuffer::append(Block block) {
    frames_held_ += block.samples.size() / static_cast<std::size_t>(std::max(1, block.channels));
    blocks_.push_back(std::move(block));
    rebound();
}

// Drops whole blocks from the front until the total fits. With 65 seconds at 48,000 Hz the limit
// is 3,120,000 frames. The frames subtracted must be computed exactly as append() added them, or
// the total drifts.
void ProcessAudioBuffer::rebound() {
    const auto limit = static_cast<std::size_t>(MAX_AUDIO_BUFFER_S * format_.sample_rate);
    while (frames_held_ > limit && !blocks_.empty()) {
        const Block& oldest = blocks_.front();
        frames_held_ -= oldest.samples.size() / static_cast<std::size_t>(std::max(1, oldest.channels));
        blocks_.pop_front();
    }
}

std::optional<AudioSnapshot> ProcessAudioBuffer::snapshot(double start, double end) const {
    std::lock_guard lock(mutex_);
    AudioSnapshot out;
    out.channels = format_.channels;
    out.sample_rate = format_.sample_rate;
    for (const auto& block : blocks_) {
        // A block is taken whole or not at all, by its arrival time; it is not cut at the window's
        // edges.
        if (block.time < start || block.time > end) continue;
        // Blocks kept across a reopen in another format are never read as this one.
        if (block.channels != format_.channels || block.sample_rate != format_.sample_rate) continue;
        out.samples.insert(out.samples.end(), block.samples.begin(), block.samples.end());
    }
    if (!out.has_frames()) return std::nullopt;
    return out;
}

void ProcessAudioBuffer::clear() {
    std::lock_guard lock(mutex_);
    blocks_.clear();
    // Must fall together with the blocks, or rebound() would discard new sound too early.
    frames_held_ = 0;
}

int ProcessAudioBuffer::channels() const {
    std::lock_guard lock(mutex_);
    return format_.channels;
}

int ProcessAudioBuffer::sample_rate() const {
    std::lock_guard lock(mutex_);
    return format_.sample_rate;
}

}  // namespace quillane
