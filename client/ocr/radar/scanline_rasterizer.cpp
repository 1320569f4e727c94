/*
 * Converts closed polygons into rows of antialiased coverage. Edges arrive through move_to,
 * line_to and close_polygon as subpixel integers; line splits them at row borders and hor_line at
 * cell borders, adding signed cover and area to the current cell. set_curr_cell stores that cell
 * when the edge leaves it. After the last contour is closed, sort_cells groups the cells by row
 * and x, and only then can sweep_scanline sum them from left to right into pixel values.
 */
#include "ocr/radar/scanline_rasterizer.h"

#include <algorithm>
#include <cmath>

#include "ocr/radar/glyph_fitter.h"

namespace quillane {
namespace {

// Clamped before the cast, because converting a double outside int's range is undefined.
int to_subpixel(double v) {
    return static_cast<int>(std::clamp(std::trunc(v * ScanlineRasterizer::SUBPIXEL_SCALE), -1.0e9, 1.0e9));
}

int div_trunc(long long a, long long b) { return static_cast<int>(c_div(a, b)); }
int mod_trunc(long long a, long long b) { return static_cast<int>(c_mod(a, b)); }

}  // namespace

// Draws nothing and does not close the contour before it, so close_polygon must have been called
// for that one.
void ScanlineRasterizer::move_to(double x, double y) {
    start_x_ = last_x_ = to_subpixel(x);
    start_y_ = last_y_ = to_subpixel(y);
}

void ScanlineRasterizer::line_to(double x, double y) {
    const int nx = to_subpixel(x);
    const int ny = to_subpixel(y);
    line(last_x_, last_y_, nx, ny);
    // The next edge starts from the rounded point, so neighbouring edges share their end exactly
    // and rounding leaves no gap.
    last_x_ = nx;
    last_y_ = ny;
}

// Brings the contour's rises and falls in each row to a sum of zero; left open, the running cover
// in the sweep would not return to zero.
void ScanlineRasterizer::close_polygon() {
    line(last_x_, last_y_, start_x_, start_y_);
    last_x_ = start_x_;
    last_y_ = start_y_;
}

// Stores the finished cell unless it is empty and opens a new one at zero. A contour may come back
// to a cell, so the same position can be stored more than once; the sweep adds such entries up.
void ScanlineRasterizer::set_curr_cell(int x, int y) {
    if (current_.x == x && current_.y == y) return;
    if (current_.cover != 0 || current_.area != 0) cells_.push_back(current_);
    current_ = Cell{x, y, 0, 0};
    sorted_done_ = false;
}

// Handles the part of an edge inside row ey: x1 and x2 are full subpixel positions, y1 and y2
// heights within the row. cover gains the signed height crossed, area twice the signed area
// between the edge and the cell's left side. A full-height edge a quarter into a cell, with S the
// subpixel scale, adds cover S and area S²/2.
void ScanlineRasterizer::hor_line(int ey, int x1, int y1, int x2, int y2) {
    int ex1 = x1 >> SUBPIXEL_SHIFT;
    const int ex2 = x2 >> SUBPIXEL_SHIFT;
    const int fx1 = x1 & SUBPIXEL_MASK;
    const int fx2 = x2 & SUBPIXEL_MASK;

    // A level edge adds no cover, but the current cell must still follow it for the next edge.
    if (y1 == y2) {
        set_curr_cell(ex2, ey);
        return;
    }
    if (ex1 == ex2) {
        current_.cover += y2 - y1;
        current_.area += (fx1 + fx2) * (y2 - y1);
        return;
    }

    // Height gained up to the first cell border: the right one, or the left one when moving left.
    // dx is then made positive so that one remainder rule serves both directions.
    long long p = static_cast<long long>(SUBPIXEL_SCALE - fx1) * (y2 - y1);
    int first = SUBPIXEL_SCALE;
    int incr = 1;
    long long dx = static_cast<long long>(x2) - x1;
    if (dx < 0) {
        p = static_cast<long long>(fx1) * (y2 - y1);
        first = 0;
        incr = -1;
        dx = -dx;
    }
    int delta = div_trunc(p, dx);
    long long mod = mod_trunc(p, dx);
    // Turns the truncated quotient into a floor with a remainder of zero or more: -7 / 2 as -3
    // rest -1 becomes -4 rest 1.
    if (mod < 0) {
        --delta;
        mod += dx;
    }
    current_.cover += delta;
    current_.area += (fx1 + first) * delta;
    ex1 += incr;
    set_curr_cell(ex1, ey);
    y1 += delta;

    if (ex1 != ex2) {
        // y1 has already moved by delta, so adding delta back gives the full height; lift is the
        // rise per whole cell.
        p = static_cast<long long>(SUBPIXEL_SCALE) * (y2 - y1 + delta);
        int lift = div_trunc(p, dx);
        long long rem = mod_trunc(p, dx);
        if (rem < 0) {
            --lift;
            rem += dx;
        }
        mod -= dx;
        while (ex1 != ex2) {
            delta = lift;
            // Carries the fraction from cell to cell. For a rise of 2¼ with no initial remainder,
            // the steps are 2, 2, 2, 3.
            mod += rem;
            if (mod >= 0) {
                mod -= dx;
                ++delta;
            }
            current_.cover += delta;
            current_.area += SUBPIXEL_SCALE * delta;
            y1 += delta;
            ex1 += incr;
            set_curr_cell(ex1, ey);
        }
    }
    // The last cell takes whatever height is left, so the cover of all cells adds up exactly to
    // the edge's height.
    delta = y2 - y1;
    current_.cover += delta;
    current_.area += (fx2 + SUBPIXEL_SCALE - first) * delta;
}

void ScanlineRasterizer::line(int x1, int y1, int x2, int y2) {
    const long long dx = static_cast<long long>(x2) - x1;
    long long dy = static_cast<long long>(y2) - y1;
    const int ex1 = x1 >> SUBPIXEL_SHIFT;
    const int ex2 = x2 >> SUBPIXEL_SHIFT;
    int ey1 = y1 >> SUBPIXEL_SHIFT;
    const int ey2 = y2 >> SUBPIXEL_SHIFT;
    const int fy1 = y1 & SUBPIXEL_MASK;
    const int fy2 = y2 & SUBPIXEL_MASK;

    min_x = std::min({min_x, ex1, ex2});
    min_y = std::min({min_y, ey1, ey2});
    max_x = std::max({max_x, ex1, ex2});
    max_y = std::max({max_y, ey1, ey2});

    set_curr_cell(ex1, ey1);

    if (ey1 == ey2) {
        hor_line(ey1, x1, fy1, x2, fy2);
        return;
    }

    int first = SUBPIXEL_SCALE;
    int incr = 1;
    // On a vertical edge the position within the cell is constant, so no division is needed. With
    // a scale of 256, rising from row 0.5 to 2.25 gives covers of 128, 256 and 64.
    if (dx == 0) {
        const int ex = ex1;
        const int two_fx = (x1 - ex * SUBPIXEL_SCALE) * 2;
        if (dy < 0) {
            first = 0;
            incr = -1;
        }
        int delta = first - fy1;
        current_.cover += delta;
        current_.area += two_fx * delta;
        ey1 += incr;
        set_curr_cell(ex, ey1);
        delta = 2 * first - SUBPIXEL_SCALE;
        const int area = two_fx * delta;
        while (ey1 != ey2) {
            // Plain assignment is enough, since the row has just changed and the cell is new.
            current_.cover = delta;
            current_.area = area;
            ey1 += incr;
            set_curr_cell(ex, ey1);
        }
        delta = fy2 - SUBPIXEL_SCALE + first;
        current_.cover += delta;
        current_.area += two_fx * delta;
        return;
    }

    // The same stepping as in hor_line with the axes exchanged: delta is now the x distance
    // travelled up to the row border, and lift the distance per whole row.
    long long p = static_cast<long long>(SUBPIXEL_SCALE - fy1) * dx;
    if (dy < 0) {
        p = static_cast<long long>(fy1) * dx;
        first = 0;
        incr = -1;
        dy = -dy;
    }
    int delta = div_trunc(p, dy);
    long long mod = mod_trunc(p, dy);
    if (mod < 0) {
        --delta;
        mod += dy;
    }
    int x_from = x1 + delta;
    hor_line(ey1, x1, fy1, x_from, first);
    ey1 += incr;
    set_curr_cell(x_from >> SUBPIXEL_SHIFT, ey1);

    if (ey1 != ey2) {
        p = static_cast<long long>(SUBPIXEL_SCALE) * dx;
        int lift = div_trunc(p, dy);
        long long rem = mod_trunc(p, dy);
        if (rem < 0) {
            --lift;
            rem += dy;
        }
        mod -= dy;
        while (ey1 != ey2) {
            delta = lift;
            mod += rem;
            if (mod >= 0) {
                mod -= dy;
                ++delta;
            }
            const int x_to = x_from + delta;
            hor_line(ey1, x_from, SUBPIXEL_SCALE - first, x_to, first);
            x_from = x_to;
            ey1 += incr;
            set_curr_cell(x_from >> SUBPIXEL_SHIFT, ey1);
        }
    }
    // Ends on the exact end point, so rounding in the steps does not shift it.
    hor_line(ey1, x_from, SUBPIXEL_SCALE - first, x2, fy2);
}

bool ScanlineRasterizer::sort_cells() {
    if (current_.cover != 0 || current_.area != 0) {
        cells_.push_back(current_);
        sorted_done_ = false;
    }
    // A position no clamped edge can reach: a second call stores nothing again, and the next edge
    // opens a fresh cell.
    current_ = Cell{2147483647, 2147483647, 0, 0};
    if (cells_.empty()) return false;
    if (sorted_done_) return true;

    const int rows = max_y - min_y + 1;
    rows_.assign(static_cast<std::size_t>(std::max(rows, 0)), Row{});
    for (const auto& c : cells_)
        if (c.y >= min_y && c.y <= max_y) ++rows_[static_cast<std::size_t>(c.y - min_y)].count;
    // Counts become start positions: rows with 2, 0 and 3 cells start at 0, 2 and 2.
    std::size_t offset = 0;
    for (auto& r : rows_) {
        r.first = offset;
        offset += r.count;
    }
    sorted_.assign(offset, Cell{});
    std::vector<std::size_t> fill(rows_.size(), 0);
    for (const auto& c : cells_) {
        // Must match the test of the counting loop, or cells would spill into the next row's
        // range.
        if (c.y < min_y || c.y > max_y) continue;
        const auto r = static_cast<std::size_t>(c.y - min_y);
        sorted_[rows_[r].first + fill[r]++] = c;
    }
    for (const auto& r : rows_) {
        if (r.count > 1) {
            const auto begin = sorted_.begin() + static_cast<std::ptrdiff_t>(r.first);
            std::stable_sort(begin, begin + static_cast<std::ptrdiff_t>(r.count),
                             [](const Cell& a, const Cell& b) { return a.x < b.x; });
        }
    }
    sorted_done_ = true;
    return true;
}

int ScanlineRasterizer::get_num_scanlines() const { return max_y < min_y ? 0 : max_y - min_y + 1; }

int ScanlineRasterizer::calc_alpha(long long area) const {
    // A fully covered pixel is twice the squared subpixel scale, which the shift reduces to the
    // alpha range. The sign only reflects the contour's direction and is dropped.
    long long a = area >> (SUBPIXEL_SHIFT * 2 + 1 - AA_SHIFT);
    if (a < 0) a = -a;
    if (fill_rule == FILL_EVEN_ODD) {
        // Even-odd folds the coverage: with 256 as full, 320 becomes 192 and 512 becomes 0. Under
        // the other rule overlaps simply stay at the maximum.
        a &= AA_MASK2;
        if (a > AA_SCALE) a = AA_SCALE2 - a;
    }
    // Clamping precedes the lookup to keep the index within the gamma table.
    if (a > AA_MASK) a = AA_MASK;
    if (!gamma_.empty()) a = gamma_[static_cast<std::size_t>(a)];
    return static_cast<int>(a);
}

std::optional<std::vector<std::uint8_t>> ScanlineRasterizer::sweep_scanline(int row) const {
    if (!sorted_done_ || row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return std::nullopt;
    const Row& r = rows_[static_cast<std::size_t>(row)];
    if (r.count == 0) return std::nullopt;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(max_x - min_x + 1), 0);
    auto put = [&](int x, int v) {
        if (x >= min_x && x <= max_x) out[static_cast<std::size_t>(x - min_x)] = static_cast<std::uint8_t>(v);
    };
    long long cover = 0;
    std::size_t i = r.first;
    const std::size_t end = r.first + r.count;
    while (i < end) {
        int x = sorted_[i].x;
        long long area = sorted_[i].area;
        cover += sorted_[i].cover;
        ++i;
        // Merges cells stored separately for the same pixel, which sorting has placed side by
        // side.
        while (i < end && sorted_[i].x == x) {
            area += sorted_[i].area;
            cover += sorted_[i].cover;
            ++i;
        }
        // An edge pixel gets its own value: the running cover less the part left of the edge. With
        // cells at 2 and 6, pixels 3 to 5 are then filled from the cover alone. If area is zero,
        // the fill begins at x itself.
        if (area != 0) {
            put(x, calc_alpha(cover * (SUBPIXEL_SCALE * 2) - area));
            ++x;
        }
        if (i < end && sorted_[i].x > x) {
            const int v = calc_alpha(cover * (SUBPIXEL_SCALE * 2));
            if (v != 0)
                for (int c = x; c < sorted_[i].x; ++c) put(c, v);
        }
    }
    return out;
}

// Builds a lookup table applied during the sweep, so a change needs no new sort; 1.0 leaves the
// table empty and skips the lookup. A gamma of 2 maps 128 to 64.
void ScanlineRasterizer::set_gamma(double gamma) {
    gamma_.clear();
    if (gamma == 1.0) return;
    gamma_.resize(256);
    for (int i = 0; i < 256; ++i)
        gamma_[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(std::clamp(std::floor(std::pow(i / 255.0, gamma) * 255.0 + 0.5), 0.0, 255.0));
}

}  // namespace quillane
