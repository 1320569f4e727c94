#pragma once
// Cameras over Video4Linux2, read directly: the device keeps the size and pixel format it is set
// to (a format the program cannot convert is replaced by one it can: YUYV, then Motion-JPEG), its
// frames arrive in memory-mapped buffers, of which a read takes the newest, and are converted to
// BGR. The properties dialog exists on Windows only.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include <opencv2/core/mat.hpp>

#include "capture/webcam_capture.h"

namespace quillane {

// device_path names the node of a camera index; empty: "/dev/video<index>".
std::shared_ptr<CameraOpener> v4l2_camera_opener(std::function<std::filesystem::path(int device)> device_path = {});

// One captured buffer of the given V4L2 pixel format (YUYV, UYVY, NV12, YUV420, RGB24, BGR24,
// GREY, MJPEG, JPEG) as a new BGR picture; bytes_per_line is the row stride of the packed and
// planar formats (0: the tightest). False for another format or a buffer too short for the size.
bool v4l2_frame_to_bgr(std::uint32_t pixel_format, const std::uint8_t* data, std::size_t size, int width, int height,
                       int bytes_per_line, cv::Mat& frame);

// Whether v4l2_frame_to_bgr converts the pixel format.
bool v4l2_format_supported(std::uint32_t pixel_format);

}  // namespace quillane
