/*
 * Keeps recent audio from one source as a bounded queue of timestamped blocks and copies out any
 * time window on request. Samples enter on the backend's callback thread through on_samples() and
 * leave through snapshot(); both meet at the queue under buffer_mutex_. The session and stream
 * belong to stream_mutex_, which start(), stop(), set_device() and the monitor thread take around
 * opening and closing. Where both locks are needed, stream_mutex_ comes first, and the callback
 * stays off it so that closing a stream cannot deadlock with a delivery in progress. A failed
 * stream opening is logged rather than thrown, which leaves the buffer running without a stream.
 */
#include "capture/audio_buffer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <fmt/format.h>

#include "core/logging.h"
#include "core/threads.h"

namespace quillane {
namespace {

const Logger& buffer_log() { return get_logger("AudioBuffer"); }

constexpr std::string_view LOOPBACK_SUFFIX = " [Loopback]";

long native_thread_id() {
#ifdef _WIN32
    return static_cast<long>(GetCurrentThreadId());
#else
    return static_cast<long>(gettid());
#endif
}

// "Speakers [Loopback]" gives "Speakers"; a name without the suffix comes back whole. The size
// test comes first because the unsigned subtraction would wrap for a name shorter than the suffix.
std::string without_loopback_suffix(const std::string& name) {
    if (name.size() >= LOOPBACK_SUFFIX.size() &&
        name.compare(name.size() - LOOPBACK_SUFFIX.size(), LOOPBACK_SUFFIX.size(), LOOPBACK_SUFFIX) == 0)
        return name.substr(0, name.size() - LOOPBACK_SUFFIX.size());
    return name;
}

bool name_contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool names_monitor(std::string name) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // the bytes of a UTF-8 name can be where char is signed.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name_contains(name, "monitor");
}

// The result is a position in apis, which choose_device() compares with host_api of a device and
// uses to read that API's default endpoints.
std::optional<int> wasapi_host_of(const std::vector<AudioHostApi>& apis) {
    for (std::size_t i = 0; i < apis.size(); ++i)
        if (name_contains(apis[i].name, "WASAPI")) return static_cast<int>(i);
    return std::nullopt;
}

double buffer_steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::size_t audio_buffer_capacity(int sample_rate) {
    // The extra block makes up for the truncation: at 48 kHz, 3,046 blocks of 1,024 frames last
    // about 64.98 s, and one more takes the queue past 65 s.
    return static_cast<std::size_t>(MAX_AUDIO_BUFFER_S * sample_rate / BLOCK_SIZE) + 1;
}

AudioBuffer::AudioBuffer(std::shared_ptr<AudioBackend> backend, AudioBufferOptions options)
    : backend_(std::move(backend)), options_(std::move(options)), clock_(options_.clock) {
    if (!backend_) throw std::runtime_error("No audio layer in this build");
    if (!clock_) clock_ = buffer_steady_seconds;
    // An empty name is stored as no name, so later code has one test for "use the default".
    if (options_.device && options_.device->empty()) options_.device.reset();
    channels_ = options_.channels;
    sample_rate_ = options_.sample_rate;
    capacity_ = audio_buffer_capacity(sample_rate_);
}

// The stream callback and the monitor thread both hold this, so they must be finished before the
// members go away.
AudioBuffer::~AudioBuffer() { stop(); }

double AudioBuffer::now() const { return clock_(); }

void AudioBuffer::start() {
    // The exchange lets one of several concurrent callers go on; the others return without
    // touching the stream.
    if (running_.exchange(true)) return;
    {
        std::lock_guard lock(stream_mutex_);
        session_ = backend_->open_session();  // throws to the caller; the buffer counts as running
        open_stream();
    }
    // Forgets the default seen in an earlier run, so the first check records a baseline instead of
    // reporting a change. It comes before the thread starts because the monitor uses this field
    // from then on.
    last_default_.reset();
    monitor_ = start_thread("audio-device-monitor", [this] { monitor(); });
    buffer_log().info("Audio capture started ({}, device={}, rate={}, ch={})", options_.loopback ? "loopback" : "input",
                      options_.device.value_or("default"), sample_rate(), channels());
}

void AudioBuffer::stop() {
    const bool was_running = running_.exchange(false);
    { std::lock_guard lock(monitor_mutex_); }
    monitor_cv_.notify_all();
    // The join comes before stream_mutex_ is taken, since the monitor may need that mutex to
    // finish its check; the other order would deadlock.
    if (monitor_.joinable()) monitor_.join();
    std::lock_guard lock(stream_mutex_);
    close_stream();
    session_.reset();
    if (was_running) buffer_log().info("Audio capture stopped");
}

void AudioBuffer::set_device(std::optional<std::string> device) {
    if (device && device->empty()) device.reset();
    std::lock_guard lock(stream_mutex_);
    options_.device = std::move(device);
    // When not running, the name is just kept for the next start().
    if (running_.load()) restart_stream("device changed to: " + options_.device.value_or("default"));
}

// One flag serves all messages, so after the first warning a different one is silent too, until a
// stream opens and open_stream() clears the flag.
void AudioBuffer::warn_once(const std::string& message) {
    if (warned_no_device_) return;
    warned_no_device_ = true;
    buffer_log().warning("{}", message);
}

// Picks by mode and saved name, taking the first match in list order. With WASAPI loopback in use
// but no WASAPI host API found, candidate() rejects every device and the defaults come out empty,
// so the result is none.
std::optional<AudioDeviceInfo> AudioBuffer::choose_device(const AudioSession& session) {
    const auto devices = session.devices();
    const auto& name = options_.device;
    const bool wasapi = backend_->wasapi_loopback();
    const auto apis = session.host_apis();
    const auto host = wasapi ? wasapi_host_of(apis) : std::nullopt;
    // On Windows only the WASAPI devices; elsewhere every capture device.
    const auto candidate = [&](const AudioDeviceInfo& d) {
        return d.max_input_channels > 0 && (!wasapi || (host && d.host_api == *host));
    };
    if (options_.loopback) {
        if (!name) {
            if (wasapi) {
                const auto out = host ? apis[static_cast<std::size_t>(*host)].default_output : std::nullopt;
                // A negative index becomes a huge std::size_t in the cast, so this one test
                // rejects both ends of the range.
                if (out && static_cast<std::size_t>(*out) < devices.size()) {
                    // The default output "Speakers" is captured through the device called
                    // "Speakers [Loopback]", so the twin is found by its name and its loopback
                    // flag.
                    const std::string twin =
                        devices[static_cast<std::size_t>(*out)].name + std::string(LOOPBACK_SUFFIX);
                    for (const auto& d : devices)
                        if (d.loopback && d.name == twin) return d;
                }
                warn_once("No default loopback device: no loopback twin of the default output endpoint");
            } else {
                for (const auto& d : devices)
                    if (candidate(d) && names_monitor(d.name)) return d;
                warn_once("No default loopback device: no capture device named \"monitor\"");
            }
            return std::nullopt;
        }
        // A part of the name is enough. With WASAPI the loopback flag is required as well, so an
        // ordinary input that shares the text is not taken.
        for (const auto& d : devices)
            if (candidate(d) && (!wasapi || d.loopback) &&
                (without_loopback_suffix(d.name) == *name || name_contains(d.name, *name)))
                return d;
        warn_once("No loopback device found for '" + *name + "'");
        return std::nullopt;
    }
    if (!name) {
        // With WASAPI the session's own default is replaced by that of the WASAPI host API, as the
        // two may name different entries.
        std::optional<int> index = session.default_device(AudioDirection::input);
        if (wasapi) index = host ? apis[static_cast<std::size_t>(*host)].default_input : std::nullopt;
        if (index && static_cast<std::size_t>(*index) < devices.size())
            return devices[static_cast<std::size_t>(*index)];
        return std::nullopt;
    }
    for (const auto& d : devices)
        if (candidate(d) && !d.loopback && (d.name == *name || name_contains(d.name, *name))) return d;
    warn_once("No input device found for '" + *name + "'");
    return std::nullopt;
}

void AudioBuffer::open_stream() {
    if (!session_) return;
    const char* mode = options_.loopback ? "loopback" : "input";
    std::optional<AudioDeviceInfo> device;
    try {
        device = choose_device(*session_);
    } catch (const std::exception& e) {
        warn_once(std::string("Listing audio devices failed: ") + e.what());
    }
    if (!device) {
        // Logged once with the reason above; a restart that still finds none stays quiet.
        if (!warned_no_device_) buffer_log().warning("No {} device available", mode);
        warned_no_device_ = true;
        return;
    }
    // The device's own channel count and rate replace the requested ones.
    const int channels = device->max_input_channels;
    const int rate = static_cast<int>(device->default_sample_rate);
    try {
        auto stream =
            session_->open_input({AudioDeviceRef{device->index}, channels, rate, BLOCK_SIZE},
                                 [this](const float* samples, std::size_t frames) { on_samples(samples, frames); });
        {
            // The new format must be in place before start(), because on_samples() multiplies
            // frames by channels_ to know how many floats to read. Older blocks stay, and
            // snapshot() skips those whose format differs.
            std::lock_guard lock(buffer_mutex_);
            channels_ = channels;
            sample_rate_ = rate;
            capacity_ = audio_buffer_capacity(rate);
            while (blocks_.size() > capacity_) blocks_.pop_front();
        }
        // Starts the stall clock at the opening, so a new stream is not judged by the last
        // callback of the one before.
        last_callback_.store(now());
        stream->start();
        stream_ = std::move(stream);
        warned_no_device_ = false;
    } catch (const std::exception& e) {
        buffer_log().warning("Failed to open {} stream on '{}': {}", mode, device->name, e.what());
        stream_.reset();
    }
}

void AudioBuffer::close_stream() {
    if (!stream_) return;
    try {
        stream_->close();
    } catch (...) {
    }
    stream_.reset();
}

void AudioBuffer::restart_stream(const std::string& reason) {
    buffer_log().info("Restarting audio stream: {}", reason);
    // The stream goes before the session that opened it. If no new session opens, both stay empty
    // and the buffer runs without audio.
    close_stream();
    session_.reset();
    try {
        session_ = backend_->open_session();
    } catch (const std::exception& e) {
        buffer_log().warning("Audio stream restart failed: {}", e.what());
        return;
    }
    open_stream();
}

void AudioBuffer::on_samples(const float* samples, std::size_t frames) {
    if (!running_.load(std::memory_order_relaxed)) return;
    try {
        // channels() locks buffer_mutex_ itself, so this log has to stay ahead of the lock taken
        // below.
        if (!logged_callback_.exchange(true))
            buffer_log().info("PortAudio callback thread TID={} (ch={})", native_thread_id(), channels());
        // Read before the lock, so waiting for another holder does not shift the stamp.
        const double time = now();
        last_callback_.store(time, std::memory_order_relaxed);
        std::lock_guard lock(buffer_mutex_);
        const std::size_t count = frames * static_cast<std::size_t>(channels_);
        Block block;
        // At capacity the oldest block is taken out and its vector refilled, so steady capture
        // need not allocate. The use count can be trusted here because snapshot() copies the
        // pointers under the same mutex.
        if (blocks_.size() >= capacity_ && !blocks_.empty()) {
            block = std::move(blocks_.front());
            blocks_.pop_front();
            if (block.samples.use_count() != 1) block.samples.reset();  // a snapshot still joins it
        }
        if (!block.samples) block.samples = std::make_shared<std::vector<float>>();
        block.samples->assign(samples, samples + count);
        block.time = time;
        block.channels = channels_;
        block.sample_rate = sample_rate_;
        blocks_.push_back(std::move(block));
    } catch (...) {
    }
}

// Takes references under the lock and joins the samples after releasing it, so a long window does
// not hold up the callback. Whole blocks are returned: with stamps 1.00, 1.02 and 1.04, the window
// 1.02 to 1.03 gives the middle one.
std::optional<AudioSnapshot> AudioBuffer::snapshot(double start, double end) const {
    std::vector<std::shared_ptr<std::vector<float>>> parts;
    AudioSnapshot out;
    {
        std::lock_guard lock(buffer_mutex_);
        out.channels = channels_;
        out.sample_rate = sample_rate_;
        for (const auto& block : blocks_) {
            if (block.time < start) continue;
            // Blocks are appended in arrival order on a monotonic clock, so nothing later can fall
            // inside the window.
            if (block.time > end) break;
            // Blocks kept from a stream of another format are not read as this one.
            if (block.channels != out.channels || block.sample_rate != out.sample_rate) continue;
            parts.push_back(block.samples);
        }
    }
    if (parts.empty()) return std::nullopt;
    std::size_t total = 0;
    for (const auto& p : parts) total += p->size();
    out.samples.reserve(total);
    for (const auto& p : parts) out.samples.insert(out.samples.end(), p->begin(), p->end());
    return out;
}

void AudioBuffer::clear() {
    std::lock_guard lock(buffer_mutex_);
    blocks_.clear();
}

int AudioBuffer::channels() const {
    std::lock_guard lock(buffer_mutex_);
    return channels_;
}

int AudioBuffer::sample_rate() const {
    std::lock_guard lock(buffer_mutex_);
    return sample_rate_;
}

std::size_t AudioBuffer::capacity() const {
    std::lock_guard lock(buffer_mutex_);
    return capacity_;
}

std::size_t AudioBuffer::block_count() const {
    std::lock_guard lock(buffer_mutex_);
    return blocks_.size();
}

bool AudioBuffer::streaming() const {
    std::lock_guard lock(stream_mutex_);
    return stream_ != nullptr;
}

// Runs with stream_mutex_ held by monitor(). A changed default is reported ahead of a stall, and a
// saved name turns the default check off.
std::optional<std::string> AudioBuffer::restart_reason() {
    // Loopback follows the default output, since that is the endpoint whose sound it records.
    const AudioDirection kind = options_.loopback ? AudioDirection::output : AudioDirection::input;
    const char* kind_name = options_.loopback ? "output" : "input";
    if (!options_.device) {
        std::optional<std::string> current;
        try {
            auto session = backend_->open_session();
            const auto index = session->default_device(kind);
            const auto devices = session->devices();
            // An empty string means there is no default, which counts as a value: losing the
            // device and getting it back are two changes. A failed query leaves current unset and
            // the earlier name in place.
            current = index && static_cast<std::size_t>(*index) < devices.size()
                          ? devices[static_cast<std::size_t>(*index)].name
                          : std::string();
        } catch (const std::exception&) {
        }
        if (current) {
            const bool changed = last_default_ && *last_default_ != *current;
            last_default_ = current;
            if (changed) return fmt::format("default {} device changed to: {}", kind_name, *current);
        }
    }
    const double last = last_callback_.load();
    // A silence of exactly 10 s passes; 12.4 s is reported as "callback stalled for 12s". Without
    // an open stream there is nothing to stall.
    if (stream_ && last > 0) {
        const double silence = now() - last;
        if (silence > STALL_TIMEOUT_S) return fmt::format("callback stalled for {:.0f}s", silence);
    }
    return std::nullopt;
}

void AudioBuffer::monitor() {
    while (running_.load()) {
        try {
            std::lock_guard lock(stream_mutex_);
            // stop() may have cleared the flag while this thread waited for the mutex, and a
            // restart then would be wasted.
            if (!running_.load()) break;
            if (const auto reason = restart_reason()) restart_stream(*reason);
        } catch (...) {
        }
        // stream_mutex_ is already released here, so set_device() and streaming() are not held up
        // during the interval.
        std::unique_lock lock(monitor_mutex_);
        monitor_cv_.wait_for(lock, options_.monitor_interval, [this] { return !running_.load(); });
    }
}

}  // namespace quillane
