/*
 * Turns one character of a font into a coverage bitmap or a 0/1 grid. The outline is loaded
 * through FreeType, its curves are flattened, its points are scaled and handed to GlyphFitter, and
 * the snapped vertices go to ScanlineRasterizer, whose rows are copied into a GlyphBitmap.
 * ScaleformRenderer opens the font once and holds the face that the free functions load glyphs
 * into. Each load replaces the glyph held there before, so an outline is copied out before other
 * letters are measured. A character without outline or coverage travels through as nullopt and
 * ends as an empty image or an all-zero grid.
 */
#include "ocr/radar/scaleform_renderer.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "ocr/radar/glyph_fitter.h"
#include "ocr/radar/scanline_rasterizer.h"

namespace quillane {
namespace {

constexpr std::uint8_t TAG_ON_CURVE = 1;
constexpr std::uint8_t TAG_CONIC = 0;

OutlinePoint midpoint(OutlinePoint a, OutlinePoint b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// Emits the points after p0 in curve order, first half before second; the caller already holds p0.
// (mx, my) is the gap between the curve's midpoint and its chord's, and every split divides it by
// four. With p0 = (0,0), p1 = (0,8), p2 = (0,0) the gap is 4, then 1, then 0.25, so a tolerance of
// 0.5 is met after two levels with four points.
void flatten_into(std::vector<OutlinePoint>& out, OutlinePoint p0, OutlinePoint p1, OutlinePoint p2, double tolerance,
                  int depth) {
    const double mx = (p0.x + 2 * p1.x + p2.x) / 4 - (p0.x + p2.x) / 2;
    const double my = (p0.y + 2 * p1.y + p2.y) / 4 - (p0.y + p2.y) / 2;
    // The depth bound only guards against non-finite input; real curves meet the tolerance long
    // before it.
    if (mx * mx + my * my <= tolerance * tolerance || depth >= 24 || !std::isfinite(mx) || !std::isfinite(my)) {
        out.push_back(p2);
        return;
    }
    const OutlinePoint q0 = midpoint(p0, p1);
    const OutlinePoint q2 = midpoint(p1, p2);
    const OutlinePoint qm = midpoint(q0, q2);
    flatten_into(out, p0, q0, qm, tolerance, depth + 1);
    flatten_into(out, qm, q2, p2, tolerance, depth + 1);
}

// Without hinting FreeType leaves the outline's shape alone, so the fitting to pixels is left to
// GlyphFitter. Embedded bitmaps are refused because they carry no outline.
constexpr FT_Int32 LOAD_FLAGS = FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING;

}  // namespace

std::vector<OutlinePoint> flatten_quadratic(OutlinePoint p0, OutlinePoint p1, OutlinePoint p2, double tolerance) {
    std::vector<OutlinePoint> out;
    flatten_into(out, p0, p1, p2, tolerance, 0);
    return out;
}

std::vector<OutlinePoint> flatten_contour(const std::vector<OutlinePoint>& points,
                                          const std::vector<std::uint8_t>& tags) {
    const std::size_t n = std::min(points.size(), tags.size());
    if (n < 2) return {points.begin(), points.begin() + static_cast<std::ptrdiff_t>(n)};

    OutlinePoint start = points[0];
    std::size_t i = 1;
    // A contour may open on a control point, which the curve does not pass through. The start is
    // then the last point if that lies on the curve, else the midpoint of the first and last
    // control points, and i goes back to 0 so that the opening control point still shapes a curve.
    if (tags[0] == TAG_CONIC) {
        start = tags[n - 1] == TAG_ON_CURVE ? points[n - 1] : midpoint(points[0], points[n - 1]);
        i = 0;
    }
    std::vector<OutlinePoint> out{start};
    OutlinePoint pen = start;
    auto append_curve = [&](OutlinePoint c, OutlinePoint to) {
        flatten_into(out, pen, c, to, 0.5, 0);
        pen = to;
    };
    while (i < n) {
        const std::uint8_t tag = tags[i];
        if (tag == TAG_ON_CURVE) {
            out.push_back(points[i]);
            pen = points[i];
            ++i;
            continue;
        }
        if (tag != TAG_CONIC) {
            ++i;
            continue;
        }
        OutlinePoint c = points[i++];
        while (true) {
            // The contour ended on a control point, so its last curve runs back to the start.
            if (i >= n) {
                append_curve(c, start);
                break;
            }
            if (tags[i] == TAG_ON_CURVE) {
                append_curve(c, points[i]);
                ++i;
                break;
            }
            // Two control points in a row imply a point on the curve halfway between them: (0,0)
            // and (4,2) meet at (2,1). The second one then becomes the control point of the next
            // curve.
            const OutlinePoint m = midpoint(c, points[i]);
            append_curve(c, m);
            c = points[i++];
        }
    }
    // A last curve that already ended at the start needs no closing point; pushing one would
    // duplicate it.
    if (!(pen == start)) out.push_back(start);
    return out;
}

Outline extract_outline(FT_FaceRec_* face, char32_t char_code) {
    Outline contours;
    if (face == nullptr || FT_Load_Char(face, char_code, LOAD_FLAGS) != 0) return contours;
    const FT_Outline& outline = face->glyph->outline;
    int first = 0;
    for (int c = 0; c < outline.n_contours; ++c) {
        // FreeType stores the index of each contour's last point, inclusive, so the next contour
        // begins one after it.
        const int last = outline.contours[c];
        const int count = last - first + 1;
        if (count >= 2) {
            std::vector<OutlinePoint> points;
            std::vector<std::uint8_t> tags;
            points.reserve(static_cast<std::size_t>(count));
            tags.reserve(static_cast<std::size_t>(count));
            for (int k = first; k <= last; ++k) {
                // Coordinates are 26.6 fixed point. The shift drops the fraction by rounding down,
                // also below zero: 100 becomes 1 and -100 becomes -2.
                points.push_back(
                    {static_cast<double>(outline.points[k].x >> 6), static_cast<double>(outline.points[k].y >> 6)});
                // Only the low two bits tell the kind of point; higher bits hold other flags and
                // would break the comparisons in flatten_contour.
                tags.push_back(static_cast<std::uint8_t>(outline.tags[k] & 3));
            }
            auto flat = flatten_contour(points, tags);
            if (flat.size() >= 3) contours.push_back(std::move(flat));
        }
        first = last + 1;
    }
    return contours;
}

std::optional<int> measure_top(FT_FaceRec_* face, char32_t char_code) {
    if (face == nullptr || FT_Load_Char(face, char_code, LOAD_FLAGS) != 0) return std::nullopt;
    return static_cast<int>(face->glyph->metrics.horiBearingY >> 6);
}

std::optional<GlyphBitmap> render_glyph(FT_FaceRec_* face, char32_t char_code, double font_size, double stretch,
                                        double x_offset, double y_offset) {
    const Outline outline = extract_outline(face, char_code);
    if (outline.empty()) return std::nullopt;

    // 64 fitter units per pixel, capped at 2048, which is reached at size 32. Size 11 gives 704,
    // so k is 0.6875 and an outline height of 700 becomes 481 after truncation.
    const double nominal = std::min(font_size * 16 * 4, 2048.0);
    const double k = nominal / 1024;

    // Takes the first letter that loads and rises above the baseline, so a font lacking some
    // letters can still give a reference height; 0 means none was found.
    auto first_positive_top = [&](std::u32string_view letters) {
        for (char32_t letter : letters)
            if (const auto top = measure_top(face, letter); top && *top > 0) return *top;
        return 0;
    };
    const int upper_case_top = first_positive_top(U"HEFTUVWXZ");
    const int lower_case_top = upper_case_top > 0 ? first_positive_top(U"zxvwy") : 0;

    GlyphFitter fitter(static_cast<int>(nominal));
    for (const auto& contour : outline) {
        if (contour.size() < 3) continue;
        // The fitter is fed y pointing down, hence the minus sign; it is undone when the vertices
        // go to the rasteriser.
        fitter.move_to(std::trunc(contour[0].x * k), -std::trunc(contour[0].y * k));
        for (std::size_t i = 1; i < contour.size(); ++i)
            fitter.line_to(std::trunc(contour[i].x * k), -std::trunc(contour[i].y * k));
    }
    fitter.fit_glyph(font_size, 0, static_cast<int>(std::trunc(lower_case_top * k)),
                     static_cast<int>(std::trunc(upper_case_top * k)));

    // The fitter's vertical scale converts both axes to pixels, so only stretch changes the width
    // relative to the height. The offsets are added after scaling and are therefore in pixels.
    const double k_out = 1.0 / fitter.units_per_pixel_y();
    ScanlineRasterizer rasterizer;
    for (const auto& contour : fitter.contours()) {
        if (contour.size() < 3) continue;
        for (std::size_t i = 0; i < contour.size(); ++i) {
            const GlyphPoint v = fitter.snap_vertex(contour[i].x, contour[i].y);
            const double x = v.x * k_out * stretch + x_offset;
            const double y = -v.y * k_out + y_offset;
            if (i == 0) rasterizer.move_to(x, y);
            else rasterizer.line_to(x, y);
        }
        // Each contour has to be closed before the next move_to, which starts a new one without
        // drawing back to the old start.
        rasterizer.close_polygon();
    }
    return sweep_bitmap(rasterizer);
}

std::optional<GlyphBitmap> sweep_bitmap(ScanlineRasterizer& rasterizer) {
    // Sorting comes first: it stores the last open cell, and sweep_scanline returns nothing until
    // it has run.
    if (!rasterizer.sort_cells()) return std::nullopt;

    GlyphBitmap bitmap;
    bitmap.rows = rasterizer.get_num_scanlines();
    bitmap.cols = rasterizer.max_x - rasterizer.min_x + 1;
    bitmap.pixels.assign(static_cast<std::size_t>(bitmap.rows) * static_cast<std::size_t>(bitmap.cols), 0);
    for (int row = 0; row < bitmap.rows; ++row) {
        const auto line = rasterizer.sweep_scanline(row);
        // A row without cells keeps the zeros it was assigned.
        if (!line) continue;
        // The rasteriser's rows grow upwards: the glyph's top row comes first in the bitmap.
        std::copy(line->begin(), line->end(),
                  bitmap.pixels.begin() + static_cast<std::ptrdiff_t>(bitmap.rows - 1 - row) * bitmap.cols);
    }
    return bitmap;
}

GlyphGrid glyph_grid(const std::optional<GlyphBitmap>& bitmap, int grid_w, int grid_h, int threshold) {
    GlyphGrid grid(static_cast<std::size_t>(std::max(grid_h, 0)),
                   std::vector<std::uint8_t>(static_cast<std::size_t>(std::max(grid_w, 0)), 0));
    if (!bitmap) return grid;
    // The bounds start inverted, so the first lit pixel sets all four and a bottom still at -1
    // means nothing was lit.
    int top = bitmap->rows, bottom = -1, left = bitmap->cols, right = -1;
    for (int r = 0; r < bitmap->rows; ++r)
        for (int c = 0; c < bitmap->cols; ++c)
            if (bitmap->at(r, c) > threshold) {
                top = std::min(top, r);
                bottom = std::max(bottom, r);
                left = std::min(left, c);
                right = std::max(right, c);
            }
    if (bottom < 0) return grid;
    for (int r = top; r <= bottom && r - top < grid_h; ++r)
        for (int c = left; c <= right; ++c) {
            // Aligns the rightmost lit column with the grid's last one. In a grid 7 wide, lit
            // columns 2 to 5 land in 3 to 6; columns that would fall left of 0 are dropped, as are
            // rows beyond grid_h.
            const int gc = grid_w - 1 - (right - c);
            if (gc >= 0 && bitmap->at(r, c) > threshold)
                grid[static_cast<std::size_t>(r - top)][static_cast<std::size_t>(gc)] = 1;
        }
    return grid;
}

struct ScaleformRenderer::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // Windows: the font file's bytes, which FreeType reads for as long as the face lives. FreeType
    // opens files by a narrow path, which there cannot name every folder.
    std::string bytes;
    // The face goes before its library, since FT_Done_FreeType also releases the faces still open
    // in it. The bytes outlive both, as members are destroyed after this body.
    ~Face() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

ScaleformRenderer::ScaleformRenderer(const std::filesystem::path& font_path, double size,
                                     std::optional<double> x_offset, std::optional<double> y_offset)
    : face_(std::make_unique<Face>()),
      size_(size),
      x_offset_(x_offset.value_or(DEFAULT_X_OFFSET)),
      y_offset_(y_offset.value_or(DEFAULT_Y_OFFSET)) {
    // With an error code, a path that cannot be queried counts as missing and does not raise a
    // filesystem exception. When any later step throws, face_ is already constructed, so its
    // destructor releases what was opened.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(font_path, ec))
        throw std::runtime_error("Font not found: " + font_path.string());
    if (FT_Init_FreeType(&face_->library) != 0) throw std::runtime_error("FreeType could not be initialised");
#ifdef _WIN32
    {
        std::ifstream in(font_path, std::ios::binary);
        face_->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A file that could not be read leaves bytes empty and ends in the same error as a font
    // FreeType rejects.
    if (face_->bytes.empty() ||
        FT_New_Memory_Face(face_->library, reinterpret_cast<const FT_Byte*>(face_->bytes.data()),
                           static_cast<FT_Long>(face_->bytes.size()), 0, &face_->face) != 0)
#else
    if (FT_New_Face(face_->library, font_path.c_str(), 0, &face_->face) != 0)
#endif
        throw std::runtime_error("Font could not be opened: " + font_path.string());
    // 1024 points at 72 dpi: one em is 1024 pixels, the units the outline functions work in.
    if (FT_Set_Char_Size(face_->face, 65536, 0, 72, 72) != 0)
        throw std::runtime_error("Font has no scalable outlines: " + font_path.string());
}

// Defined here because Face is incomplete in the header and unique_ptr needs the full type to
// delete it.
ScaleformRenderer::~ScaleformRenderer() = default;

std::optional<GlyphBitmap> ScaleformRenderer::render_char(char32_t ch) const {
    return render_glyph(face_->face, ch, size_, 1.0, x_offset_, y_offset_);
}

cv::Mat ScaleformRenderer::render_char_image(char32_t ch) const {
    const auto bitmap = render_char(ch);
    if (!bitmap) return {};
    cv::Mat image(bitmap->rows, bitmap->cols, CV_8UC1);
    // A freshly allocated Mat has no padding between rows, so one copy fills the whole image.
    std::copy(bitmap->pixels.begin(), bitmap->pixels.end(), image.ptr<std::uint8_t>());
    return image;
}

GlyphGrid ScaleformRenderer::render_grid(char32_t ch, int grid_w, int grid_h, std::optional<int> threshold) const {
    return glyph_grid(render_char(ch), grid_w, grid_h, threshold.value_or(DEFAULT_THRESHOLD));
}

// The default threshold is 127 here but 56 in render_grid, so a default print can show fewer cells
// than the default grid.
void ScaleformRenderer::print_glyph(char32_t ch, std::ostream& out, int grid_w, int grid_h, int threshold) const {
    for (const auto& row : render_grid(ch, grid_w, grid_h, threshold)) {
        unsigned long long value = 0;
        for (std::uint8_t cell : row) {
            out << (cell ? '#' : '.');
            // The leftmost cell ends up as the highest bit: "..###.." prints 0x1c.
            value = (value << 1) | cell;
        }
        out << " 0x" << std::hex << value << std::dec << '\n';
    }
}

}  // namespace quillane
