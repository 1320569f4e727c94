#pragma once
// The video configuration dialog's fixture: the main window the dialog looks for (its desktop
// gives the game window) holding a distributor over a fake capturer and desktop, frames delivered
// by the distributor's loop on another thread, and cameras that answer as the test scripts them.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "capture/frame_effects.h"
#include "capture/webcam_capture.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "ocr/frames/capture_backends.h"
#include "ocr/frames/frame_distributor.h"
#include "platform/game_window.h"
#include "support/fake_backend.h"
#include "support/fake_capturer.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/capture/preview_widget.h"
#include "ui/capture/video_config_dialog.h"
#include "ui/capture/webcam_tab.h"
#include "ui/shell/app_signals.h"
#include "ui/shell/main_window.h"

namespace quillane::testing {

inline constexpr WindowId VIDEO_GAME = 43;

inline BgrFrame video_solid_frame(int width, int height, cv::Scalar bgr) {
    return share_frame(cv::Mat(height, width, CV_8UC3, bgr));
}

// Cameras 0 .. count-1 that deliver a solid picture. While held, every open waits for release:
// a probe that is still running when the dialog opens.
class FakeCameraOpener : public CameraOpener {
public:
    explicit FakeCameraOpener(int count) : count_(count) {}

    std::vector<CameraApi> backends() const override { return {CameraApi::any}; }
    CameraApi probe_backend() const override { return CameraApi::any; }
    std::unique_ptr<Camera> open(int device, CameraApi) override {
        std::unique_lock lock(mutex_);
        ++opens_[device];
        released_.wait(lock, [this] { return !held_; });
        if (device < 0 || device >= count_) return nullptr;
        return std::make_unique<SolidCamera>(*this, device);
    }
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    // Waits until a camera of the device has been read (the opening's stability reads count);
    // false at the deadline.
    bool wait_for_frame(int device) {
        std::unique_lock lock(mutex_);
        return read_.wait_for(lock, std::chrono::seconds(10), [&] { return reads_[device] > 0; });
    }
    int opens(int device) const {
        std::lock_guard lock(mutex_);
        const auto found = opens_.find(device);
        return found == opens_.end() ? 0 : found->second;
    }

private:
    class SolidCamera : public Camera {
    public:
        SolidCamera(FakeCameraOpener& opener, int device) : opener_(opener), device_(device) {}
        bool read(cv::Mat& frame) override {
            if (released_) return false;
            frame = cv::Mat(48, 64, CV_8UC3, cv::Scalar(0, 255, 0));
            {
                std::lock_guard lock(opener_.mutex_);
                ++opener_.reads_[device_];
            }
            opener_.read_.notify_all();
            return true;
        }
        int width() const override { return 64; }
        int height() const override { return 48; }
        bool open_settings_dialog() override { return false; }
        void release() override { released_ = true; }

    private:
        FakeCameraOpener& opener_;  // outlives its cameras: every capture holds it
        const int device_;
        bool released_ = false;
    };

    const int count_;
    mutable std::mutex mutex_;  // guards opens_, reads_ and held_
    std::condition_variable released_;
    std::condition_variable read_;
    std::map<int, int> opens_;
    std::map<int, int> reads_;
    bool held_ = false;
};

inline WebcamTiming quick_webcam_timing() {
    WebcamTiming timing;
    timing.stability_pause = std::chrono::milliseconds(0);
    timing.failure_pause = std::chrono::milliseconds(1);
    return timing;
}

inline std::vector<WebcamDevice> two_cameras() {
    return {{0, 64, 48, "Camera 0 (64×48)"}, {1, 64, 48, "Camera 1 (64×48)"}};
}

inline bool webcam_item_enabled(QComboBox* combo, const QString& text) {
    auto* model = qobject_cast<QStandardItemModel*>(combo->model());
    return model->item(combo->findText(text))->isEnabled();
}

// The main window the dialog looks for (its desktop gives the game window), holding a distributor
// over a fake capturer and desktop; frames come from the distributor's loop run on another thread.
class VideoConfigDialogTest : public ::testing::Test {
protected:
    VideoConfigDialogTest()
        : config(AppConfig{}, dir.file("config.json")), window(window_services(), window_factories()) {
        WebcamCapture::set_active_instance(nullptr);
        WebcamCapture::invalidate_cache();
    }
    ~VideoConfigDialogTest() override {
        opener->release();
        set_monitor_refresh_rate_source({});
        WebcamCapture::set_active_instance(nullptr);
        WebcamCapture::invalidate_cache();
    }

    // The shell's own table: the window opens this dialog through open_window_video_config.
    static PageFactories window_factories() {
        PageFactories factories = placeholder_page_factories(false);
        return factories;
    }

    MainWindowServices window_services() {
        MainWindowServices services{config, dir.file("config.json"), bus, app_signals, nullptr, desktop.get()};
        services.frame_distributor = [this] { return distributor.get(); };
        return services;
    }
    void show_game(int width, int height) {
        desktop->set_window(VIDEO_GAME, {std::string(GAME_TITLE_PREFIX) + " (64-bit)", {0, 0, width, height}});
        desktop->set_foreground(VIDEO_GAME);
    }
    // One turn of the capture loop on a thread of its own, as the distributor delivers frames.
    void deliver(BgrFrame frame) {
        capturer->set_frame(std::move(frame));
        std::thread loop([this] { distributor->run_one_tick(); });
        loop.join();
    }
    std::unique_ptr<VideoConfigDialog> open(FrameDistributor* frames = nullptr) {
        WebcamTabOptions webcam{opener, quick_webcam_timing(), std::chrono::milliseconds(0)};
        return std::make_unique<VideoConfigDialog>(config, dir.file("config.json"), bus, frames, nullptr,
                                                   std::move(webcam));
    }
    bool holds_dialog_subscription() const {
        for (const auto& subscription : distributor->subscriptions())
            if (subscription->name == VIDEO_CONFIG_ID) return true;
        return false;
    }
    // Answers the next warning box with the button of that text and keeps its text; a call that
    // opens none leaves warnings unchanged.
    void answer_warning(const QString& button) {
        QTimer::singleShot(0, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            warnings.push_back(box->windowTitle() + "|" + box->text());
            for (QAbstractButton* choice : box->buttons())
                if (choice->text() == button) choice->click();
        });
    }

    TempDir dir;
    SharedConfig config;
    EventBus bus;
    AppSignals app_signals;
    std::shared_ptr<FakeBackend> desktop = std::make_shared<FakeBackend>();
    std::shared_ptr<FakeCapturer> capturer = std::make_shared<FakeCapturer>();
    std::shared_ptr<FrameDistributor> distributor = std::make_shared<FrameDistributor>(
        std::nullopt, FrameDistributorOptions{.capturer = capturer, .platform = desktop});
    std::shared_ptr<FakeCameraOpener> opener = std::make_shared<FakeCameraOpener>(2);
    MainWindow window;
    std::vector<QString> warnings;
};

}  // namespace quillane::testing
