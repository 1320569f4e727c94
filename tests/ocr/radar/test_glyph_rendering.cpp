// The radar reader's glyph pipeline: vertical grid fitting, the cell rasteriser and the renderer
// over a real TrueType font (DejaVu Sans stands in for the game's font).
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ocr/radar/glyph_fitter.h"
#include "ocr/radar/scaleform_renderer.h"
#include "ocr/radar/scanline_rasterizer.h"

namespace quillane {
namespace {

using Pairs = std::vector<std::pair<int, int>>;

// Adds four corners and leaves the closing edge to the fitter. Callers pass the smaller y first,
// which is the top edge here: -470 is the top and 10 the bottom.
void add_rect(GlyphFitter& f, int x0, int y0, int x1, int y1) {
    f.move_to(x0, y0);
    f.line_to(x1, y0);
    f.line_to(x1, y1);
    f.line_to(x0, y1);
}

// Division by zero is defined to give 0. For -10.5 by 4 the quotient -2.625 is cut to -2, and the
// remainder is -10.5 + 8 = -2.5.
TEST(TruncatingDivision, TruncatesTowardZeroWithTheDividendsSign) {
    struct Case {
        long long a, b, div, mod;
    };
    for (const auto& c :
         std::vector<Case>{{7, 2, 3, 1}, {-7, 2, -3, -1}, {7, -2, -3, 1}, {-7, -2, 3, -1}, {5, 0, 0, 0}}) {
        EXPECT_EQ(c_div(c.a, c.b), c.div) << c.a << "/" << c.b;
        EXPECT_EQ(c_mod(c.a, c.b), c.mod) << c.a << "%" << c.b;
    }
    EXPECT_DOUBLE_EQ(c_div(-10.5, 4.0), -2.0);
    EXPECT_DOUBLE_EQ(c_mod(-10.5, 4.0), -2.5);
    EXPECT_DOUBLE_EQ(c_div(3.0, 0.0), 0.0);
}

TEST(GlyphFitter, FitsTheElevenPixelRectangle) {
    // 704 is 11 pixels of 64 units, so fitting at size 11 gives exactly 64 units per pixel and
    // leaves the height unchanged.
    GlyphFitter f(704);
    add_rect(f, 100, -470, 200, 10);
    f.fit_glyph(11, 0, 0, 0);

    EXPECT_EQ(f.units_per_pixel_y(), 64);
    EXPECT_EQ(f.snapped_height(), 704);
    EXPECT_EQ(f.direction(), GlyphFitter::DIR_CCW);
    // One event per whole y from -470 to 10: 10 + 470 + 1 = 481. The two edges carry a mark and
    // the rows between them are 0.
    ASSERT_EQ(f.events().size(), 481u);
    EXPECT_EQ(f.events().front(), 3);
    EXPECT_EQ(f.events().back(), GlyphFitter::DIR_CCW);
    for (std::size_t i = 1; i + 1 < f.events().size(); ++i) ASSERT_EQ(f.events()[i], 0) << i;
    // Each pair maps an original y to its fitted y. The edges land on whole pixels, -7 * 64 and 1
    // * 64, so 480 units, or 7.5 pixels, become 512, or 8 pixels. The outer pairs at 4 * 704 map
    // to themselves.
    EXPECT_EQ(f.lerp_pairs(), (Pairs{{-2816, -2816}, {-470, -448}, {10, 64}, {2816, 2816}}));
    // Every whole y between the bounds has a ramp value.
    EXPECT_EQ(f.vertical_ramp().size(), 481u);

    std::vector<GlyphPoint> fitted;
    for (const auto& v : f.contours().front()) fitted.push_back(f.snap_vertex(v.x, v.y));
    EXPECT_EQ(fitted, (std::vector<GlyphPoint>{{100, -448}, {200, -448}, {200, 64}, {100, 64}}));
    // -230 lies halfway between -470 and 10, so it goes halfway between -448 and 64: -448 + 256 =
    // -192. x is left alone.
    EXPECT_EQ(f.snap_vertex(150, -230), (GlyphPoint{150, -192}));
    // Outside the ramp a vertex stays where it is.
    EXPECT_EQ(f.snap_vertex(7, 500), (GlyphPoint{7, 500}));
}

TEST(GlyphFitter, HalfPixelSizesSnapTheNominalHeight) {
    // 672 / 10.5 still gives 64 units per pixel, but 10.5 pixels are not a whole height, so it is
    // snapped to 10 * 64 = 640.
    GlyphFitter f(672);
    add_rect(f, 0, -400, 50, 0);
    f.fit_glyph(10.5, 0, 0, 0);
    EXPECT_EQ(f.units_per_pixel_y(), 64);
    EXPECT_EQ(f.snapped_height(), 640);
}

TEST(GlyphFitter, ContourInputDropsRepeatsAndClosures) {
    GlyphFitter f(704);
    f.move_to(100.9, -470.7);  // truncated toward zero
    f.line_to(200, -470);
    f.line_to(200, -470);  // a repeat is not stored
    f.line_to(200, 10);
    f.line_to(100, 10);
    f.line_to(100, -470);  // the closure repeats the first vertex
    // The repeat is dropped as it arrives, while the closing vertex is still stored at this point;
    // fit_glyph() removes it and leaves four.
    ASSERT_EQ(f.contours().front().size(), 5u);
    f.fit_glyph(11, 0, 0, 0);
    EXPECT_EQ(f.contours().front(), (GlyphContour{{100, -470}, {200, -470}, {200, 10}, {100, 10}}));
    EXPECT_EQ(f.lerp_pairs(), (Pairs{{-2816, -2816}, {-470, -448}, {10, 64}, {2816, 2816}}));
}

TEST(GlyphFitter, GlyphWithoutHeightKeepsItsVertices) {
    GlyphFitter f(704);
    // The vertices share y = 5, so there is no height to map; the ramp stays empty and
    // snap_vertex() has to return its input.
    f.move_to(0, 5);
    f.line_to(100, 5);
    f.line_to(50, 5);
    f.fit_glyph(11, 0, 0, 0);
    EXPECT_TRUE(f.vertical_ramp().empty());
    EXPECT_EQ(f.snap_vertex(100, 5), (GlyphPoint{100, 5}));
}

TEST(GlyphFitter, CloseEventsAreIgnoredAboveTheMiddleAndReplaceBelowIt) {
    struct Case {
        const char* what;
        int x0, y0, x1, y1;  // an inner contour beside the 11-pixel rectangle
        Pairs pairs;
    };
    // The outer rectangle fixes the edges -470 and 10. Of the inner edges, -400 gets a pair at
    // -384, six whole pixels, and -100 one at -64, while -440 and -20 lie too close to the outer
    // edges and get none. The inner contour's other edge, such as -380 or -200, has no pair in
    // these cases.
    const std::vector<Case> cases{
        {"top edge 30 units under the first: ignored",
         100,
         -440,
         150,
         -420,
         {{-2816, -2816}, {-470, -448}, {10, 64}, {2816, 2816}}},
        {"top edge 70 units under the first: snapped",
         100,
         -400,
         150,
         -380,
         {{-2816, -2816}, {-470, -448}, {-400, -384}, {10, 64}, {2816, 2816}}},
        {"bottom edge 30 units above the last: replaced",
         100,
         -200,
         150,
         -20,
         {{-2816, -2816}, {-470, -448}, {10, 64}, {2816, 2816}}},
        {"bottom edge 110 units above the last: kept",
         100,
         -200,
         150,
         -100,
         {{-2816, -2816}, {-470, -448}, {-100, -64}, {10, 64}, {2816, 2816}}},
    };
    for (const auto& c : cases) {
        GlyphFitter f(704);
        add_rect(f, 100, -470, 200, 10);
        add_rect(f, c.x0, c.y0, c.x1, c.y1);
        f.fit_glyph(11, 0, 0, 0);
        EXPECT_EQ(f.lerp_pairs(), c.pairs) << c.what;
    }
}

TEST(GlyphFitter, CaseTopsApplyOnlyWithAnUpperCaseTop) {
    // The bottom edge at y = 100 lies within the lower-case top 40 and the minimum distance.
    auto pairs_with = [](int lower, int upper) {
        GlyphFitter f(704);
        add_rect(f, 100, -470, 200, 100);
        f.fit_glyph(11, 0, lower, upper);
        return f.lerp_pairs();
    };
    // With both tops given, the bottom at 100 goes to 64, one pixel; without an upper-case top it
    // goes to 128, two pixels. The last check shows that a lower-case top alone changes nothing.
    EXPECT_EQ(pairs_with(40, 500), (Pairs{{-2816, -2816}, {-470, -448}, {100, 64}, {2816, 2816}}));
    EXPECT_EQ(pairs_with(40, 0), (Pairs{{-2816, -2816}, {-470, -448}, {100, 128}, {2816, 2816}}));
    EXPECT_EQ(pairs_with(0, 0), pairs_with(40, 0));
}

struct Shape {
    const char* what;
    std::vector<std::pair<double, double>> points;
    std::vector<std::vector<int>> rows;  // swept rows from min_y up; an empty row has no cells
};

TEST(ScanlineRasterizer, SweepsCoverageOfSimpleShapes) {
    // Coverage is counted in 256ths and capped at 255. An inset corner covers 0.75 * 0.75 of its
    // pixel, 144 of 256, and an inset side 0.75, or 192. The triangle's slope cuts pixel (1, 0) in
    // half, hence 128.
    const std::vector<Shape> shapes{
        {"unit square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{255, 0}, {}}},
        {"half-width rectangle", {{0, 0}, {0.5, 0}, {0.5, 1}, {0, 1}}, {{128}, {}}},
        {"inset square",
         {{0.25, 0.25}, {2.75, 0.25}, {2.75, 2.75}, {0.25, 2.75}},
         {{144, 192, 144}, {192, 255, 192}, {144, 192, 144}}},
        {"triangle", {{0, 0}, {2, 0}, {0, 2}}, {{255, 128, 0}, {128, 0, 0}, {}}},
    };
    for (const auto& s : shapes) {
        ScanlineRasterizer r;
        r.move_to(s.points[0].first, s.points[0].second);
        for (std::size_t i = 1; i < s.points.size(); ++i) r.line_to(s.points[i].first, s.points[i].second);
        r.close_polygon();
        ASSERT_TRUE(r.sort_cells()) << s.what;
        // An edge on a whole coordinate still touches the next cell, so the unit square spans two
        // columns and two scanlines, the second of each being empty.
        ASSERT_EQ(r.get_num_scanlines(), static_cast<int>(s.rows.size())) << s.what;
        for (std::size_t row = 0; row < s.rows.size(); ++row) {
            const auto line = r.sweep_scanline(static_cast<int>(row));
            if (s.rows[row].empty()) {
                EXPECT_FALSE(line) << s.what << " row " << row;
                continue;
            }
            ASSERT_TRUE(line) << s.what << " row " << row;
            EXPECT_EQ(std::vector<int>(line->begin(), line->end()), s.rows[row]) << s.what << " row " << row;
        }
        EXPECT_FALSE(r.sweep_scanline(static_cast<int>(s.rows.size()))) << s.what;
    }
}

TEST(ScanlineRasterizer, EdgesInsideOneCellAndHorizontalEdges) {
    ScanlineRasterizer r;
    r.move_to(0.25, 0.25);
    r.line_to(0.75, 0.75);  // inside cell (0, 0): cover 128, area (64 + 192) * 128
    r.line_to(3.5, 0.75);   // horizontal: only selects its end cell (3, 0)
    r.sort_cells();
    // In 256ths of a pixel the first edge climbs from 64 to 192, a cover of 128. The horizontal
    // edge has no height and leaves no cell behind, yet max_x still moves to 3.
    ASSERT_EQ(r.cells().size(), 1u);
    EXPECT_EQ(r.cells()[0].x, 0);
    EXPECT_EQ(r.cells()[0].cover, 128);
    EXPECT_EQ(r.cells()[0].area, 256 * 128);
    EXPECT_EQ(r.max_x, 3);

    ScanlineRasterizer empty;
    EXPECT_FALSE(empty.sort_cells());
    EXPECT_EQ(empty.get_num_scanlines(), 0);
}

TEST(ScanlineRasterizer, EvenOddAndGamma) {
    // Two passes in the same direction give a winding number of 2: filled under the non-zero rule,
    // empty under even-odd. A single pass would be filled under both and could not tell them
    // apart.
    auto square_twice = [](ScanlineRasterizer& r) {
        for (int pass = 0; pass < 2; ++pass) {
            r.move_to(0, 0);
            r.line_to(1, 0);
            r.line_to(1, 1);
            r.line_to(0, 1);
            r.close_polygon();
        }
        r.sort_cells();
        return (*r.sweep_scanline(0))[0];
    };
    ScanlineRasterizer non_zero;
    EXPECT_EQ(square_twice(non_zero), 255);
    ScanlineRasterizer even_odd;
    even_odd.fill_rule = ScanlineRasterizer::FILL_EVEN_ODD;
    EXPECT_EQ(square_twice(even_odd), 0);

    ScanlineRasterizer g;
    g.set_gamma(2.0);
    g.move_to(0, 0);
    g.line_to(0.5, 0);
    g.line_to(0.5, 1);
    g.line_to(0, 1);
    g.close_polygon();
    g.sort_cells();
    EXPECT_EQ((*g.sweep_scanline(0))[0], 64);  // (128 / 255)^2 * 255 + 0.5
}

TEST(GlyphBitmap, RowsAreReversedSoTheTopComesFirst) {
    ScanlineRasterizer r;
    r.move_to(0, 0);
    r.line_to(1, 0);
    r.line_to(1, 1);
    r.line_to(0, 1);
    r.close_polygon();
    // Scanline 0 is {255, 0} and scanline 1 has no cells. The bitmap puts scanline 1 first and
    // fills it with zeros, so both rows keep two columns.
    const auto bitmap = sweep_bitmap(r);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->rows, 2);
    EXPECT_EQ(bitmap->cols, 2);
    EXPECT_EQ(bitmap->pixels, (std::vector<std::uint8_t>{0, 0, 255, 0}));
}

TEST(GlyphGrid, CropsTopAlignsAndRightAligns) {
    // Lights rows 1 to 10 and columns 1 to width inside a dark margin, so the crop has something
    // to remove on each side.
    auto box = [](int width) {
        GlyphBitmap b;
        b.rows = 12;
        b.cols = width + 3;
        b.pixels.assign(static_cast<std::size_t>(b.rows * b.cols), 0);
        for (int r = 1; r < 11; ++r)
            for (int c = 1; c <= width; ++c) b.pixels[static_cast<std::size_t>(r * b.cols + c)] = 200;
        // This is the first lit column of the second lit row. Its value equals the threshold
        // passed below, so it appears as the additional 0 in five[1]; in the wider box that column
        // is cut away.
        b.pixels[static_cast<std::size_t>(2 * b.cols + 1)] = 56;  // not above the threshold
        return b;
    };
    const auto five = glyph_grid(box(5), 7, 9, 56);
    ASSERT_EQ(five.size(), 9u);  // 10 lit rows: the tenth is dropped
    EXPECT_EQ(five[0], (std::vector<std::uint8_t>{0, 0, 1, 1, 1, 1, 1}));
    EXPECT_EQ(five[1], (std::vector<std::uint8_t>{0, 0, 0, 1, 1, 1, 1}));
    const auto nine = glyph_grid(box(9), 7, 9, 56);
    EXPECT_EQ(nine[0], (std::vector<std::uint8_t>(7, 1)));  // columns 2..8 of the box
    EXPECT_EQ(nine[1], (std::vector<std::uint8_t>(7, 1)));  // column 0 of the box is cut off

    const GlyphGrid zeros(9, std::vector<std::uint8_t>(7, 0));
    // A missing bitmap and one with nothing above the threshold both give a full-sized grid of
    // zeros, not an empty one.
    EXPECT_EQ(glyph_grid(std::nullopt, 7, 9, 56), zeros);
    GlyphBitmap dim = box(3);
    for (auto& p : dim.pixels) p = std::min<std::uint8_t>(p, 50);
    EXPECT_EQ(glyph_grid(dim, 7, 9, 56), zeros);
}

TEST(OutlineFlattening, QuadraticsSplitUntilWithinTolerance) {
    // The start point is not part of the result, so consecutive segments join without duplicates.
    // This curve rises just 0.25 above its chord, flat enough for one segment.
    EXPECT_EQ(flatten_quadratic({0, 0}, {1, 0.5}, {2, 0}), (std::vector<OutlinePoint>{{2, 0}}));
    const auto curve = flatten_quadratic({0, 0}, {50, 100}, {100, 0});
    ASSERT_GT(curve.size(), 4u);
    EXPECT_EQ(curve.back(), (OutlinePoint{100, 0}));
    // Halfway along the curve y is half the control point's 100. As the start is left out, that
    // point sits at size / 2 - 1; with 8 points, at index 3.
    EXPECT_DOUBLE_EQ(curve[curve.size() / 2 - 1].y, 50);  // the apex is a split point

    // A contour that starts on a control point begins at its last on-curve point and ends there.
    const auto closed = flatten_contour({{0, 10}, {10, 0}, {0, 0}}, {0, 1, 1});
    // In the second list 1 marks an on-curve point, 0 a quadratic control point and 2 a cubic one.
    EXPECT_EQ(closed.front(), (OutlinePoint{0, 0}));
    EXPECT_EQ(closed.back(), (OutlinePoint{0, 0}));
    // Two control points in a row meet at their midpoint; cubic points outside a run are skipped.
    const auto run = flatten_contour({{0, 0}, {0, 10}, {10, 10}, {10, 0}, {5, 5}}, {1, 0, 0, 1, 2});
    EXPECT_EQ(run.front(), (OutlinePoint{0, 0}));
    EXPECT_EQ(run.back(), (OutlinePoint{0, 0}));
    EXPECT_NE(std::find(run.begin(), run.end(), OutlinePoint{5, 10}), run.end());
    EXPECT_EQ(std::find(run.begin(), run.end(), OutlinePoint{5, 5}), run.end());
}

// A fixed system path: without this font the constructor throws, and the tests that use it fail
// instead of being skipped.
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TEST(ScaleformRenderer, MissingFontIsNamed) {
    try {
        ScaleformRenderer renderer("/nonexistent/radar.ttf");
        FAIL() << "a missing font must not construct";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Font not found: /nonexistent/radar.ttf");
    }
}

TEST(ScaleformRenderer, SpaceHasNoBitmap) {
    ScaleformRenderer renderer(kDejaVu);
    EXPECT_EQ(renderer.x_offset(), ScaleformRenderer::DEFAULT_X_OFFSET);
    // A space has no outline to render, so there is no bitmap and the image is an empty Mat, while
    // the grid keeps its nine rows of seven.
    EXPECT_FALSE(renderer.render_char(U' '));
    EXPECT_TRUE(renderer.render_char_image(U' ').empty());
    EXPECT_EQ(renderer.render_grid(U' '), GlyphGrid(9, std::vector<std::uint8_t>(7, 0)));
}

std::string grid_text(const ScaleformRenderer& renderer, char32_t ch) {
    std::ostringstream out;
    renderer.print_glyph(ch, out, 7, 9, ScaleformRenderer::DEFAULT_THRESHOLD);
    return out.str();
}

// The golden digit grids: "size N" headers, then per digit a "digit D" line and nine grid rows.
std::map<std::string, std::string> read_golden(const std::string& path) {
    std::ifstream in(path);
    std::map<std::string, std::string> golden;
    std::string line, key, size;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == ';') continue;
        if (line.rfind("size ", 0) == 0) {
            size = line.substr(5);
        } else if (line.rfind("digit ", 0) == 0) {
            key = size + "/" + line.substr(6);
        } else {
            // The key comes from the latest size and digit lines, for example "11/7", so these
            // must precede their rows. getline() removes the line end, which is put back to match
            // the printed grid.
            golden[key] += line + "\n";
        }
    }
    return golden;
}

TEST(ScaleformRenderer, ReproducesTheGoldenDigitGrids) {
    const char* data = std::getenv("QUILLANE_TEST_DATA");
    ASSERT_NE(data, nullptr);
    const auto golden = read_golden(std::string(data) + "/dejavu_digit_grids.txt");
    // Three sizes times ten digits. A file that cannot be opened gives an empty map and stops
    // here, before at() would throw for a missing key.
    ASSERT_EQ(golden.size(), 30u);
    for (int size : {10, 11, 12}) {
        ScaleformRenderer renderer(kDejaVu, size);
        for (char digit = '0'; digit <= '9'; ++digit) {
            const std::string key = std::to_string(size) + "/" + digit;
            const std::string rendered = grid_text(renderer, static_cast<char32_t>(digit));
            EXPECT_EQ(rendered, golden.at(key)) << "size " << size << " digit " << digit;
            // Rendering twice with one renderer shows that the first run leaves no state behind
            // that alters the second.
            EXPECT_EQ(grid_text(renderer, static_cast<char32_t>(digit)), rendered) << "not deterministic";
        }
    }
}

TEST(ScaleformRenderer, BitmapCoversTheFittedGlyph) {
    ScaleformRenderer renderer(kDejaVu, 11);
    const auto one = renderer.render_char(U'1');
    ASSERT_TRUE(one);
    // An 11-pixel digit spans about eight rows.
    EXPECT_GE(one->rows, 7);
    EXPECT_LE(one->rows, 10);
    const cv::Mat image = renderer.render_char_image(U'1');
    // The sizes have to agree before the loop, which reads the image within the bitmap's bounds.
    ASSERT_EQ(image.rows, one->rows);
    ASSERT_EQ(image.cols, one->cols);
    for (int r = 0; r < one->rows; ++r)
        for (int c = 0; c < one->cols; ++c) ASSERT_EQ(image.at<std::uint8_t>(r, c), one->at(r, c));
    // The one-step path has to match the bitmap passed through glyph_grid() with the same size and
    // threshold.
    EXPECT_EQ(renderer.render_grid(U'1'), glyph_grid(one, 7, 9, ScaleformRenderer::DEFAULT_THRESHOLD));
}

}  // namespace
}  // namespace quillane
