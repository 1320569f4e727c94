// MediaCaptureComponents' audio buffers and webcam: system audio over a monitor or loopback
// device, game-only audio through Windows' process loopback, the microphone, and the webcam that
// the video dialog may borrow while the manager runs it.
#include <stdexcept>
#include <utility>

#include "capture/audio_backend.h"
#include "capture/audio_buffer.h"
#include "capture/encode_first_pipeline.h"
#include "capture/process_audio_buffer.h"
#include "capture/webcam_capture.h"
#include "platform/platform.h"
#ifdef _WIN32
#include "capture/win32_process_audio.h"
#endif

namespace quillane {
namespace {

// The manager's webcam: the shared instance while it runs.
class SharedWebcam : public CaptureWebcam {
public:
    explicit SharedWebcam(std::shared_ptr<WebcamCapture> camera) : camera_(std::move(camera)) {}
    // Dropping the last reference stops the camera too. After an explicit stop() this makes a
    // second one, so the calls inside stop() must tolerate being repeated.
    ~SharedWebcam() override { stop(); }
    void stop() override {
        // Withdrawn before it is stopped, so the shared instance never refers to a camera this
        // object has already stopped.
        WebcamCapture::clear_active_instance(camera_.get());
        camera_->stop();
    }
    BgrFrame latest_frame() const override { return camera_->latest_frame(); }

private:
    std::shared_ptr<WebcamCapture> camera_;
};

}  // namespace

// Takes effect for devices opened from now on; buffers and cameras opened earlier keep the
// backend, clock or opener they were given.
void MediaCaptureComponents::set_devices(CaptureDevices devices) {
    std::lock_guard lock(devices_mutex_);
    devices_ = std::move(devices);
}

namespace {

// Shared by the loopback and microphone openers, which differ only in the loopback flag. A null
// backend means PortAudio, and an empty device name leaves the default of AudioBufferOptions in
// place.
std::shared_ptr<CaptureAudio> started_buffer(std::shared_ptr<AudioBackend> backend, const std::string& device,
                                             bool loopback, std::function<double()> clock) {
    AudioBufferOptions options;
    if (!device.empty()) options.device = device;
    options.loopback = loopback;
    options.clock = std::move(clock);
    auto buffer = std::make_shared<AudioBuffer>(backend ? std::move(backend) : portaudio_backend(), options);
    // The caller gets either a started buffer or the exception; a start that fails halfway is
    // stopped before the error is passed on.
    try {
        buffer->start();
    } catch (...) {
        buffer->stop();
        throw;
    }
    return buffer;
}

}  // namespace

// The lock is held until the buffer has started, so set_devices waits for an opening in progress.
std::shared_ptr<CaptureAudio> MediaCaptureComponents::open_loopback_audio(const std::string& device) {
    std::lock_guard lock(devices_mutex_);
    return started_buffer(devices_.audio, device, true, devices_.clock);
}

std::shared_ptr<CaptureAudio> MediaCaptureComponents::open_microphone(const std::string& device) {
    std::lock_guard lock(devices_mutex_);
    return started_buffer(devices_.audio, device, false, devices_.clock);
}

bool MediaCaptureComponents::process_audio_supported() {
    std::lock_guard lock(devices_mutex_);
    return devices_.process_audio_supported ? devices_.process_audio_supported() : process_audio_is_supported();
}

// A window without a process gives 0: a backend answer of -1, for example, fails the pid > 0 test.
// The query is copied out so that it runs without devices_mutex_.
std::uint32_t MediaCaptureComponents::process_id_for_window(WindowId window) {
    std::function<std::uint32_t(WindowId)> query;
    {
        std::lock_guard lock(devices_mutex_);
        query = devices_.window_pid;
    }
    if (query) return query(window);
    const std::int64_t pid = backend().get_window_pid(window);
    return pid > 0 ? static_cast<std::uint32_t>(pid) : 0;
}

std::shared_ptr<CaptureAudio> MediaCaptureComponents::open_process_audio(std::uint32_t pid) {
    std::unique_ptr<AudioPacketSource> source;
    std::chrono::milliseconds wait{0};
    std::function<double()> clock;
    {
        // Only the source, the wait and the clock are taken under the lock; wait_ready below may
        // block, and holding the mutex there would stall every other opener.
        std::lock_guard lock(devices_mutex_);
        if (devices_.process_audio) source = devices_.process_audio();
#ifdef _WIN32
        else source = windows_process_loopback_source();
#endif
        wait = devices_.process_ready_wait;
        clock = devices_.clock;
    }
    auto buffer = std::make_shared<ProcessAudioBuffer>(pid, std::move(source), AUDIO_SAMPLE_RATE, AUDIO_CHANNELS,
                                                       std::move(clock));
    buffer->start();
    try {
        // A buffer that does not become ready is stopped here, because the caller receives only
        // the exception and has nothing to stop.
        buffer->wait_ready(wait);
    } catch (...) {
        buffer->stop();
        throw;
    }
    return buffer;
}

std::shared_ptr<CaptureWebcam> MediaCaptureComponents::open_webcam(int device, int fps) {
    std::shared_ptr<CameraOpener> opener;
    {
        std::lock_guard lock(devices_mutex_);
        opener = devices_.cameras;
    }
    auto camera = std::make_shared<WebcamCapture>(device, fps, opener);
    // Started before it is shared: if start() throws, the camera is never published as the active
    // instance and no device discovery begins.
    camera->start();
    WebcamCapture::set_active_instance(camera);
    WebcamCapture::discover_devices_async(opener);
    return std::make_shared<SharedWebcam>(std::move(camera));
}

}  // namespace quillane
