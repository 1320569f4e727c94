#pragma once
// Reads the player's health and reload bars and the equipped tool from the game screen. This build has
// no screen reading: it is the interface the detector subsystem fills in.
#include "ocr/screen_detector.h"

namespace quillane {

class PlayerStatusDetector : public ScreenDetector {
public:
    using ScreenDetector::ScreenDetector;
    std::string worker_name() const override { return "PlayerStatusDetector"; }
};

}  // namespace quillane
