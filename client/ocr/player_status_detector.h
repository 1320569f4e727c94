#pragma once
// Reads the player's health and reload bars and the equipped tool from the game screen, at the
// player's heart icon. This build has the frame loop and the icon's template only: the reading
// itself is not built yet.
#include "ocr/screen_detector.h"

namespace quillane {

inline constexpr DetectorConstants PLAYER_STATUS_DETECTOR{
    .template_file = "player_heart.png",
    .name = "player-status",
    .hz = 4.0,
    .poll_interval_s = 0.25,
    .enable_field = &AppConfig::player_status_enabled,
    .threshold_field = &AppConfig::player_status_match_threshold,
    .limits = {.min_inside_brightness = 180, .min_contrast = 30},
    .roi_policy = RoiPolicy::Strict,
    .idle_throttling = true,
    .logger_name = "PlayerStatus",
};

class PlayerStatusDetector : public ScreenDetector {
public:
    PlayerStatusDetector(SharedConfig& config, EventBus& bus, std::shared_ptr<FrameDistributor> frame_distributor,
                         DataClient* data_client, const std::filesystem::path& assets_dir)
        : ScreenDetector(config, bus, std::move(frame_distributor), data_client, assets_dir, PLAYER_STATUS_DETECTOR) {}
    ~PlayerStatusDetector() override { release_frames(); }
    std::string worker_name() const override { return "PlayerStatusDetector"; }
};

}  // namespace quillane
