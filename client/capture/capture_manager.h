#pragma once
// The one coordinator of media capture: screenshots of the game window through the frame
// distributor's capturer, and the JPEG clip buffer it keeps for its life. Clips, recordings,
// audio, webcam and OBS Studio join it with their components; start and stop keep its running state.
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <opencv2/core/mat.hpp>

#include "capture/frame_buffer.h"
#include "core/worker.h"
#include "ocr/bgr_frame.h"

namespace quillane {

class EventBus;
class FrameDistributor;
class OAuthClient;
class PlatformBackend;
class SharedConfig;
struct GlobalEvent;

struct CaptureManagerOptions {
    // The desktop asked for the game window when the distributor tracks none; null: backend().
    PlatformBackend* platform = nullptr;
};

class CaptureManager : public Worker {
public:
    // frame_distributor may be null (a desktop without a screen grabber): no frame is ever grabbed.
    CaptureManager(SharedConfig& config, EventBus& bus, std::shared_ptr<FrameDistributor> frame_distributor,
                   OAuthClient* oauth, CaptureManagerOptions options = {});
    ~CaptureManager() override;

    std::string worker_name() const override { return "CaptureManager"; }
    void start() override { running_.store(true); }
    // Waits for screenshots being written. Safe twice and from two threads at once.
    void stop() override;
    bool running() const { return running_.load(); }

    // A fresh picture of the game window (the distributor's latest frame may be a quarter of a
    // second old), or null without a game window.
    BgrFrame grab_frame();
    // The automatic screenshot of an own global, on the calling (timer) thread; detect_mono is when
    // the global was recognised (monotonic seconds, 0 unknown).
    void take_global_screenshot(const GlobalEvent& event, double detect_mono);
    // The "screenshot" action: grabs on the calling thread, writes on a "screenshot-save" thread.
    void take_manual_screenshot();

    FrameBuffer& frame_buffer() { return frame_buffer_; }
    // The background picture of compositions, loaded from capture_preview_background.
    void load_background();

private:
    std::shared_ptr<const cv::Mat> background() const;

    SharedConfig& config_;
    EventBus& bus_;
    std::shared_ptr<FrameDistributor> frame_distributor_;
    OAuthClient* oauth_;
    PlatformBackend* platform_;
    std::atomic<bool> running_{false};
    FrameBuffer frame_buffer_;

    mutable std::mutex background_mutex_;  // guards background_, replaced as a whole
    std::shared_ptr<const cv::Mat> background_;

    struct SaveThread {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    std::mutex saves_mutex_;  // guards saves_; last members: joined before the rest goes
    std::list<SaveThread> saves_;
};

}  // namespace quillane
