#pragma once
// A scripted audio library: host APIs, a device list with defaults, and the streams opened on it.
// A test delivers blocks to an input stream itself (deliver) or lets each started input stream
// feed timed blocks of a known peak from a thread of its own (auto_feed) until it is closed;
// output streams keep what was written to them. Device lists of a Windows build (WASAPI endpoints
// with loopback twins, MME names cut to 31 characters, "Microsoft Sound Mapper") and of a Linux
// build (ALSA with a PulseAudio monitor) come ready-made.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "capture/audio_backend.h"

namespace quillane::testing {

class FakeAudioBackend;

class FakeInputStream : public AudioInputStream {
public:
    FakeInputStream(AudioStreamParams opened_with, AudioDeviceInfo opened_on, AudioInputCallback callback)
        : params(std::move(opened_with)), device(std::move(opened_on)), callback_(std::move(callback)) {}
    ~FakeInputStream() override { close(); }

    const AudioStreamParams params;
    const AudioDeviceInfo device;  // the device it was opened on

    void start() override {
        std::lock_guard lock(mutex_);
        started_ = true;
    }
    void close() override {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        feed_cv_.notify_all();
        if (feeder_.joinable() && feeder_.get_id() != std::this_thread::get_id()) feeder_.join();
    }
    bool started() const {
        std::lock_guard lock(mutex_);
        return started_;
    }
    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    // Calls the callback with frames of params.channels samples, every sample value (false when
    // the stream is not started or closed). Holds the stream while the callback runs, as the
    // library does, so close waits for it.
    bool deliver(std::size_t frames, float value) {
        std::vector<float> samples(frames * static_cast<std::size_t>(params.channels), value);
        return deliver_samples(samples);
    }
    bool deliver_samples(const std::vector<float>& samples) {
        std::lock_guard lock(mutex_);
        if (!started_ || closed_) return false;
        callback_(samples.data(), samples.size() / static_cast<std::size_t>(std::max(1, params.channels)));
        ++delivered_;
        return true;
    }
    std::size_t delivered() const {
        std::lock_guard lock(mutex_);
        return delivered_;
    }
    // Delivers blocks of frames_per_buffer frames at the stream's pace (real time), alternating
    // +peak and -peak, from a thread of its own until the stream is closed.
    void feed(float peak) {
        feeder_ = std::thread([this, peak] {
            const auto period = std::chrono::duration<double>(static_cast<double>(params.frames_per_buffer) /
                                                              std::max(1, params.sample_rate));
            std::vector<float> samples(static_cast<std::size_t>(params.frames_per_buffer) *
                                       static_cast<std::size_t>(params.channels));
            for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i / params.channels) % 2 ? -peak : peak;
            while (true) {
                deliver_samples(samples);
                std::unique_lock lock(mutex_);
                if (feed_cv_.wait_for(lock, period, [this] { return closed_; })) return;
            }
        });
    }

private:
    AudioInputCallback callback_;
    mutable std::mutex mutex_;
    std::condition_variable feed_cv_;
    bool started_ = false;
    bool closed_ = false;
    std::size_t delivered_ = 0;
    std::thread feeder_;
};

class FakeOutputStream : public AudioOutputStream {
public:
    explicit FakeOutputStream(AudioStreamParams opened_with) : params(std::move(opened_with)) {}
    const AudioStreamParams params;

    void start() override {
        std::lock_guard lock(mutex_);
        started_ = true;
    }
    void write(const float* samples, std::size_t frames) override {
        std::lock_guard lock(mutex_);
        if (closed_) throw std::runtime_error("Stream is stopped");
        written_.insert(written_.end(), samples, samples + frames * static_cast<std::size_t>(params.channels));
        cv_.notify_all();
    }
    void close() override {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    std::vector<float> written() const {
        std::lock_guard lock(mutex_);
        return written_;
    }
    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    // Waits until at least samples have been written (false after timeout).
    bool wait_written(std::size_t samples, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return written_.size() >= samples; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool started_ = false;
    bool closed_ = false;
    std::vector<float> written_;
};

class FakeAudioBackend : public AudioBackend, public std::enable_shared_from_this<FakeAudioBackend> {
public:
    struct Layout {
        std::vector<AudioHostApi> host_apis;
        std::vector<AudioDeviceInfo> devices;  // index is set from the place in the list
        std::optional<int> default_input;
        std::optional<int> default_output;
    };

    explicit FakeAudioBackend(Layout layout = linux_layout(), bool wasapi = false) : wasapi_(wasapi) {
        set_layout(std::move(layout));
    }

    // Replaces the device list (sessions opened afterwards see it).
    void set_layout(Layout layout) {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < layout.devices.size(); ++i) layout.devices[i].index = static_cast<int>(i);
        layout_ = std::move(layout);
    }
    // Changes one device's format (a reopen then opens it so).
    void set_format(const std::string& name, int channels, double rate) {
        std::lock_guard lock(mutex_);
        for (auto& d : layout_.devices)
            if (d.name == name) {
                if (d.max_input_channels > 0) d.max_input_channels = channels;
                else d.max_output_channels = channels;
                d.default_sample_rate = rate;
            }
    }
    void set_default(AudioDirection direction, std::optional<int> index) {
        std::lock_guard lock(mutex_);
        (direction == AudioDirection::input ? layout_.default_input : layout_.default_output) = index;
    }
    // Session opening throws while set (the library cannot initialise).
    void fail_sessions(bool fail) { fail_sessions_.store(fail); }
    // Opening an input stream on a device of this name throws.
    void fail_device(const std::string& name) {
        std::lock_guard lock(mutex_);
        failing_devices_.insert(name);
    }
    // Every input stream started from now on feeds timed blocks of this peak by itself.
    void auto_feed(std::optional<float> peak) {
        std::lock_guard lock(mutex_);
        auto_feed_ = peak;
    }

    bool wasapi_loopback() const override { return wasapi_; }
    std::unique_ptr<AudioSession> open_session() override;

    int sessions_opened() const { return sessions_opened_.load(); }
    int sessions_alive() const { return sessions_alive_.load(); }
    // The input streams opened so far, oldest first.
    std::vector<std::shared_ptr<FakeInputStream>> inputs() const {
        std::lock_guard lock(mutex_);
        return inputs_;
    }
    std::shared_ptr<FakeInputStream> last_input() const {
        std::lock_guard lock(mutex_);
        return inputs_.empty() ? nullptr : inputs_.back();
    }
    std::vector<std::shared_ptr<FakeOutputStream>> outputs() const {
        std::lock_guard lock(mutex_);
        return outputs_;
    }
    // Waits until count input streams have been opened (false after timeout).
    bool wait_inputs(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return inputs_.size() >= count; });
    }

    // Linux: ALSA and JACK devices, a PulseAudio monitor source, a mono and a stereo microphone.
    static Layout linux_layout() {
        Layout l;
        l.host_apis = {{"ALSA", 3, 0}, {"JACK Audio Connection Kit", 5, 5}};
        l.devices = {
            device("HDA Intel PCH: ALC892 Analog (hw:0,0)", 0, 2, 8, 48000),
            device("USB Microphone: Audio (hw:1,0)", 0, 1, 0, 44100),
            device("Monitor of Built-in Audio Analog Stereo", 0, 2, 0, 48000),
            device("Headset Microphone", 0, 2, 0, 48000),
            device("pulse", 0, 32, 32, 44100),
            device("system", 1, 2, 2, 48000),
        };
        l.default_input = 3;
        l.default_output = 0;
        return l;
    }
    // A Windows build: MME names cut to 31 characters and the sound mappers, then WASAPI endpoints
    // with their loopback twins (one of them 7.1) and microphones.
    static Layout windows_layout() {
        Layout l;
        l.host_apis = {{"MME", 0, 1}, {"Windows WASAPI", 6, 4}};
        l.devices = {
            device("Microsoft Sound Mapper - Input", 0, 2, 0, 44100),
            device("Microsoft Sound Mapper - Output", 0, 0, 2, 44100),
            device("Speakers (Realtek High Definiti", 0, 0, 2, 44100),
            device("Microphone (USB Audio Device)", 0, 1, 0, 44100),
            device("Speakers (Realtek High Definition Audio)", 1, 0, 2, 48000),
            device("Home Theater (7.1 Surround Receiver)", 1, 0, 8, 48000),
            device("Microphone (USB Audio Device)", 1, 1, 0, 48000),
            device("Line In (Realtek High Definition Audio)", 1, 2, 0, 44100),
            loopback_twin("Speakers (Realtek High Definition Audio)", 1, 2, 48000),
            loopback_twin("Home Theater (7.1 Surround Receiver)", 1, 8, 48000),
        };
        l.default_input = 6;
        l.default_output = 4;
        return l;
    }
    static AudioDeviceInfo device(std::string name, int host, int inputs, int outputs, double rate) {
        AudioDeviceInfo d;
        d.name = std::move(name);
        d.host_api = host;
        d.max_input_channels = inputs;
        d.max_output_channels = outputs;
        d.default_sample_rate = rate;
        return d;
    }
    static AudioDeviceInfo loopback_twin(const std::string& endpoint, int host, int channels, double rate) {
        auto d = device(endpoint + " [Loopback]", host, channels, 0, rate);
        d.loopback = true;
        return d;
    }

private:
    friend class FakeAudioSession;
    std::shared_ptr<AudioInputStream> open_input(const AudioStreamParams& params, AudioInputCallback callback) {
        std::lock_guard lock(mutex_);
        std::optional<AudioDeviceInfo> chosen;
        if (!params.device) {
            if (layout_.default_input) chosen = layout_.devices.at(static_cast<std::size_t>(*layout_.default_input));
        } else if (const int* index = std::get_if<int>(&*params.device)) {
            if (*index >= 0 && static_cast<std::size_t>(*index) < layout_.devices.size())
                chosen = layout_.devices[static_cast<std::size_t>(*index)];
        } else {
            const auto& name = std::get<std::string>(*params.device);
            for (const auto& d : layout_.devices)
                if (d.max_input_channels > 0 && d.name.find(name) != std::string::npos) {
                    chosen = d;
                    break;
                }
        }
        if (!chosen) throw std::runtime_error("Invalid device");
        if (failing_devices_.count(chosen->name)) throw std::runtime_error("Device unavailable");
        if (params.channels > chosen->max_input_channels) throw std::runtime_error("Invalid number of channels");
        auto stream = std::make_shared<FakeInputStream>(params, *chosen, std::move(callback));
        inputs_.push_back(stream);
        cv_.notify_all();
        return stream;
    }
    std::shared_ptr<FakeOutputStream> open_output(const AudioStreamParams& params) {
        std::lock_guard lock(mutex_);
        auto stream = std::make_shared<FakeOutputStream>(params);
        outputs_.push_back(stream);
        return stream;
    }
    std::optional<float> auto_feed_peak() const {
        std::lock_guard lock(mutex_);
        return auto_feed_;
    }

    const bool wasapi_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    Layout layout_;
    std::set<std::string> failing_devices_;
    std::optional<float> auto_feed_;
    std::vector<std::shared_ptr<FakeInputStream>> inputs_;
    std::vector<std::shared_ptr<FakeOutputStream>> outputs_;
    std::atomic<bool> fail_sessions_{false};
    std::atomic<int> sessions_opened_{0};
    std::atomic<int> sessions_alive_{0};
};

// A session: a copy of the layout at opening, and streams that forward to the backend's records.
class FakeAudioSession : public AudioSession {
public:
    FakeAudioSession(std::shared_ptr<FakeAudioBackend> backend, FakeAudioBackend::Layout layout)
        : backend_(std::move(backend)), layout_(std::move(layout)) {
        ++backend_->sessions_alive_;
    }
    ~FakeAudioSession() override { --backend_->sessions_alive_; }

    std::vector<AudioHostApi> host_apis() const override { return layout_.host_apis; }
    std::vector<AudioDeviceInfo> devices() const override { return layout_.devices; }
    std::optional<int> default_device(AudioDirection direction) const override {
        return direction == AudioDirection::input ? layout_.default_input : layout_.default_output;
    }
    std::unique_ptr<AudioInputStream> open_input(const AudioStreamParams& params,
                                                 AudioInputCallback callback) override {
        auto stream = std::static_pointer_cast<FakeInputStream>(backend_->open_input(params, std::move(callback)));
        return std::make_unique<Handle>(stream, backend_->auto_feed_peak());
    }
    std::unique_ptr<AudioOutputStream> open_output(const AudioStreamParams& params) override {
        return std::make_unique<OutputHandle>(backend_->open_output(params));
    }

private:
    // The caller's handle of a stream the backend also keeps for the test.
    class Handle : public AudioInputStream {
    public:
        Handle(std::shared_ptr<FakeInputStream> stream, std::optional<float> feed)
            : stream_(std::move(stream)), feed_(feed) {}
        ~Handle() override { stream_->close(); }
        void start() override {
            stream_->start();
            if (feed_) stream_->feed(*feed_);
        }
        void close() override { stream_->close(); }

    private:
        std::shared_ptr<FakeInputStream> stream_;
        std::optional<float> feed_;
    };
    class OutputHandle : public AudioOutputStream {
    public:
        explicit OutputHandle(std::shared_ptr<FakeOutputStream> stream) : stream_(std::move(stream)) {}
        ~OutputHandle() override { stream_->close(); }
        void start() override { stream_->start(); }
        void write(const float* samples, std::size_t frames) override { stream_->write(samples, frames); }
        void close() override { stream_->close(); }

    private:
        std::shared_ptr<FakeOutputStream> stream_;
    };

    std::shared_ptr<FakeAudioBackend> backend_;
    FakeAudioBackend::Layout layout_;
};

inline std::unique_ptr<AudioSession> FakeAudioBackend::open_session() {
    if (fail_sessions_.load()) throw std::runtime_error("PortAudio not initialized");
    std::lock_guard lock(mutex_);
    auto session = std::make_unique<FakeAudioSession>(shared_from_this(), layout_);
    ++sessions_opened_;  // counted once the session holds its copy of the layout
    return session;
}

}  // namespace quillane::testing
