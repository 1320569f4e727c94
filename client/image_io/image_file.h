#pragma once
// Picture files: read by their content (PNG or JPEG, whatever the name says) and written by their
// extension (".png", ".jpg", ".jpeg", any letter case). Nothing raises; an unreadable file gives an
// empty matrix and a failed write gives false and leaves no partial file of its own making
// (the bytes are coded first and written in one go).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "image_io/image_read_mode.h"

namespace quillane {

// PNG or JPEG bytes, told apart by their signature.
cv::Mat decode_image(const std::uint8_t* data, std::size_t size, ImageReadMode mode = ImageReadMode::color);
inline cv::Mat decode_image(const std::vector<std::uint8_t>& bytes, ImageReadMode mode = ImageReadMode::color) {
    return decode_image(bytes.data(), bytes.size(), mode);
}

cv::Mat read_image(const std::filesystem::path& path, ImageReadMode mode = ImageReadMode::color);

// JPEG files are written at jpeg_quality. False for another extension, a picture that does not
// encode, or a file that cannot be written.
bool write_image(const std::filesystem::path& path, const cv::Mat& picture, int jpeg_quality = 95);

// The coded bytes for a file name's extension, as write_image would write them.
bool encode_image_for(const std::filesystem::path& path, const cv::Mat& picture, std::vector<std::uint8_t>& out,
                      int jpeg_quality = 95);

}  // namespace quillane
