/*
 * Cuts a glyph's ink out of a lightness image and sets it on the bottom row of a fixed-size grid,
 * and measures the ink of such a grid. Placement takes two passes: the first finds the tight box
 * of nonzero pixels in the requested range, the second copies that box unscaled. Images of another
 * type than CV_8UC1 are refused with an exception, because the pixels are read as single bytes.
 */
#include "ocr/common/normalize_blob.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace quillane {

std::optional<ContentBounds> get_content_bounds(const cv::Mat& grid) {
    if (grid.empty()) return std::nullopt;
    if (grid.type() != CV_8UC1) throw std::invalid_argument("get_content_bounds: an 8-bit single-channel grid");
    // The box starts inside out, so the first nonzero cell sets all four sides. A col_right still
    // at -1 afterwards means there was no ink.
    ContentBounds box{grid.cols, -1, grid.rows, -1};
    for (int r = 0; r < grid.rows; ++r) {
        const auto* row = grid.ptr<std::uint8_t>(r);
        for (int c = 0; c < grid.cols; ++c) {
            if (row[c] == 0) continue;
            box.col_left = std::min(box.col_left, c);
            box.col_right = std::max(box.col_right, c);
            box.row_top = std::min(box.row_top, r);
            box.row_bottom = std::max(box.row_bottom, r);
        }
    }
    if (box.col_right < 0) return std::nullopt;
    return box;
}

void normalize_blob_into(cv::Mat& grid, const cv::Mat& intensity_4bit, int x0, int x1, int text_top, int text_h,
                         int grid_w, int grid_h, bool right_align) {
    if (!intensity_4bit.empty() && intensity_4bit.type() != CV_8UC1)
        throw std::invalid_argument("normalize_blob: an 8-bit single-channel image");
    // create keeps an existing buffer of the right size along with its old contents, so the grid
    // must be cleared before a new glyph goes in.
    grid.create(std::max(grid_h, 0), std::max(grid_w, 0), CV_8UC1);
    grid.setTo(0);
    if (grid.empty() || intensity_4bit.empty()) return;

    const int r0 = std::max(text_top, 0);
    const int r1 = std::min(text_top + text_h - 1, intensity_4bit.rows - 1);
    const int c0 = std::max(x0, 0);
    const int c1 = std::min(x1, intensity_4bit.cols - 1);
    int left = c1 + 1, right = c0 - 1, top = r1 + 1, bottom = r0 - 1;
    for (int r = r0; r <= r1; ++r) {
        const auto* row = intensity_4bit.ptr<std::uint8_t>(r);
        for (int c = c0; c <= c1; ++c) {
            if (row[c] == 0) continue;
            left = std::min(left, c);
            right = std::max(right, c);
            top = std::min(top, r);
            bottom = std::max(bottom, r);
        }
    }
    if (right < left) return;

    const int cw = right - left + 1;
    const int ch = bottom - top + 1;
    // In a grid 8 wide and 10 high, ink of 5x7 gets column offset 3 and row offset 3. Ink 10 wide
    // gets column offset 0 and loses its last two columns.
    const int col_offset = right_align ? std::max(grid_w - cw, 0) : 0;
    const int row_offset = std::max(grid_h - ch, 0);
    const int copy_w = std::min(cw, grid_w);
    const int copy_h = std::min(ch, grid_h);
    for (int r = 0; r < copy_h; ++r) {
        const auto* src = intensity_4bit.ptr<std::uint8_t>(top + r) + left;
        auto* dst = grid.ptr<std::uint8_t>(row_offset + r) + col_offset;
        std::copy(src, src + copy_w, dst);
    }
}

cv::Mat normalize_blob(const cv::Mat& intensity_4bit, int x0, int x1, int text_top, int text_h, int grid_w, int grid_h,
                       bool right_align) {
    cv::Mat grid;
    normalize_blob_into(grid, intensity_4bit, x0, x1, text_top, text_h, grid_w, grid_h, right_align);
    return grid;
}

}  // namespace quillane
