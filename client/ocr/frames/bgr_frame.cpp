/*
 * Turns a raw four-channel buffer into a shared, read-only three-channel matrix, optionally cut to
 * a rectangle.
 */
#include "ocr/frames/bgr_frame.h"

#include <opencv2/imgproc.hpp>

namespace quillane {

BgrFrame bgr_from_bgra(const std::uint8_t* data, int width, int height, std::size_t pitch,
                       std::optional<PixelRect> crop) {
    if (!data || width <= 0 || height <= 0 || pitch < static_cast<std::size_t>(width) * 4) return nullptr;
    // A crop that is empty or reaches outside the image is ignored, and the whole image is
    // converted.
    PixelRect part{0, 0, width, height};
    if (crop && crop->width > 0 && crop->height > 0 && crop->x >= 0 && crop->y >= 0 && crop->x + crop->width <= width &&
        crop->y + crop->height <= height)
        part = *crop;
    // A header over the caller's buffer, pitch and all; the conversion is the one copy.
    const cv::Mat source(height, width, CV_8UC4, const_cast<std::uint8_t*>(data), pitch);
    // Starts empty, so cvtColor allocates it at the size of the part, without the source's row
    // padding.
    cv::Mat frame;
    cv::cvtColor(source(cv::Rect(part.x, part.y, part.width, part.height)), frame, cv::COLOR_BGRA2BGR);
    return share_frame(std::move(frame));
}

BgrFrame share_frame(cv::Mat&& mat) {
    if (mat.empty()) return nullptr;
    return std::make_shared<const cv::Mat>(std::move(mat));
}

}  // namespace quillane
