#pragma once
// Reads the locked target's name, health and shared-loot marker from the game screen, at the
// marker drawn over the target. This build has the frame loop and the marker's template only: the
// reading itself is not built yet.
#include "ocr/screen_detector.h"

namespace quillane {

inline constexpr DetectorConstants TARGET_LOCK_DETECTOR{
    .template_file = "target_lock.png",
    .name = "target-lock",
    .hz = 2.0,
    .poll_interval_s = 0.5,
    .enable_field = &AppConfig::target_lock_enabled,
    .threshold_field = &AppConfig::target_lock_match_threshold,
    .limits = {.min_inside_brightness = 200, .min_contrast = 10},
    .roi_policy = RoiPolicy::Clipped,
    .idle_throttling = true,
    .logger_name = "TargetLock",
};

class TargetLockDetector : public ScreenDetector {
public:
    TargetLockDetector(SharedConfig& config, EventBus& bus, std::shared_ptr<FrameDistributor> frame_distributor,
                       DataClient* data_client, const std::filesystem::path& assets_dir)
        : ScreenDetector(config, bus, std::move(frame_distributor), data_client, assets_dir, TARGET_LOCK_DETECTOR) {}
    ~TargetLockDetector() override { release_frames(); }
    std::string worker_name() const override { return "TargetLockDetector"; }
};

}  // namespace quillane
