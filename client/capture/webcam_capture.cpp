/*
 * Reads a webcam on a thread of its own and keeps the newest picture for callers to take. start
 * launches run, which lets open_camera pick a working backend, reads at the requested rate and
 * changes backend when reads keep failing; stop interrupts its pauses and joins it. mutex_ guards
 * latest_, backend_ and stop_requested_, while running_ and settings_requested_ are used as
 * atomics. Finding the cameras present is separate: a queued job probes the indices and stores the
 * list in a process-wide registry, which has its own mutex and also holds the shared capture
 * instance.
 */
#include "capture/webcam_capture.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include <opencv2/core/utils/logger.hpp>

#include "core/logging.h"
#include "core/threads.h"
#include "core/work_queue.h"
#include "core/work_queues.h"

#ifdef _WIN32
#include "capture/opencv_camera.h"
#elif defined(__linux__)
#include "capture/v4l2_camera.h"
#endif

namespace quillane {
namespace {

const Logger& webcam_log() { return get_logger("WebcamCapture"); }

// The process-wide cache, discovery state and shared instance; never destroyed, so a discovery
// thread still running at exit finds it.
struct WebcamRegistry {
    // Guards the fields below; finished_cv is waited on with it.
    std::mutex mutex;
    std::condition_variable finished_cv;
    bool finished = false;
    bool in_progress = false;
    // Without a value: no result is stored. An empty list is a result too: the probe ran and found
    // no camera.
    std::optional<std::vector<WebcamDevice>> cache;
    std::shared_ptr<WebcamCapture> active;
};

WebcamRegistry& registry() {
    static auto* r = new WebcamRegistry;
    return *r;
}

std::shared_ptr<CameraOpener> or_default(std::shared_ptr<CameraOpener> opener) {
    return opener ? std::move(opener) : default_camera_opener();
}

// Quiets OpenCV's own log while the probe tries indices that have no camera (its VideoCapture
// reports each one).
class QuietOpenCv {
public:
    // setLogLevel returns the level it replaces, which the destructor puts back. The level applies
    // to the whole process, so OpenCV messages from other threads are silenced meanwhile too.
    QuietOpenCv() : level_(cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT)) {}
    ~QuietOpenCv() { cv::utils::logging::setLogLevel(level_); }
    QuietOpenCv(const QuietOpenCv&) = delete;
    QuietOpenCv& operator=(const QuietOpenCv&) = delete;

private:
    cv::utils::logging::LogLevel level_;
};

}  // namespace

const char* camera_api_name(CameraApi api) {
    switch (api) {
        case CameraApi::msmf: return "MSMF";
        case CameraApi::dshow: return "DSHOW";
        case CameraApi::v4l2: return "V4L2";
        case CameraApi::any: break;
    }
    return "ANY";
}

std::shared_ptr<CameraOpener> default_camera_opener() {
#ifdef _WIN32
    return opencv_camera_opener();
#elif defined(__linux__)
    return v4l2_camera_opener();
#else
    // With this null the WebcamCapture constructor throws, and list_devices returns an empty list.
    return nullptr;
#endif
}

// The rate is held within 1 to 60, so run can divide by it: 0 becomes 1 and 120 becomes 60. No
// device is opened here; that happens on the capture thread, so a missing camera shows up only
// after start.
WebcamCapture::WebcamCapture(int device, int fps, std::shared_ptr<CameraOpener> opener, WebcamTiming timing)
    : device_(device), fps_(std::clamp(fps, 1, 60)), opener_(or_default(std::move(opener))), timing_(timing) {
    if (!opener_) throw std::runtime_error("OpenCV is required for webcam capture");
}

WebcamCapture::~WebcamCapture() { stop(); }

// Works once per object: stop leaves started_ set, so a later start does nothing. running_ must be
// true before the thread exists, or run could find its loop already ended.
void WebcamCapture::start() {
    if (started_) return;
    started_ = true;
    running_.store(true);
    thread_ = start_thread("webcam-capture", [this] { run(); });
}

// running_ falls first, so that a run left without a camera by the stop does not log a warning.
// stop_requested_ changes under mutex_, so wait_stop cannot miss the notification between its test
// and its sleep. Calling this twice, or without start, is harmless, since only a joinable thread
// is joined.
void WebcamCapture::stop() {
    running_.store(false);
    {
        std::lock_guard lock(mutex_);
        stop_requested_ = true;
    }
    stop_cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// Pauses the capture thread for span, or less when a stop comes; true means stop. A stop requested
// earlier returns at once, because the condition is tested before sleeping.
bool WebcamCapture::wait_stop(std::chrono::duration<double> span) {
    std::unique_lock lock(mutex_);
    return stop_cv_.wait_for(lock, span, [this] { return stop_requested_; });
}

// Gives a deep copy, which the caller may change without touching the stored picture.
std::optional<cv::Mat> WebcamCapture::get_latest_frame() const {
    std::lock_guard lock(mutex_);
    if (!latest_) return std::nullopt;
    return latest_->clone();
}

// Copies only the matrix header and shares the pixels, so it costs less than get_latest_frame, but
// the picture must not be written to. Null before the first successful read.
BgrFrame WebcamCapture::latest_frame() const {
    std::lock_guard lock(mutex_);
    if (!latest_) return nullptr;
    // Each read fills a matrix of its own, so the stored one is never written again.
    return std::make_shared<const cv::Mat>(*latest_);
}

// Only leaves a flag for the capture thread, which uses the camera and opens the dialog between
// two reads. Requests made before it gets there merge into one, and true does not mean that a
// dialog appeared.
bool WebcamCapture::request_settings_dialog() {
    if (!running_.load()) return false;
    settings_requested_.store(true);
    return true;
}

std::string WebcamCapture::backend() const {
    std::lock_guard lock(mutex_);
    return backend_;
}

// Tries the opener's backends in its order, passing over those in left_out, and returns the first
// that delivers pictures steadily, with its name in chosen and backend_. Null means that none did
// or that a stop came during the check; the caller tells the two apart by running_.
std::unique_ptr<Camera> WebcamCapture::open_camera(const std::vector<CameraApi>& left_out, CameraApi& chosen) {
    for (const CameraApi api : opener_->backends()) {
        if (std::find(left_out.begin(), left_out.end(), api) != left_out.end()) continue;
        std::unique_ptr<Camera> camera;
        try {
            camera = opener_->open(device_, api);
        } catch (const std::exception& e) {
            webcam_log().debug("Backend {} failed to open device {}: {}", camera_api_name(api), device_, e.what());
        }
        if (!camera) continue;
        bool stable = true;
        // Opening alone proves little, so every one of these reads must give a picture. A single
        // failure or exception rejects the backend.
        for (int i = 0; i < WEBCAM_STABILITY_READS && stable; ++i) {
            cv::Mat frame;
            try {
                stable = camera->read(frame) && !frame.empty();
            } catch (const std::exception&) {
                stable = false;
            }
            // The pause falls between reads, not after the last one. A stop during it gives up the
            // search instead of trying the next backend.
            if (stable && i + 1 < WEBCAM_STABILITY_READS && wait_stop(timing_.stability_pause)) {
                camera->release();
                return nullptr;
            }
        }
        if (!stable) {
            webcam_log().debug("Backend {} opened device {} but failed stability check, trying next",
                               camera_api_name(api), device_);
            camera->release();
            continue;
        }
        webcam_log().info("Webcam opened (device={}, backend={}, fps={})", device_, camera_api_name(api), fps_);
        chosen = api;
        std::lock_guard lock(mutex_);
        backend_ = camera_api_name(api);
        return camera;
    }
    return nullptr;
}

// Body of the capture thread, and the only place that reads the camera. Exceptions from reads and
// from the dialog are caught here, so a failing driver counts as a failed read and does not end
// the thread.
void WebcamCapture::run() {
    std::vector<CameraApi> left_out;
    CameraApi api = CameraApi::any;
    auto camera = open_camera(left_out, api);
    if (!camera) {
        if (running_.load()) webcam_log().warning("Cannot open webcam device {} with any backend", device_);
        // From here on request_settings_dialog returns false.
        running_.store(false);
        return;
    }
    const std::chrono::duration<double> interval(1.0 / fps_);
    int failures = 0;
    while (running_.load()) {
        // exchange clears the flag as it is read, so one request opens one dialog. No picture is
        // read until the call returns.
        if (settings_requested_.exchange(false)) {
            try {
                camera->open_settings_dialog();
            } catch (const std::exception& e) {
                webcam_log().warning("Failed to open settings from capture thread: {}", e.what());
            }
        }
        const auto began = std::chrono::steady_clock::now();
        // A new matrix for every read: latest_frame hands out the pixels of the previous one,
        // which must stay unchanged.
        cv::Mat frame;
        bool ok = false;
        try {
            ok = camera->read(frame) && !frame.empty();
        } catch (const std::exception&) {
            ok = false;
        }
        if (ok) {
            failures = 0;
            {
                std::lock_guard lock(mutex_);
                latest_ = std::move(frame);
            }
            // Only the rest of the interval is waited: at 30 fps it is about 33.3 ms, so a read of
            // 10 ms leaves 23.3. A read slower than the interval is followed by the next at once.
            const auto spent = std::chrono::steady_clock::now() - began;
            if (spent < interval && wait_stop(interval - spent)) break;
            continue;
        }
        // Counts failures in a row, as any good read sets it back to 0. Until the limit, the same
        // camera is tried again after a short pause, and latest_ keeps the last good picture.
        if (++failures < WEBCAM_MAX_READ_FAILURES) {
            if (wait_stop(timing_.failure_pause)) break;
            continue;
        }
        webcam_log().warning("Webcam backend {}: {} consecutive read failures, attempting backend switch",
                             camera_api_name(api), failures);
        // Released before the search, so the device is free for another backend to open.
        camera->release();
        {
            std::lock_guard lock(mutex_);
            backend_.clear();
        }
        // The list only grows, so a backend that failed while running is not tried again by this
        // thread, and the switching ends once all have been used up.
        left_out.push_back(api);
        camera = open_camera(left_out, api);
        if (!camera) {
            if (running_.load()) webcam_log().warning("No working backend found, stopping webcam");
            running_.store(false);
            break;
        }
        failures = 0;
    }
    if (camera) camera->release();
    webcam_log().info("Webcam capture stopped (device={})", device_);
}

void WebcamCapture::discover_devices_async(std::shared_ptr<CameraOpener> opener) {
    auto& r = registry();
    {
        std::lock_guard lock(r.mutex);
        // Does nothing when a result is stored, even an empty one, or while a probe runs.
        // invalidate_cache makes a new probe possible.
        if (r.cache || r.in_progress) return;
        r.in_progress = true;
        r.finished = false;
    }
    const bool queued = work_queue(WorkKind::Long)
                            ->post("wcam-discover", [opener = or_default(std::move(opener))](std::stop_token) mutable {
                                std::vector<WebcamDevice> found;
                                try {
                                    found = list_devices(3, std::move(opener));
                                } catch (const std::exception&) {
                                    // A probe that throws is stored as no cameras, so waiters are
                                    // still released.
                                    found.clear();
                                }
                                auto& reg = registry();
                                {
                                    std::lock_guard lock(reg.mutex);
                                    // Copied, not moved, because the log line below still needs
                                    // the count after the lock is gone.
                                    reg.cache = found;
                                    reg.in_progress = false;
                                    reg.finished = true;
                                }
                                reg.finished_cv.notify_all();
                                webcam_log().info("Webcam device discovery complete: {} device(s)", found.size());
                            });
    if (queued) return;
    // Refused (at shutdown): nothing is found, and nothing waits for it.
    {
        // The cache stays without a value here, so get_cached_devices reports no result, not an
        // empty list.
        std::lock_guard lock(r.mutex);
        r.in_progress = false;
        r.finished = true;
    }
    r.finished_cv.notify_all();
}

// Waits only while a probe is running and the timeout is above zero; otherwise it returns at once
// with what is there. No value means that nothing was stored in time.
std::optional<std::vector<WebcamDevice>> WebcamCapture::get_cached_devices(std::chrono::milliseconds timeout) {
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    if (!r.cache && timeout.count() > 0 && r.in_progress)
        r.finished_cv.wait_for(lock, timeout, [&] { return r.finished || !r.in_progress; });
    return r.cache;
}

void WebcamCapture::set_cached_devices(std::optional<std::vector<WebcamDevice>> devices) {
    auto& r = registry();
    {
        std::lock_guard lock(r.mutex);
        r.cache = std::move(devices);
        r.in_progress = false;
        r.finished = true;
    }
    r.finished_cv.notify_all();
}

void WebcamCapture::invalidate_cache() {
    auto& r = registry();
    {
        std::lock_guard lock(r.mutex);
        r.cache.reset();
        r.in_progress = false;
        r.finished = false;
    }
    r.finished_cv.notify_all();  // a waiter returns the empty cache
}

// Opens each index below max_test just long enough to read its size. An index that throws counts
// as having no camera.
std::vector<WebcamDevice> WebcamCapture::list_devices(int max_test, std::shared_ptr<CameraOpener> opener) {
    opener = or_default(std::move(opener));
    std::vector<WebcamDevice> devices;
    if (!opener) return devices;
    QuietOpenCv quiet;
    int misses = 0;
    for (int index = 0; index < max_test; ++index) {
        std::unique_ptr<Camera> camera;
        try {
            camera = opener->open(index, opener->probe_backend());
        } catch (const std::exception&) {
            camera.reset();
        }
        if (!camera) {
            // Two misses in a row end the search, while a single one does not: with max_test 3 and
            // a camera only at 1, index 0 misses, 1 sets the count back and 2 is still tried.
            if (++misses >= 2) break;  // cameras are numbered without gaps
            continue;
        }
        misses = 0;
        WebcamDevice device;
        device.index = index;
        device.width = camera->width();
        device.height = camera->height();
        device.label = "Camera " + std::to_string(index) + " (" + std::to_string(device.width) + "\u00D7" +
                       std::to_string(device.height) + ")";
        devices.push_back(std::move(device));
        camera->release();
    }
    return devices;
}

// Opens the device for itself, unlike request_settings_dialog, which uses the camera of a running
// capture. On Windows the second backend is tried when the first gives no camera or throws.
void WebcamCapture::open_settings_dialog(int device, std::shared_ptr<CameraOpener> opener) {
    opener = or_default(std::move(opener));
    if (!opener) return;
#ifdef _WIN32
    for (const CameraApi api : {CameraApi::msmf, CameraApi::dshow}) {
        try {
            auto camera = opener->open(device, api);
            if (!camera) continue;
            camera->open_settings_dialog();
            camera->release();
            return;
        } catch (const std::exception&) {
        }
    }
    webcam_log().warning("Cannot open webcam device {} for settings dialog", device);
#else
    (void)device;
    webcam_log().warning("Native webcam settings dialog is only available on Windows");
#endif
}

std::shared_ptr<WebcamCapture> WebcamCapture::active_instance() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.active;
}

void WebcamCapture::set_active_instance(std::shared_ptr<WebcamCapture> instance) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.active = std::move(instance);
}

void WebcamCapture::clear_active_instance(const WebcamCapture* instance) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Compared first, so an instance that has since been replaced cannot remove its successor.
    if (r.active.get() == instance) r.active.reset();
}

}  // namespace quillane
