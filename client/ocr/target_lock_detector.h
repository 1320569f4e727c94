#pragma once
// Reads the locked target's name, health and shared-loot marker from the game screen. This build has
// no screen reading: it is the interface the detector subsystem fills in.
#include "ocr/screen_detector.h"

namespace quillane {

class TargetLockDetector : public ScreenDetector {
public:
    using ScreenDetector::ScreenDetector;
    std::string worker_name() const override { return "TargetLockDetector"; }
};

}  // namespace quillane
