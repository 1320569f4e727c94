#pragma once
// A captured frame of the game window: height by width by three bytes in blue, green, red order,
// rows top-down and contiguous. Captured once and never changed afterwards: every consumer gets
// the same matrix by shared reference, and one that draws on a frame copies it first.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include <opencv2/core/mat.hpp>

#include "ocr/frames/pixel_rect.h"

namespace quillane {

using BgrFrame = std::shared_ptr<const cv::Mat>;

// Copies the blue, green and red bytes of a 4-byte-a-pixel buffer into a new contiguous frame.
// Each row starts pitch bytes after the previous one; only the first width * 4 bytes of a row are
// pixels. crop, when given and inside the image, limits the copy to that part. Null for an empty
// image or a pitch shorter than a row.
BgrFrame bgr_from_bgra(const std::uint8_t* data, int width, int height, std::size_t pitch,
                       std::optional<PixelRect> crop = std::nullopt);

// Wraps a matrix that nobody else holds as a frame (no copy).
BgrFrame share_frame(cv::Mat&& mat);

}  // namespace quillane
