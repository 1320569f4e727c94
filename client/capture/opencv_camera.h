#pragma once
// Cameras over OpenCV's VideoCapture with an explicit backend: the cameras of the Windows build
// (Media Foundation, then DirectShow). Elsewhere only the tests take it, to open a recorded video
// in place of a camera.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/webcam_capture.h"

namespace quillane {

// file_for_device, when given, opens a file in place of a device index it names (a recorded video
// standing in for a camera); other indices open the camera.
std::shared_ptr<CameraOpener> opencv_camera_opener(
    std::function<std::optional<std::string>(int device)> file_for_device = {});

}  // namespace quillane
