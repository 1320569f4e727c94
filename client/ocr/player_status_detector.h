#pragma once
// Reads the player's health and reload bars and the equipped tool from the game screen. This build has
// no screen reading: it is the interface the detector subsystem fills in.
#include "ocr/screen_detector.h"

namespace quillane {

class PlayerStatusDetector : public ScreenDetector {
public:
    PlayerStatusDetector(SharedConfig& config, EventBus& bus, std::shared_ptr<FrameDistributor> frame_distributor,
                         DataClient* data_client)
        : ScreenDetector(config, bus, std::move(frame_distributor), data_client, "player-status", 4.0) {}
    std::string worker_name() const override { return "PlayerStatusDetector"; }
};

}  // namespace quillane
