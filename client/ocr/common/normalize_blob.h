#pragma once
// Placing one glyph of a 4-bit lightness image into a fixed digit grid, as the template packs'
// grids are drawn: the ink at native size, resting on the grid's bottom row, flush right (or
// left). Pure functions: any thread may call them.
#include <optional>

#include <opencv2/core/mat.hpp>

namespace quillane {

// The ink of intensity_4bit (CV_8UC1, values 0..15) in rows text_top .. text_top + text_h - 1 and
// columns x0 .. x1 (both clipped to the image), cut to its tight box and copied unscaled into an
// empty grid_h x grid_w grid: column offset grid_w - width when right-aligned, else 0; row offset
// grid_h - height. Ink larger than the grid keeps its top rows and left columns. No ink gives an
// all-zero grid.
cv::Mat normalize_blob(const cv::Mat& intensity_4bit, int x0, int x1, int text_top, int text_h, int grid_w, int grid_h,
                       bool right_align = true);

// The same into grid, which is reused when it already has the size and type (no allocation then).
void normalize_blob_into(cv::Mat& grid, const cv::Mat& intensity_4bit, int x0, int x1, int text_top, int text_h,
                         int grid_w, int grid_h, bool right_align = true);

struct ContentBounds {
    int col_left = 0;
    int col_right = 0;
    int row_top = 0;
    int row_bottom = 0;
};

// Leftmost and rightmost column, top and bottom row of the grid's nonzero cells (inclusive), or
// absent for an all-zero grid.
std::optional<ContentBounds> get_content_bounds(const cv::Mat& grid);

}  // namespace quillane
