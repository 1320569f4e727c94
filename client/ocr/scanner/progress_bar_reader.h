#pragma once
// Reads how far a skill row's progress bar is filled, to a hundredth of a percent: the teal fill
// (hue 140..190 degrees, saturation >= 50, value >= 80) from the left up to its first gap.
#include <memory>

#include <opencv2/core/mat.hpp>

namespace quillane {

class OcrTracer;

class ProgressBarReader {
public:
    static constexpr int FILL_HUE_LOW = 140;   // degrees
    static constexpr int FILL_HUE_HIGH = 190;  // degrees
    static constexpr int FILL_SAT_LOW = 50;
    static constexpr int FILL_VAL_LOW = 80;
    static constexpr double COLUMN_THRESHOLD = 0.3;  // share of filled pixels of a filled column

    void set_tracer(std::shared_ptr<OcrTracer> tracer) { tracer_ = std::move(tracer); }

    // Fill of a BGR crop of one bar, 0.00..100.00 (two decimals, half to even); 0 for an empty
    // crop or one less than 2 pixels wide.
    double read_progress(const cv::Mat& bar_image) const;

private:
    std::shared_ptr<OcrTracer> tracer_;
};

}  // namespace quillane
