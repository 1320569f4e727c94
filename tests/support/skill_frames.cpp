/*
 * Builds its colours from OpenCV HSV values and paints bars and strips with them. draw_bar_filled
 * only turns a column count into shares of 0 or 1, and draw_bar does the drawing.
 */
#include "support/skill_frames.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace quillane::testing {
namespace {

// Converts a single pixel through cvtColor; hue is in half degrees, so 85 means 170 degrees.
cv::Vec3b hsv_to_bgr(int h, int s, int v) {
    cv::Mat pixel(1, 1, CV_8UC3, cv::Scalar(h, s, v));
    cv::cvtColor(pixel, pixel, cv::COLOR_HSV2BGR);
    return pixel.at<cv::Vec3b>(0, 0);
}

}  // namespace

cv::Vec3b teal_bgr() { return hsv_to_bgr(85, 180, 200); }
cv::Vec3b bar_background_bgr() { return cv::Vec3b(30, 28, 26); }
cv::Vec3b orange_bgr() { return hsv_to_bgr(15, 220, 230); }

// Shares must lie in 0..1, since the row count isn't clamped; 0.6 at height 4 gives 2 rows.
cv::Mat draw_bar(const std::vector<double>& shares, int height) {
    cv::Mat bar(height, static_cast<int>(shares.size()), CV_8UC3, cv::Scalar(bar_background_bgr()));
    for (int x = 0; x < bar.cols; ++x) {
        const int teal_rows = static_cast<int>(std::lround(shares[static_cast<std::size_t>(x)] * height));
        for (int y = 0; y < teal_rows; ++y) bar.at<cv::Vec3b>(y, x) = teal_bgr();
    }
    return bar;
}

cv::Mat draw_bar_filled(int width, int filled, int height) {
    std::vector<double> shares(static_cast<std::size_t>(width), 0.0);
    for (int x = 0; x < filled && x < width; ++x) shares[static_cast<std::size_t>(x)] = 1.0;
    return draw_bar(shares, height);
}

void draw_orange_strip(cv::Mat& image, int x, int y, int width, int height) {
    cv::rectangle(image, cv::Rect(x, y, width, height), cv::Scalar(orange_bgr()), cv::FILLED);
}

}  // namespace quillane::testing
