#pragma once
// One webcam read on the thread "webcam-capture", keeping only its latest frame for the capture
// pipelines to draw over the game picture. Opening a camera is slow, so the process also keeps a
// cache of the cameras found (filled by the thread "wcam-discover") and one shared active
// instance: the capture manager registers the webcam it runs and the video dialog's webcam tab
// borrows it for its preview instead of opening the device twice. Every camera is opened through
// a CameraOpener: Video4Linux2 directly on Linux (v4l2_camera.h), OpenCV's VideoCapture with an
// explicit backend on Windows (opencv_camera.h). Logs under "WebcamCapture".
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "capture/capture_components.h"

namespace quillane {

// The camera interfaces an opener tries, in order: the automatic choice, Media Foundation,
// DirectShow, Video4Linux2.
enum class CameraApi { any, msmf, dshow, v4l2 };
// "ANY", "MSMF", "DSHOW", "V4L2".
const char* camera_api_name(CameraApi api);

// One open camera, used by one thread at a time.
class Camera {
public:
    virtual ~Camera() = default;
    // The next frame (BGR); false when none could be read.
    virtual bool read(cv::Mat& frame) = 0;
    // The frame size the camera reports.
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Shows the driver's own properties dialog (modal; Windows only); false when there is none.
    virtual bool open_settings_dialog() = 0;
    // Errors are ignored; a released camera reads nothing.
    virtual void release() = 0;
};

class CameraOpener {
public:
    virtual ~CameraOpener() = default;
    // The backends an instance tries, in order (Media Foundation then DirectShow on Windows,
    // Video4Linux2 on Linux).
    virtual std::vector<CameraApi> backends() const = 0;
    // The backend of the probe (list_devices).
    virtual CameraApi probe_backend() const = 0;
    // The device opened with a backend, or null when it does not open; may throw.
    virtual std::unique_ptr<Camera> open(int device, CameraApi api) = 0;
};

// The platform's cameras: Video4Linux2 on Linux, OpenCV's VideoCapture on Windows; null where
// there is no camera interface.
std::shared_ptr<CameraOpener> default_camera_opener();

// A camera found by the probe.
struct WebcamDevice {
    int index = 0;
    int width = 0;
    int height = 0;
    std::string label;  // "Camera 0 (1280×720)"
    bool operator==(const WebcamDevice&) const = default;
};

struct WebcamTiming {
    std::chrono::milliseconds stability_pause{20};  // between the 5 stability reads
    std::chrono::milliseconds failure_pause{500};   // after a single failed read
};

inline constexpr int WEBCAM_STABILITY_READS = 5;
inline constexpr int WEBCAM_MAX_READ_FAILURES = 10;

class WebcamCapture : public CaptureWebcam {
public:
    // fps is clamped to 1 … 60; opener null: default_camera_opener(). Throws std::runtime_error
    // "OpenCV is required for webcam capture" where the platform has no camera interface.
    explicit WebcamCapture(int device = 0, int fps = 30, std::shared_ptr<CameraOpener> opener = nullptr,
                           WebcamTiming timing = {});
    ~WebcamCapture() override;
    WebcamCapture(const WebcamCapture&) = delete;
    WebcamCapture& operator=(const WebcamCapture&) = delete;

    // Starts the thread that opens the camera and reads it; nothing while running. A stopped
    // instance is not started again.
    void start();
    // Ends the thread (a pause ends at once; a read in progress is waited for); the camera is
    // released and the last frame kept.
    void stop() override;
    // A copy of the latest frame (the caller may draw on it), none before the first frame.
    std::optional<cv::Mat> get_latest_frame() const;
    BgrFrame latest_frame() const override;
    // False when not running; otherwise the capture thread opens the driver's dialog on the camera
    // it holds at its next pass.
    bool request_settings_dialog();

    int device() const { return device_; }
    int fps() const { return fps_; }
    bool running() const { return running_.load(); }
    // The backend of the open camera ("ANY", "MSMF", "DSHOW", "V4L2"), empty while none is open.
    std::string backend() const;

    // Process-wide: the device cache, its discovery and the shared instance.
    // Starts a discovery on "wcam-discover" unless the cache is filled or one runs.
    static void discover_devices_async(std::shared_ptr<CameraOpener> opener = nullptr);
    // The cache; while it is empty and a discovery runs, waits up to timeout for it to finish.
    static std::optional<std::vector<WebcamDevice>> get_cached_devices(
        std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
    // Stores a list (or none), ends the in-progress state and wakes the waiters.
    static void set_cached_devices(std::optional<std::vector<WebcamDevice>> devices);
    // Empties the cache and ends the in-progress state.
    static void invalidate_cache();
    // A blocking probe of indices 0 … max_test − 1 that stops after 2 misses in a row.
    static std::vector<WebcamDevice> list_devices(int max_test = 3, std::shared_ptr<CameraOpener> opener = nullptr);
    // Opens the device on its own and shows the driver's properties dialog (Windows only).
    static void open_settings_dialog(int device, std::shared_ptr<CameraOpener> opener = nullptr);
    // The instance the capture manager runs, or null.
    static std::shared_ptr<WebcamCapture> active_instance();
    static void set_active_instance(std::shared_ptr<WebcamCapture> instance);
    // Clears the shared instance when it is this one.
    static void clear_active_instance(const WebcamCapture* instance);

private:
    void run();
    std::unique_ptr<Camera> open_camera(const std::vector<CameraApi>& left_out, CameraApi& chosen);
    bool wait_stop(std::chrono::duration<double> span);  // true when stop was asked

    const int device_;
    const int fps_;
    const std::shared_ptr<CameraOpener> opener_;
    const WebcamTiming timing_;

    mutable std::mutex mutex_;  // the frame, the backend name and the stop signal
    std::condition_variable stop_cv_;
    bool stop_requested_ = false;
    std::optional<cv::Mat> latest_;
    std::string backend_;
    std::atomic<bool> running_{false};
    std::atomic<bool> settings_requested_{false};
    bool started_ = false;
    std::thread thread_;  // last: joined by stop
};

}  // namespace quillane
