#pragma once
// Cuts the crop of the skills table into row strips, rows into column strips, and turns colour
// crops into black-and-white images.
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace quillane {

class ImagePreprocessor {
public:
    // Strips of row_height at every row_pitch (0 or less: back to back) from the top; a last row
    // that would be cut short is dropped. The strips are views into table_image.
    std::vector<cv::Mat> extract_rows(const cv::Mat& table_image, int row_height, int row_pitch = 0) const;
    // Full-height strips [start, end) of the row image, in the given order (views).
    std::vector<cv::Mat> extract_columns(const cv::Mat& row_image,
                                         const std::vector<std::pair<int, int>>& col_ranges) const;
    // Gray, scaled (bicubic), then a Gaussian adaptive threshold (block 11, constant 2).
    cv::Mat preprocess_for_ocr(const cv::Mat& image, double scale_factor = 2.0) const;
    // Gray, scaled (bicubic), then pixels above 120 white, the rest black.
    cv::Mat preprocess_light_text_dark_bg(const cv::Mat& image, double scale_factor = 2.0) const;
    // Gray (a one-channel image as it is), then pixels above 120 white, the rest black.
    cv::Mat preprocess_for_template_matching(const cv::Mat& image) const;
};

}  // namespace quillane
