// The webcam capture over scripted cameras (a backend that fails the stability check, ten failed
// reads that switch backend, the settings request, the probe's stop after two gaps) and over a
// short video file opened as a device through OpenCV's own VideoCapture; the process-wide device
// cache with its discovery and the shared instance.
#include "capture/webcam_capture.h"

#include "capture/opencv_camera.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include <opencv2/videoio.hpp>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

// Waits for a condition another thread brings about; the deadline only ends a broken test.
template <class Pred>
bool eventually(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

struct CameraScript {
    bool opens = true;
    int fail_from = -1;  // the first read (counted from 0) that fails, and every one after; -1: none
    int width = 640;
    int height = 480;
};

class ScriptedCamera : public Camera {
public:
    ScriptedCamera(CameraScript script, std::atomic<int>& dialogs) : script_(script), dialogs_(dialogs) {}
    bool read(cv::Mat& frame) override {
        const int n = reads_++;
        if (script_.fail_from >= 0 && n >= script_.fail_from) return false;
        frame = cv::Mat(4, 4, CV_8UC3, cv::Scalar(n % 256, 0, 0));
        return true;
    }
    int width() const override { return script_.width; }
    int height() const override { return script_.height; }
    bool open_settings_dialog() override {
        ++dialogs_;
        return true;
    }
    void release() override {}

private:
    CameraScript script_;
    std::atomic<int>& dialogs_;
    int reads_ = 0;
};

// Cameras by (device, backend); a missing entry does not open. open may be held on a gate.
class ScriptedOpener : public CameraOpener {
public:
    std::vector<CameraApi> order{CameraApi::msmf, CameraApi::dshow};
    std::map<std::pair<int, CameraApi>, CameraScript> cameras;
    std::atomic<int> dialogs{0};

    std::vector<CameraApi> backends() const override { return order; }
    CameraApi probe_backend() const override { return order.front(); }
    std::unique_ptr<Camera> open(int device, CameraApi api) override {
        {
            std::unique_lock lock(mutex_);
            tried_.push_back(device);
            gate_cv_.wait(lock, [this] { return !held_; });
        }
        const auto it = cameras.find({device, api});
        if (it == cameras.end() || !it->second.opens) return nullptr;
        return std::make_unique<ScriptedCamera>(it->second, dialogs);
    }
    void hold(bool held) {
        {
            std::lock_guard lock(mutex_);
            held_ = held;
        }
        gate_cv_.notify_all();
    }
    std::vector<int> tried() const {
        std::lock_guard lock(mutex_);
        return tried_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable gate_cv_;
    bool held_ = false;
    std::vector<int> tried_;
};

const WebcamTiming fast{1ms, 1ms};

TEST(WebcamCapture, ClampsTheFrameRate) {
    auto opener = std::make_shared<ScriptedOpener>();
    EXPECT_EQ(WebcamCapture(0, 0, opener).fps(), 1);
    EXPECT_EQ(WebcamCapture(0, 120, opener).fps(), 60);
    EXPECT_EQ(WebcamCapture(0, 25, opener).fps(), 25);
}

TEST(WebcamCapture, ACameraThatFailsTheStabilityCheckOpensWithTheNextBackend) {
    testing::LogCapture logs;
    auto opener = std::make_shared<ScriptedOpener>();
    opener->cameras[{0, CameraApi::msmf}] = {true, 3};
    opener->cameras[{0, CameraApi::dshow}] = {};
    WebcamCapture camera(0, 60, opener, fast);
    EXPECT_FALSE(camera.get_latest_frame());
    camera.start();
    ASSERT_TRUE(eventually([&] { return camera.get_latest_frame().has_value(); }));
    EXPECT_EQ(camera.backend(), "DSHOW");
    EXPECT_TRUE(logs.contains("Backend MSMF opened device 0 but failed stability check, trying next"));
    // A copy: drawing on it leaves the stored frame alone.
    auto copy = *camera.get_latest_frame();
    copy.setTo(cv::Scalar(255, 255, 255));
    EXPECT_NE(camera.latest_frame()->at<cv::Vec3b>(0, 0), cv::Vec3b(255, 255, 255));
    camera.stop();
    EXPECT_FALSE(camera.running());
    EXPECT_TRUE(camera.get_latest_frame());  // the last frame stays
}

TEST(WebcamCapture, TenFailedReadsSwitchBackendAndNoneLeftStopsTheCamera) {
    testing::LogCapture logs;
    auto opener = std::make_shared<ScriptedOpener>();
    opener->cameras[{0, CameraApi::msmf}] = {true, 8};    // passes the 5 stability reads, then fails
    opener->cameras[{0, CameraApi::dshow}] = {true, 12};  // the same a little later
    WebcamCapture camera(0, 60, opener, fast);
    camera.start();
    ASSERT_TRUE(eventually([&] { return !camera.running(); }));
    EXPECT_TRUE(logs.contains("Webcam backend MSMF: 10 consecutive read failures, attempting backend switch"));
    EXPECT_TRUE(logs.contains("Webcam opened (device=0, backend=DSHOW, fps=60)"));
    EXPECT_TRUE(logs.contains("Webcam backend DSHOW: 10 consecutive read failures, attempting backend switch"));
    EXPECT_TRUE(logs.contains("No working backend found, stopping webcam"));
    EXPECT_TRUE(camera.get_latest_frame());
    EXPECT_FALSE(camera.request_settings_dialog());

    auto none = std::make_shared<ScriptedOpener>();
    WebcamCapture missing(3, 30, none, fast);
    missing.start();
    ASSERT_TRUE(eventually([&] { return !missing.running(); }));
    EXPECT_TRUE(logs.contains("Cannot open webcam device 3 with any backend"));
}

TEST(WebcamCapture, TheSettingsDialogOpensOnTheCaptureThreadsCamera) {
    auto opener = std::make_shared<ScriptedOpener>();
    opener->cameras[{1, CameraApi::msmf}] = {};
    WebcamCapture camera(1, 60, opener, fast);
    EXPECT_FALSE(camera.request_settings_dialog());  // not running
    camera.start();
    ASSERT_TRUE(camera.request_settings_dialog());
    ASSERT_TRUE(eventually([&] { return opener->dialogs.load() == 1; }));
    camera.stop();
    EXPECT_EQ(opener->tried(), std::vector<int>{1});  // the device was opened once
}

TEST(WebcamCapture, TheProbeStopsAfterTwoGaps) {
    auto two = std::make_shared<ScriptedOpener>();
    two->cameras[{0, CameraApi::msmf}] = {true, -1, 1280, 720};
    two->cameras[{1, CameraApi::msmf}] = {true, -1, 640, 480};
    const auto found = WebcamCapture::list_devices(3, two);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].label, "Camera 0 (1280\u00D7720)");
    EXPECT_EQ(found[1], (WebcamDevice{1, 640, 480, "Camera 1 (640\u00D7480)"}));
    EXPECT_EQ(two->tried(), (std::vector<int>{0, 1, 2}));

    auto none = std::make_shared<ScriptedOpener>();
    EXPECT_TRUE(WebcamCapture::list_devices(3, none).empty());
    EXPECT_EQ(none->tried(), (std::vector<int>{0, 1}));

    auto gap = std::make_shared<ScriptedOpener>();
    gap->cameras[{0, CameraApi::msmf}] = {};
    gap->cameras[{2, CameraApi::msmf}] = {};
    EXPECT_EQ(WebcamCapture::list_devices(10, gap).size(), 2u);
    EXPECT_EQ(gap->tried(), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(WebcamCapture, CachedDevicesWaitForARunningDiscovery) {
    WebcamCapture::invalidate_cache();
    auto opener = std::make_shared<ScriptedOpener>();
    opener->cameras[{0, CameraApi::msmf}] = {true, -1, 320, 240};
    opener->hold(true);
    WebcamCapture::discover_devices_async(opener);
    EXPECT_FALSE(WebcamCapture::get_cached_devices());  // no wait by default
    std::thread release([&] {
        eventually([&] { return !opener->tried().empty(); });
        opener->hold(false);
    });
    const auto cached = WebcamCapture::get_cached_devices(1h);  // returns when discovery ends
    release.join();
    ASSERT_TRUE(cached);
    ASSERT_EQ(cached->size(), 1u);
    EXPECT_EQ(cached->front().label, "Camera 0 (320\u00D7240)");
    WebcamCapture::discover_devices_async(opener);  // a filled cache: no new discovery
    EXPECT_EQ(opener->tried().size(), 3u);

    WebcamCapture::invalidate_cache();
    EXPECT_FALSE(WebcamCapture::get_cached_devices(1h));  // nothing runs: at once
    WebcamCapture::set_cached_devices(std::vector<WebcamDevice>{});
    EXPECT_EQ(WebcamCapture::get_cached_devices(), std::vector<WebcamDevice>{});
    WebcamCapture::invalidate_cache();
}

TEST(WebcamCapture, TheSharedInstanceIsClearedOnlyByItsOwner) {
    auto opener = std::make_shared<ScriptedOpener>();
    auto running = std::make_shared<WebcamCapture>(0, 30, opener, fast);
    WebcamCapture other(1, 30, opener, fast);
    WebcamCapture::set_active_instance(running);
    WebcamCapture::clear_active_instance(&other);
    EXPECT_EQ(WebcamCapture::active_instance(), running);
    WebcamCapture::clear_active_instance(running.get());
    EXPECT_FALSE(WebcamCapture::active_instance());
}

// A short video stands in for a camera on OpenCV's own path: it is probed, opened with the
// automatic backend, read, and when it ends the reads fail until no backend is left.
TEST(WebcamCapture, AVideoFileOpensAsADeviceThroughOpenCv) {
    testing::TempDir dir;
    const auto path = (dir.path() / "camera.avi").string();
    {
        cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30, cv::Size(64, 48));
        ASSERT_TRUE(writer.isOpened());
        for (int i = 0; i < 12; ++i) writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar(0, 200, 0)));
    }
    auto opener = opencv_camera_opener([&](int device) -> std::optional<std::string> {
        if (device == 0) return path;
        return std::nullopt;
    });
    ASSERT_EQ(opener->backends(), std::vector<CameraApi>{CameraApi::any});
    const auto found = WebcamCapture::list_devices(1, opener);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].label, "Camera 0 (64\u00D748)");

    testing::LogCapture logs;
    WebcamCapture camera(0, 60, opener, fast);
    camera.start();
    ASSERT_TRUE(eventually([&] { return !camera.running(); }));
    EXPECT_TRUE(logs.contains("Webcam opened (device=0, backend=ANY, fps=60)"));
    EXPECT_TRUE(logs.contains("No working backend found, stopping webcam"));
    const auto frame = camera.get_latest_frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), cv::Size(64, 48));
    EXPECT_GT(frame->at<cv::Vec3b>(10, 10)[1], 150);
}

}  // namespace
}  // namespace quillane
