#pragma once
// PNG pictures over libpng. Encoding takes an 8- or 16-bit grey, BGR or BGRA matrix and favours
// speed (zlib level 1, the "sub" filter, run-length strategy): a 1080p screenshot is written in a
// few tens of milliseconds. Decoding gives what the read mode asks (palettes expanded, transparency
// kept only for ImageReadMode::unchanged). Neither raises.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "image_io/image_read_mode.h"

namespace quillane {

bool encode_png(const cv::Mat& picture, std::vector<std::uint8_t>& out);

cv::Mat decode_png(const std::uint8_t* data, std::size_t size, ImageReadMode mode = ImageReadMode::color);

bool looks_like_png(const std::uint8_t* data, std::size_t size);

}  // namespace quillane
