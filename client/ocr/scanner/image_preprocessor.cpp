/*
 * Slices table crops into row and column strips and turns colour crops into binary images. Slicing
 * only makes views on the caller's pixels. Each binarising method converts to gray first,
 * optionally resizes, and then applies one of two thresholds.
 */
#include "ocr/scanner/image_preprocessor.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "ocr/common/masked_template.h"

namespace quillane {
namespace {

constexpr double LIGHT_TEXT_THRESHOLD = 120;

cv::Mat scaled(const cv::Mat& gray, double factor) {
    // At factor 1 the input matrix itself comes back, sharing its pixels, so the result has to be
    // treated as read-only.
    if (factor == 1.0) return gray;
    cv::Mat out;
    cv::resize(gray, out, cv::Size(static_cast<int>(gray.cols * factor), static_cast<int>(gray.rows * factor)), 0, 0,
               cv::INTER_CUBIC);
    return out;
}

cv::Mat light_threshold(const cv::Mat& gray) {
    cv::Mat out;
    cv::threshold(gray, out, LIGHT_TEXT_THRESHOLD, 255, cv::THRESH_BINARY);
    return out;
}

}  // namespace

std::vector<cv::Mat> ImagePreprocessor::extract_rows(const cv::Mat& table_image, int row_height, int row_pitch) const {
    std::vector<cv::Mat> rows;
    if (table_image.empty() || row_height <= 0) return rows;
    const int pitch = row_pitch <= 0 ? row_height : row_pitch;
    // With 100 pixel rows, height 30 and pitch 32, strips start at 0, 32 and 64; the next start,
    // 96, would need row 126.
    for (int y = 0; y + row_height <= table_image.rows; y += pitch)
        rows.push_back(table_image.rowRange(y, y + row_height));
    return rows;
}

std::vector<cv::Mat> ImagePreprocessor::extract_columns(const cv::Mat& row_image,
                                                        const std::vector<std::pair<int, int>>& col_ranges) const {
    std::vector<cv::Mat> strips;
    strips.reserve(col_ranges.size());
    for (auto [start, end] : col_ranges) {
        const int from = std::clamp(start, 0, row_image.cols);
        // Clamping the end against from, not 0, turns a reversed or outside range into an empty
        // strip, so strips keep the same indices as col_ranges.
        const int to = std::clamp(end, from, row_image.cols);
        strips.push_back(row_image.colRange(from, to));
    }
    return strips;
}

cv::Mat ImagePreprocessor::preprocess_for_ocr(const cv::Mat& image, double scale_factor) const {
    const cv::Mat gray = scaled(to_gray(image), scale_factor);
    cv::Mat out;
    cv::adaptiveThreshold(gray, out, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY, 11, 2);
    return out;
}

cv::Mat ImagePreprocessor::preprocess_light_text_dark_bg(const cv::Mat& image, double scale_factor) const {
    return light_threshold(scaled(to_gray(image), scale_factor));
}

cv::Mat ImagePreprocessor::preprocess_for_template_matching(const cv::Mat& image) const {
    return light_threshold(to_gray(image));
}

}  // namespace quillane
