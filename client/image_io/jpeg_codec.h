#pragma once
// JPEG pictures over libjpeg-turbo. Encoding takes an 8-bit grey, BGR or BGRA matrix (alpha is
// dropped) and writes baseline JPEG with 4:2:0 chroma at the quality asked; decoding gives BGR or
// grey and turns the picture upright by its EXIF orientation. Neither raises: a picture that cannot
// be coded gives false or an empty matrix.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "image_io/image_read_mode.h"

namespace quillane {

// quality 0..100 (clamped). False for an empty matrix or one of another kind.
bool encode_jpeg(const cv::Mat& picture, int quality, std::vector<std::uint8_t>& out);

// ImageReadMode::unchanged gives grey for a grey JPEG and BGR otherwise.
cv::Mat decode_jpeg(const std::uint8_t* data, std::size_t size, ImageReadMode mode = ImageReadMode::color);

// Whether the bytes start like a JPEG file.
bool looks_like_jpeg(const std::uint8_t* data, std::size_t size);

}  // namespace quillane
