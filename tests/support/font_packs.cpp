/*
 * Draws text and digits into small colour cells and writes glyph packs for the same fonts. The
 * digit pack takes its grids from a drawn cell passed through points_intensity and normalize_blob,
 * so the drawing helpers here also shape the pack's contents. Colours are in OpenCV's blue, green,
 * red order.
 */
#include "support/font_packs.h"

#include <opencv2/imgproc.hpp>

#include "ocr/common/normalize_blob.h"
#include "ocr/scanner/digit_reading.h"
#include "support/stpk_writer.h"

namespace quillane::testing {

cv::Scalar cell_white() { return {235, 235, 235}; }
cv::Scalar cell_orange() { return {30, 150, 255}; }
cv::Scalar cell_background() { return {24, 22, 20}; }

cv::Mat draw_cell(const GlyphRenderer& font, std::string_view text, const cv::Scalar& colour, int width, int height,
                  int x, int y) {
    cv::Mat cell(height, width, CV_8UC3, cell_background());
    font.draw_text(cell, x, y, text, colour);
    return cell;
}

namespace {

// The first and last column of the ink that a white cell shows (lighter than read_points' white
// level once blended over the background).
std::pair<int, int> visible_columns(const cv::Mat& ink) {
    // Both stay -1 when no pixel is light enough.
    int first = -1, last = -1;
    for (int c = 0; c < ink.cols; ++c)
        for (int r = 0; r < ink.rows; ++r) {
            const double a = ink.at<std::uint8_t>(r, c) / 255.0;
            // Blends the first channel as drawing would: ink 51 is an alpha of 0.2, giving 24 *
            // 0.8 + 235 * 0.2 = 66.2 to compare with the threshold.
            if (cell_background()[0] * (1 - a) + cell_white()[0] * a > WHITE_MIN_BRIGHTNESS) {
                if (first < 0) first = c;
                last = c;
                break;
            }
        }
    return {first, last};
}

}  // namespace

cv::Mat draw_digits_cell(const GlyphRenderer& font, std::string_view digits, const cv::Scalar& colour, int gap,
                         int width, int height) {
    cv::Mat cell(height, width, CV_8UC3, cell_background());
    int next_visible = 3;  // where the next digit's visible ink starts
    for (const char d : digits) {
        if (d == ' ') {
            // Comes on top of the gap already added after the previous digit.
            next_visible += 2;
            continue;
        }
        const cv::Mat ink = font.render(std::string(1, d));
        // Measured as white whatever the colour, so the same digits take the same columns in each
        // colour.
        const auto [first, last] = visible_columns(ink);
        // Places the visible ink, not the bitmap's edge, at next_visible. With next_visible 3,
        // first 2, last 7 and gap 1, x is 1, the ink covers columns 3 to 8 and the next digit
        // starts at 10, leaving column 9 blank.
        const int x = next_visible - first;
        // Every digit of the font stands on the same baseline: align the bottoms.
        font.draw_text(cell, x, height - 3 - ink.rows, std::string(1, d), colour);
        next_visible = x + last + 1 + gap;
    }
    return cell;
}

cv::Mat to_gray(const cv::Mat& cell_bgr) {
    cv::Mat gray;
    cv::cvtColor(cell_bgr, gray, cv::COLOR_BGR2GRAY);
    return gray;
}

cv::Mat digit_grid(const GlyphRenderer& font, char digit) {
    // The gap of 0 has no effect on a single digit.
    const cv::Mat cell = draw_digits_cell(font, std::string(1, digit), cell_white(), 0, 16, 20);
    const PointsImage image = points_intensity(to_gray(cell), cell);
    return normalize_blob(image.intensity, 0, image.intensity.cols - 1, 0, image.intensity.rows, DIGIT_GRID_W,
                          DIGIT_GRID_H);
}

void write_font_packs(const std::filesystem::path& folder, const GlyphRenderer& names,
                      const std::vector<std::string>& skills, const std::vector<std::string>& ranks,
                      const std::vector<const GlyphRenderer*>& digit_fonts) {
    std::filesystem::create_directories(folder);
    // The 16 by 8 size must match the one given to make_entries below.
    const StpkHeader header = names.make_header(16, 8);
    // An empty list writes no file, so one already in the folder stays as it was.
    if (!skills.empty())
        write_stpk_file(folder / "skill_names.stpk", write_stpk(header, names.make_entries(skills, 16, 8)));
    if (!ranks.empty())
        write_stpk_file(folder / "skill_ranks.stpk", write_stpk(header, names.make_entries(ranks, 16, 8)));
    if (!digit_fonts.empty()) {
        std::vector<StpkEntry> entries;
        for (const auto* font : digit_fonts)
            for (const auto& d : digit_texts()) {
                StpkEntry entry = font->make_entry(d, DIGIT_GRID_W, DIGIT_GRID_H);
                // Replaces the grid from make_entry; d[0] means each digit text is taken as one
                // character.
                entry.grid = digit_grid(*font, d[0]);
                entries.push_back(std::move(entry));
            }
        write_stpk_file(folder / "digits.stpk",
                        write_stpk(digit_fonts.front()->make_header(DIGIT_GRID_W, DIGIT_GRID_H), entries));
    }
}

std::vector<std::string> many_skill_names(int n) {
    static const char* const FIRST[] = {"Alert",  "Basic",  "Combat", "Deep",   "Field",    "Heavy",
                                        "Light",  "Mining", "Power",  "Rapid",  "Survival", "Tactical",
                                        "Weapon", "Zoo",    "Long",   "Shadow", "Medical"};
    static const char* const SECOND[] = {"Archery", "Botany",  "Carving", "Dexterity",  "Engineering",
                                         "Fishing", "Gunnery", "Hunting", "Inspection", "Jamming"};
    std::vector<std::string> out;
    for (const char* first : FIRST)
        for (const char* second : SECOND) {
            // Tested before adding, so 0 gives an empty list. For 12, the result is ten "Alert"
            // names, then "Basic Archery" and "Basic Botany". The words make 17 * 10 = 170 names,
            // the most a larger n can give.
            if (static_cast<int>(out.size()) == n) return out;
            out.push_back(std::string(first) + " " + second);
        }
    return out;
}

}  // namespace quillane::testing
