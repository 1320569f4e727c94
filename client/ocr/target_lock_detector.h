#pragma once
// Reads the locked target's name, health and shared-loot marker from the game screen. This build has
// no screen reading: it is the interface the detector subsystem fills in.
#include "ocr/screen_detector.h"

namespace quillane {

class TargetLockDetector : public ScreenDetector {
public:
    TargetLockDetector(SharedConfig& config, EventBus& bus, std::shared_ptr<FrameDistributor> frame_distributor,
                       DataClient* data_client)
        : ScreenDetector(config, bus, std::move(frame_distributor), data_client, "target-lock", 2.0) {}
    std::string worker_name() const override { return "TargetLockDetector"; }
};

}  // namespace quillane
