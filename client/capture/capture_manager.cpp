#include "capture/capture_manager.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "capture/capture_constants.h"
#include "capture/capture_events.h"
#include "capture/capture_paths.h"
#include "capture/capture_picture.h"
#include "chat_parser/chat_records.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/iso_time.h"
#include "core/logging.h"
#include "core/threads.h"
#include "ocr/frame_distributor.h"
#include "platform/game_window.h"
#include "platform/platform.h"

namespace quillane {
namespace {

const Logger& capture_manager_log() { return get_logger("CaptureManager"); }

double monotonic_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The settings a screenshot is written with, taken together.
struct ScreenshotSettings {
    std::filesystem::path directory;
    bool daily_subfolder = true;
    ScreenshotOptions options;
};

ScreenshotSettings screenshot_settings(const SharedConfig& config, std::shared_ptr<const cv::Mat> background) {
    ScreenshotSettings s = config.read([](const AppConfig& c) {
        ScreenshotSettings read;
        read.directory = c.screenshot_directory;
        read.daily_subfolder = c.screenshot_daily_subfolder;
        read.options.blur_regions = blur_regions_from_json(c.capture_blur_regions);
        read.options.target_resolution = resolution_preset(c.clip_resolution);
        read.options.size_pct = static_cast<int>(c.screenshot_size_pct);
        read.options.scaling = c.clip_scaling;
        return read;
    });
    if (background) s.options.background = *background;
    return s;
}

void remove_claim(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

std::optional<CaptureTime> global_time(const GlobalEvent& event) {
    if (event.timestamp.time_since_epoch().count() == 0) return std::nullopt;
    return event.timestamp;
}

}  // namespace

CaptureManager::CaptureManager(SharedConfig& config, EventBus& bus, std::shared_ptr<FrameDistributor> frame_distributor,
                               OAuthClient* oauth, CaptureManagerOptions options)
    : config_(config),
      bus_(bus),
      frame_distributor_(std::move(frame_distributor)),
      oauth_(oauth),
      platform_(options.platform ? options.platform : &backend()),
      frame_buffer_(static_cast<int>(config.get(&AppConfig::clip_buffer_seconds)),
                    static_cast<int>(config.get(&AppConfig::clip_fps))) {
    load_background();
}

CaptureManager::~CaptureManager() { stop(); }

void CaptureManager::stop() {
    running_.store(false);
    std::list<SaveThread> saves;
    {
        std::lock_guard lock(saves_mutex_);
        saves.swap(saves_);
    }
    saves.clear();  // joins each
    frame_buffer_.clear();
}

void CaptureManager::load_background() {
    const std::string path = config_.get(&AppConfig::capture_preview_background);
    std::shared_ptr<const cv::Mat> loaded;
    if (auto picture = load_background_image(path)) loaded = std::make_shared<const cv::Mat>(std::move(*picture));
    std::lock_guard lock(background_mutex_);
    background_ = std::move(loaded);
}

std::shared_ptr<const cv::Mat> CaptureManager::background() const {
    std::lock_guard lock(background_mutex_);
    return background_;
}

BgrFrame CaptureManager::grab_frame() {
    if (!frame_distributor_) return nullptr;
    std::optional<WindowId> window = frame_distributor_->game_hwnd();
    if (!window) {
        window = platform_->find_window_by_title_prefix(GAME_TITLE_PREFIX);
        if (window && !platform_->is_window_visible(*window)) window.reset();
    }
    if (!window) return nullptr;
    const auto geometry = platform_->get_window_geometry(*window);
    return frame_distributor_->capturer().capture_window(*window, geometry);
}

void CaptureManager::take_global_screenshot(const GlobalEvent& event, double detect_mono) {
    if (detect_mono > 0)
        capture_manager_log().info("Screenshot callback fired (total_elapsed={:.3f}s since detection)",
                                   monotonic_seconds() - detect_mono);
    const BgrFrame frame = grab_frame();
    if (!frame) {
        bus_.publish(EVENT_CAPTURE_ERROR, CaptureErrorInfo{NO_SCREENSHOT_FRAME_ERROR});
        return;
    }
    const ScreenshotSettings settings = screenshot_settings(config_, background());
    const auto path = reserve_capture_path(build_screenshot_path(settings.directory, settings.daily_subfolder,
                                                                 event.target_name, event.value, global_time(event)));
    if (!path) return;
    if (!save_screenshot(*frame, *path, settings.options)) {
        remove_claim(*path);
        return;
    }
    CaptureSavedInfo info;
    info.path = path->string();
    info.timestamp = format_local_stamp(WallClock::now());
    info.target = event.target_name;
    info.value = event.value;
    info.global_event = Json(capture_global(event));
    bus_.publish(EVENT_SCREENSHOT_SAVED, std::move(info));
}

void CaptureManager::take_manual_screenshot() {
    BgrFrame frame = grab_frame();
    if (!frame) {
        bus_.publish(EVENT_CAPTURE_ERROR, CaptureErrorInfo{NO_SCREENSHOT_FRAME_ERROR});
        return;
    }
    ScreenshotSettings settings = screenshot_settings(config_, background());
    auto path = reserve_capture_path(build_screenshot_path(settings.directory, settings.daily_subfolder));
    if (!path) return;

    auto done = std::make_shared<std::atomic<bool>>(false);
    auto body = [this, frame = std::move(frame), path = *path, options = std::move(settings.options),
                 done](std::stop_token) {
        if (save_screenshot(*frame, path, options)) {
            CaptureSavedInfo info;
            info.path = path.string();
            info.timestamp = format_local_stamp(WallClock::now());
            bus_.publish(EVENT_SCREENSHOT_SAVED, std::move(info));
            capture_manager_log().info("Manual screenshot saved: {}", path.string());
        } else {
            remove_claim(path);
        }
        done->store(true);
    };
    std::lock_guard lock(saves_mutex_);
    saves_.remove_if([](const SaveThread& save) { return save.done->load(); });
    saves_.push_back({done, start_jthread("screenshot-save", std::move(body))});
}

}  // namespace quillane
