#pragma once
// Renders single characters of a TrueType font into 8-bit coverage bitmaps the way the game's
// interface middleware draws its small text: the FreeType outline at 1024 units per em, flattened,
// fitted vertically to the pixel grid (GlyphFitter), offset by a fraction of a pixel and
// rasterised (ScanlineRasterizer). Digit templates of the development-build radar reader come from
// here. A renderer owns its FreeType face: use it from one thread at a time.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include <opencv2/core/mat.hpp>

struct FT_FaceRec_;

namespace quillane {

class ScanlineRasterizer;

struct OutlinePoint {
    double x = 0;
    double y = 0;
    bool operator==(const OutlinePoint&) const = default;
};
using Outline = std::vector<std::vector<OutlinePoint>>;

// Coverage 0..255, row 0 at the top, covering exactly the cell bounds of the fitted outline.
struct GlyphBitmap {
    int rows = 0;
    int cols = 0;
    std::vector<std::uint8_t> pixels;  // rows × cols, row-major
    std::uint8_t at(int r, int c) const { return pixels[static_cast<std::size_t>(r) * cols + c]; }
};

// grid_h rows of grid_w values, each 0 or 1.
using GlyphGrid = std::vector<std::vector<std::uint8_t>>;

// Quadratic Bézier (p0, p1, p2) as straight segments: the points after p0, splitting at the middle
// until the curve's midpoint lies within tolerance of its chord's.
std::vector<OutlinePoint> flatten_quadratic(OutlinePoint p0, OutlinePoint p1, OutlinePoint p2, double tolerance = 0.5);
// One TrueType contour (whole units, tags: 1 on the curve, 0 a quadratic control point) as a
// closed polyline that starts and ends at its start point.
std::vector<OutlinePoint> flatten_contour(const std::vector<OutlinePoint>& points,
                                          const std::vector<std::uint8_t>& tags);

// The glyph's contours in 1024-per-em units, y up; empty without an outline. The face must have
// its character size set to 1024 pixels per em.
Outline extract_outline(FT_FaceRec_* face, char32_t char_code);
// The glyph's top above the baseline in the same units; none when it cannot be loaded.
std::optional<int> measure_top(FT_FaceRec_* face, char32_t char_code);
// The glyph at font_size pixels (a multiple of one half), or none without outline or coverage.
std::optional<GlyphBitmap> render_glyph(FT_FaceRec_* face, char32_t char_code, double font_size, double stretch = 1.0,
                                        double x_offset = 0.0, double y_offset = 0.0);

// The rasteriser's shape as a bitmap, top row first (its rows grow upwards); none without cells.
std::optional<GlyphBitmap> sweep_bitmap(ScanlineRasterizer& rasterizer);

class ScaleformRenderer {
public:
    static constexpr double DEFAULT_X_OFFSET = 0.14;
    static constexpr double DEFAULT_Y_OFFSET = 0.08;
    static constexpr int DEFAULT_THRESHOLD = 56;

    // Throws std::runtime_error "Font not found: <path>" when the file is missing, or when
    // FreeType cannot open it.
    explicit ScaleformRenderer(const std::filesystem::path& font_path, double size = 11,
                               std::optional<double> x_offset = std::nullopt,
                               std::optional<double> y_offset = std::nullopt);
    ~ScaleformRenderer();
    ScaleformRenderer(const ScaleformRenderer&) = delete;
    ScaleformRenderer& operator=(const ScaleformRenderer&) = delete;

    std::optional<GlyphBitmap> render_char(char32_t ch) const;
    // The same bitmap as a CV_8UC1 image; empty when there is none.
    cv::Mat render_char_image(char32_t ch) const;
    // The lit pixels (value above the threshold) cropped, top-aligned and right-aligned in the grid.
    GlyphGrid render_grid(char32_t ch, int grid_w = 7, int grid_h = 9,
                          std::optional<int> threshold = std::nullopt) const;
    // Development aid: the grid as rows of "#" and ".", each followed by its cells read as a base-2
    // number in hexadecimal.
    void print_glyph(char32_t ch, std::ostream& out, int grid_w = 7, int grid_h = 9, int threshold = 127) const;

    double size() const { return size_; }
    double x_offset() const { return x_offset_; }
    double y_offset() const { return y_offset_; }

private:
    struct Face;
    std::unique_ptr<Face> face_;
    double size_;
    double x_offset_;
    double y_offset_;
};

// The grid of a bitmap: what render_grid does after rendering.
GlyphGrid glyph_grid(const std::optional<GlyphBitmap>& bitmap, int grid_w, int grid_h, int threshold);

}  // namespace quillane
