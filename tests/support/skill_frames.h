#pragma once
// Drawing the skills window's pieces into BGR test frames: teal progress bars (hue 70..95 on
// OpenCV's 0..179 scale) filled column by column, and orange strips that are never fill.
#include <vector>

#include <opencv2/core/mat.hpp>

namespace quillane::testing {

// The teal of a bar's fill and the dark of its empty part, as BGR.
cv::Vec3b teal_bgr();
cv::Vec3b bar_background_bgr();
cv::Vec3b orange_bgr();

// A bar `height` pixels high whose column x has round(shares[x] * height) teal pixels from the top,
// the rest bar background.
cv::Mat draw_bar(const std::vector<double>& shares, int height = 4);
// A bar `width` wide whose first `filled` columns are wholly teal.
cv::Mat draw_bar_filled(int width, int filled, int height = 4);
// Fills the rectangle of the image with an orange strip.
void draw_orange_strip(cv::Mat& image, int x, int y, int width, int height);

}  // namespace quillane::testing
