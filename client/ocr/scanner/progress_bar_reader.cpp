/*
 * Counts fill-coloured pixels per column, turns the counts into shares of the bar height and takes
 * the end of the first filled run as the percentage.
 */
#include "ocr/scanner/progress_bar_reader.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>
#include <opencv2/imgproc.hpp>

#include "ocr/common/ocr_tracer.h"

namespace quillane {

double ProgressBarReader::read_progress(const cv::Mat& bar_image) const {
    if (bar_image.empty() || bar_image.cols < 2 || bar_image.rows < 1 || bar_image.channels() != 3) return 0.0;
    cv::Mat hsv;
    cv::cvtColor(bar_image, hsv, cv::COLOR_BGR2HSV);
    const int width = hsv.cols;
    std::vector<int> filled(static_cast<std::size_t>(width), 0);
    for (int y = 0; y < hsv.rows; ++y) {
        const auto* row = hsv.ptr<cv::Vec3b>(y);
        for (int x = 0; x < width; ++x) {
            const auto& p = row[x];
            // OpenCV stores 8-bit hue as half degrees, so 140..190 is compared as 70..95.
            if (p[0] >= FILL_HUE_LOW / 2 && p[0] <= FILL_HUE_HIGH / 2 && p[1] >= FILL_SAT_LOW && p[2] >= FILL_VAL_LOW)
                ++filled[static_cast<std::size_t>(x)];
        }
    }
    const auto share = [&](int x) { return static_cast<double>(filled[static_cast<std::size_t>(x)]) / hsv.rows; };

    double boundary = 0.0;
    int last_filled = -1;
    for (int x = 0; x < width; ++x) {
        const double s = share(x);
        if (s >= COLUMN_THRESHOLD) {
            last_filled = x;
        } else if (last_filled >= 0) {
            // The first column below the threshold adds part of a pixel: fill up to column 49 of
            // 100, then a share of 0.15, gives 50 + 0.5, so 50.5%.
            boundary = last_filled + 1 + s / COLUMN_THRESHOLD;
            break;
        }
        // A fill that reaches the right edge meets no gap, so its boundary is set here.
        if (x == width - 1 && last_filled >= 0) boundary = last_filled + 1;
    }
    const double percent = std::nearbyint(std::clamp(boundary / width * 100.0, 0.0, 100.0) * 100.0) / 100.0;
    if (tracer_ && tracer_->enabled())
        tracer_->log("BAR", fmt::format("fill={:.2f}% boundary={:.1f}/{}", percent, boundary, width));
    return percent;
}

}  // namespace quillane
