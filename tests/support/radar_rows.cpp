/*
 * Draws white digits over a flat scene and turns such drawings into a digit pack, so crops, frames
 * and pack share one font. write_radar_pack takes its glyphs from radar_digit_glyph, which draws a
 * row with draw_radar_row, passes it through prepare_row_intensity and cuts one digit out of the
 * result. draw_radar_frame places its digits straight into a whole frame, with sizes and positions
 * derived from the radar's radius. The specks come from a generator with a fixed seed, so repeated
 * calls with equal input draw the same crop.
 */
#include "support/radar_rows.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "ocr/radar/radar_row_reader.h"
#include "support/glyph_renderer.h"
#include "support/stpk_writer.h"

namespace quillane::testing {

// Throws if the row can't be prepared or doesn't split into five digits; write_radar_pack then
// stops before it writes its file.
cv::Mat radar_digit_glyph(int size, char digit) {
    // The digit as the reader sees it in a clean row of five on a dark scene: prepared, cut to
    // the row's text band and to the digit's columns.
    const char first = digit < '5' ? '0' : '5';
    // For '7' the row is "56789" and the digit is run 2 of it.
    std::string row;
    for (char d = first; d < first + 5; ++d) row += d;
    // The extra pixel of spacing helps keep a blank column between neighbours, which the split
    // into runs below depends on.
    const RadarRowStyle style{.font_px = size / 2, .letter_spacing = 1, .coloured_noise = false};
    const cv::Mat crop = draw_radar_row(row, style);
    cv::Mat grey;
    cv::cvtColor(crop, grey, cv::COLOR_BGR2GRAY);
    const auto prep = prepare_row_intensity(grey, crop, 10);
    if (!prep) throw std::runtime_error("no radar row for " + row);
    const cv::Mat band = prep->intensity_bin.rowRange(prep->text_top, prep->text_top + prep->text_h);
    // First and last column, both inclusive, of each stretch with ink. Touching digits merge into
    // one run and a broken digit gives two, so a count other than five is refused.
    std::vector<std::pair<int, int>> runs;
    for (int c = 0; c < band.cols; ++c) {
        if (cv::countNonZero(band.col(c)) == 0) continue;
        if (!runs.empty() && runs.back().second == c - 1) runs.back().second = c;
        else runs.emplace_back(c, c);
    }
    if (runs.size() != 5) throw std::runtime_error("the digits of " + row + " touch");
    const auto [x0, x1] = runs[static_cast<std::size_t>(digit - first)];
    const cv::Mat column = band.colRange(x0, x1 + 1);
    // The bounding box also trims the blank rows a shorter digit leaves in the band. The clone
    // gives the caller its own pixels instead of a view into the row.
    std::vector<cv::Point> lit;
    cv::findNonZero(column, lit);
    return column(cv::boundingRect(lit)).clone();
}

void write_radar_pack(const std::filesystem::path& path, const RadarPackSpec& spec) {
    StpkHeader header;
    header.grid_w = RADAR_PACK_GRID_W;
    header.grid_h = RADAR_PACK_GRID_H;
    header.font_size = spec.sizes.empty() ? 0 : spec.sizes.front();
    header.bits_per_pixel = 4;
    header.font_name = "DejaVu Sans";
    std::vector<StpkEntry> entries;
    // Counts the entries written across all sizes; a missing digit doesn't advance it. With the
    // default sizes, 16 starts "16|0", "1:16", " 16@2 ", "3". Size 22 then starts at form 2 with "
    // 22@0 ", and its digit 1 gets form 3 but is written "22|1", because a lone digit is used only
    // for the header's font size.
    int form = 0;
    for (int size : spec.sizes) {
        for (char digit = '0'; digit <= '9'; ++digit) {
            if (spec.missing && spec.missing->first == size && spec.missing->second == digit) continue;
            const std::string s = std::to_string(size);
            const std::string d(1, digit);
            StpkEntry entry;
            switch (form++ % 4) {
                case 0: entry.text = s + "|" + d; break;
                case 1: entry.text = d + ":" + s; break;
                case 2: entry.text = " " + s + "@" + d + " "; break;
                default: entry.text = size == header.font_size ? d : s + "|" + d; break;
            }
            entry.grid = cv::Mat::zeros(RADAR_PACK_GRID_H, RADAR_PACK_GRID_W, CV_8UC1);
            const cv::Mat glyph = radar_digit_glyph(size, digit);
            const int w = std::min(glyph.cols, RADAR_PACK_GRID_W);
            const int h = std::min(glyph.rows, RADAR_PACK_GRID_H);
            // A glyph 10 rows high lands in grid rows 24 to 33. One larger than the grid loses its
            // top rows and right columns.
            glyph(cv::Rect(0, glyph.rows - h, w, h)).copyTo(entry.grid(cv::Rect(0, RADAR_PACK_GRID_H - h, w, h)));
            entry.content_w = w;
            entry.content_h = h;
            entries.push_back(std::move(entry));
        }
    }
    write_stpk_file(path, write_stpk(header, entries));
}

// The width both drawings have in common cancels out, which leaves the step from one digit to the
// next, letter spacing included.
double radar_row_pitch(const RadarRowStyle& style) {
    const GlyphRenderer renderer(style.font_px);
    const cv::Mat two = renderer.render("00", style.letter_spacing);
    const cv::Mat one = renderer.render("0");
    return two.cols - one.cols;
}

cv::Mat draw_radar_row(const std::string& digits, const RadarRowStyle& style) {
    const GlyphRenderer renderer(style.font_px);
    const cv::Mat ink = renderer.render(digits, style.letter_spacing);
    const int m = style.margin;
    const cv::Scalar ground = style.bright ? cv::Scalar(165, 190, 180) : cv::Scalar(28, 34, 24);
    cv::Mat crop(ink.rows + 2 * m, ink.cols + 2 * m, CV_8UC3, ground);
    std::mt19937 random(7);
    if (style.coloured_noise) {
        std::uniform_int_distribution<int> x(0, crop.cols - 1), y(0, crop.rows - 1);
        const cv::Vec3b colours[] = {{0, 200, 255}, {255, 60, 0}, {40, 220, 40}};
        // A crop 60 columns wide gets 10 draws. They come before the text, so the letters cover
        // any speck beneath them.
        for (int i = 0; i < crop.cols / 6; ++i) crop.at<cv::Vec3b>(y(random), x(random)) = colours[i % 3];
    }
    // The shadow goes down first, one pixel right and below, so that the white digits stay whole
    // on top of it.
    if (style.bright) renderer.draw_text(crop, m + 1, m + 1, digits, cv::Scalar(20, 20, 20), style.letter_spacing);
    renderer.draw_text(crop, m, m, digits, cv::Scalar(255, 255, 255), style.letter_spacing);
    return crop;
}

}  // namespace quillane::testing

namespace quillane::testing {

cv::Mat draw_radar_frame(const RadarFrameSpec& spec) {
    const cv::Scalar scene = spec.bright ? cv::Scalar(165, 190, 180) : cv::Scalar(60, 75, 55);
    cv::Mat frame(spec.height, spec.width, CV_8UC3, scene);
    if (!spec.radar) return frame;
    const cv::Point centre(spec.cx, spec.cy);
    // The scale is 1 at radius 94, and the line widths, font and padding follow it down to fixed
    // minimums.
    const double s = spec.r / 94.0;
    cv::circle(frame, centre, spec.r, cv::Scalar(20, 22, 18), cv::FILLED, cv::LINE_AA);
    // The border leaves out its bottom arc, which the coordinate rows stand under.
    cv::ellipse(frame, centre, cv::Size(spec.r, spec.r), 0, 120, 420, cv::Scalar(250, 250, 250),
                std::max(2, static_cast<int>(2 * s)));
    // Integer division puts the rings of radius 94 at 18, 37, 56 and 75.
    for (int i = 1; i <= 4; ++i) cv::circle(frame, centre, spec.r * i / 5, cv::Scalar(110, 110, 110), 1, cv::LINE_AA);
    const int font_px = std::max(8, static_cast<int>(std::nearbyint(-2 + 12.87 * s)));
    const RadarRowStyle style{.font_px = font_px, .bright = spec.bright, .coloured_noise = false};
    const GlyphRenderer renderer(font_px);
    const int pad = std::max(1, static_cast<int>(std::nearbyint(s)));
    // With the default spec the font is 11, the padding 1 and the left edge 456; the rows are 14
    // high and start at y 394 and 411, so they don't overlap.
    const int left = spec.cx + static_cast<int>(std::nearbyint(-0.48 * spec.r)) + 1;
    const int lon_top = spec.cy + static_cast<int>(std::nearbyint(1.01 * spec.r)) - pad;
    const int lat_top = spec.cy + static_cast<int>(std::nearbyint(1.191 * spec.r)) - pad;
    const int row_h = std::max(5, static_cast<int>(std::nearbyint(0.13 * spec.r)) + 2 * pad);
    for (const auto& [digits, top] : {std::pair{spec.lon, lon_top}, std::pair{spec.lat, lat_top}}) {
        const cv::Mat ink = renderer.render(digits);
        const int y = top + (row_h - ink.rows) / 2;
        if (style.bright) renderer.draw_text(frame, left + 1, y + 1, digits, cv::Scalar(20, 20, 20));
        renderer.draw_text(frame, left, y, digits, cv::Scalar(255, 255, 255));
    }
    return frame;
}

}  // namespace quillane::testing
