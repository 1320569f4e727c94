#pragma once
// An anti-aliasing cell rasteriser in the manner of the Anti-Grain Geometry scanline design: edges
// accumulate cover and area in pixel cells at 256 sub-pixel steps, the cells are sorted by row and
// column, and each scanline is swept into 8-bit coverage with the non-zero (or even-odd) rule.
// Whole-number arithmetic throughout; one rasteriser per shape, not shared between threads.
#include <cstdint>
#include <optional>
#include <vector>

namespace quillane {

class ScanlineRasterizer {
public:
    static constexpr int SUBPIXEL_SHIFT = 8;
    static constexpr int SUBPIXEL_SCALE = 1 << SUBPIXEL_SHIFT;
    static constexpr int SUBPIXEL_MASK = SUBPIXEL_SCALE - 1;
    static constexpr int AA_SHIFT = 8;
    static constexpr int AA_SCALE = 1 << AA_SHIFT;
    static constexpr int AA_MASK = AA_SCALE - 1;
    static constexpr int AA_SCALE2 = AA_SCALE * 2;
    static constexpr int AA_MASK2 = AA_SCALE2 - 1;
    static constexpr int FILL_NON_ZERO = 0;
    static constexpr int FILL_EVEN_ODD = 1;

    struct Cell {
        int x = 0;
        int y = 0;
        int cover = 0;
        int area = 0;
    };

    // Pixel coordinates; they become sub-pixel whole numbers (× 256, truncated toward zero).
    void move_to(double x, double y);
    void line_to(double x, double y);
    void close_polygon();

    // True when there are cells; sorts once.
    bool sort_cells();
    // max_y - min_y + 1, empty rows included (0 before any edge).
    int get_num_scanlines() const;
    // Coverage of row min_y + row, one value per column from min_x to max_x; none for a row beyond
    // the last or a row without cells. Call after sort_cells.
    std::optional<std::vector<std::uint8_t>> sweep_scanline(int row) const;

    void set_gamma(double gamma);

    int fill_rule = FILL_NON_ZERO;
    int min_x = 2147483647;
    int min_y = 2147483647;
    int max_x = -2147483647;
    int max_y = -2147483647;

    // Finished cells, in the order they were finished (before sorting).
    const std::vector<Cell>& cells() const { return cells_; }

private:
    void set_curr_cell(int x, int y);
    void hor_line(int ey, int x1, int y1, int x2, int y2);
    void line(int x1, int y1, int x2, int y2);
    int calc_alpha(long long area) const;

    std::vector<Cell> cells_;
    Cell current_{2147483647, 2147483647, 0, 0};
    std::vector<Cell> sorted_;
    struct Row {
        std::size_t first = 0;
        std::size_t count = 0;
    };
    std::vector<Row> rows_;
    bool sorted_done_ = false;
    std::vector<std::uint8_t> gamma_;
    int start_x_ = 0, start_y_ = 0;
    int last_x_ = 0, last_y_ = 0;
};

}  // namespace quillane
