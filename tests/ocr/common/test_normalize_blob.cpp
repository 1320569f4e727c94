/*
 * Checks how a glyph's nonzero pixels are cut out of an image and placed, without scaling, in a
 * grid of fixed size. Small images are written as rows of characters, turned into matrices for the
 * call and turned back into text, so a failure shows readable pictures. The same 10 by 5 image
 * serves the placement tests and the bounds test, so changing one of its cells shifts expectations
 * in all of them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ocr/common/normalize_blob.h"

namespace quillane {
namespace {

// A 4-bit image from rows of characters: '.' is 0, '1'..'9' their value, 'a'..'f' 10..15.
cv::Mat image_of(const std::vector<std::string>& rows) {
    // The width is taken from the first row, so there must be at least one row and the others must
    // be no shorter.
    cv::Mat image(static_cast<int>(rows.size()), static_cast<int>(rows.front().size()), CV_8UC1);
    for (int r = 0; r < image.rows; ++r)
        for (int c = 0; c < image.cols; ++c) {
            const char ch = rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            image.at<std::uint8_t>(r, c) =
                static_cast<std::uint8_t>(ch == '.' ? 0 : (ch >= 'a' ? ch - 'a' + 10 : ch - '0'));
        }
    return image;
}

std::vector<std::string> rows_of(const cv::Mat& grid) {
    std::vector<std::string> rows;
    for (int r = 0; r < grid.rows; ++r) {
        std::string row;
        for (int c = 0; c < grid.cols; ++c) {
            const int v = grid.at<std::uint8_t>(r, c);
            row += v == 0 ? '.' : static_cast<char>(v >= 10 ? 'a' + v - 10 : '0' + v);
        }
        rows.push_back(row);
    }
    return rows;
}

// Ink lies in columns 2 to 8 and rows 1 to 3, as two shapes: columns 2 and 3, and columns 7 and 8.
// The empty border shows whether the cut is tight.
const std::vector<std::string> CELL = {
    "..........", "..9f...3..", "..f.....7.", "..2f...1..", "..........",
};

// x1 is inclusive: the range 2 to 3 yields both columns of the left shape. The text band is a top
// row and a height.
struct BlobCase {
    const char* what;
    int x0, x1, text_top, text_h, grid_w, grid_h;
    bool right_align;
    std::vector<std::string> expected;
};

TEST(NormalizeBlob, PlacesTheTightInkUnscaledOnTheBottomRow) {
    // In the first case the ink is 2 wide and 3 high, so in the 4 by 5 grid it fills columns 2 and
    // 3 of rows 2 to 4; left-aligned, it moves to columns 0 and 1.
    const std::vector<BlobCase> cases = {
        {"right-aligned", 0, 4, 0, 5, 4, 5, true, {"....", "....", "..9f", "..f.", "..2f"}},
        {"left-aligned", 0, 4, 0, 5, 4, 5, false, {"....", "....", "9f..", "f...", "2f.."}},
        {"only its own columns", 5, 9, 0, 5, 3, 3, true, {".3.", "..7", ".1."}},
        {"rows outside the text band are not ink", 0, 9, 2, 1, 7, 2, true, {".......", "f.....7"}},
        {"wider than the grid keeps the left columns", 2, 8, 1, 3, 3, 3, true, {"9f.", "f..", "2f."}},
        {"taller than the grid keeps the top rows", 2, 3, 0, 5, 2, 2, true, {"9f", "f."}},
        {"a range past the image is clipped", 6, 40, -3, 20, 3, 3, false, {"3..", ".7.", "1.."}},
        {"no ink gives an empty grid", 0, 1, 0, 5, 3, 2, true, {"...", "..."}},
    };
    const cv::Mat image = image_of(CELL);
    for (const auto& c : cases) {
        const cv::Mat grid = normalize_blob(image, c.x0, c.x1, c.text_top, c.text_h, c.grid_w, c.grid_h, c.right_align);
        EXPECT_EQ(grid.type(), CV_8UC1) << c.what;
        EXPECT_EQ(rows_of(grid), c.expected) << c.what;
    }
}

TEST(NormalizeBlob, RightAlignIsTheDefaultAndAReusedGridIsOverwritten) {
    const cv::Mat image = image_of(CELL);
    EXPECT_EQ(rows_of(normalize_blob(image, 0, 4, 0, 5, 4, 5)), rows_of(normalize_blob(image, 0, 4, 0, 5, 4, 5, true)));

    // Already has the requested size and type, so its storage must be reused. The 9s would show up
    // in the result if the old cells were not cleared.
    cv::Mat grid(5, 4, CV_8UC1, cv::Scalar(9));
    const auto* storage = grid.data;
    normalize_blob_into(grid, image, 5, 9, 0, 5, 4, 5);
    EXPECT_EQ(grid.data, storage);
    EXPECT_EQ(rows_of(grid), (std::vector<std::string>{"....", "....", "..3.", "...7", "..1."}));
}

TEST(ContentBounds, SpansTheNonzeroCellsOrIsAbsent) {
    const auto box = get_content_bounds(image_of(CELL));
    ASSERT_TRUE(box.has_value());
    // Both ends of the box are inclusive: column 8 is the last one with ink, not the one after it.
    EXPECT_EQ(box->col_left, 2);
    EXPECT_EQ(box->col_right, 8);
    EXPECT_EQ(box->row_top, 1);
    EXPECT_EQ(box->row_bottom, 3);
    EXPECT_FALSE(get_content_bounds(image_of({"...", "..."})).has_value());
    EXPECT_FALSE(get_content_bounds(cv::Mat()).has_value());
}

}  // namespace
}  // namespace quillane
