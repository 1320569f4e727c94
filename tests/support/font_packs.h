#pragma once
// Synthetic fixtures of the font matcher: the three template packs written from glyphs of the test
// font, and SKILLS-window cells drawn in that font (white or orange text on the dark panel).
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "support/glyph_renderer.h"

namespace quillane::testing {

// Text colours and the panel's background, as BGR.
cv::Scalar cell_white();
cv::Scalar cell_orange();
cv::Scalar cell_background();

// The digits pack's grid (fits the test font's digits at 11 and 12 pixels).
inline constexpr int DIGIT_GRID_W = 9;
inline constexpr int DIGIT_GRID_H = 13;

// A width x height BGR cell of the panel's background with the text's ink top-left at (x, y).
cv::Mat draw_cell(const GlyphRenderer& font, std::string_view text, const cv::Scalar& colour, int width, int height,
                  int x = 4, int y = 3);
// A cell of digits drawn one at a time, their ink as a white cell shows it `gap` empty columns
// apart (0: each touches the next); a blank adds two more empty columns.
cv::Mat draw_digits_cell(const GlyphRenderer& font, std::string_view digits, const cv::Scalar& colour, int gap,
                         int width, int height);
// The caller's standard BGR-to-grey conversion of a cell.
cv::Mat to_gray(const cv::Mat& cell_bgr);

// The 4-bit grid of a digit as a white cell of the font shows it, placed as read_points places a blob.
cv::Mat digit_grid(const GlyphRenderer& font, char digit);

// Writes skill_names.stpk and skill_ranks.stpk (font of `names`), and digits.stpk with one
// variant of every digit per renderer of digit_fonts, into folder. Empty lists skip a pack.
void write_font_packs(const std::filesystem::path& folder, const GlyphRenderer& names,
                      const std::vector<std::string>& skills, const std::vector<std::string>& ranks,
                      const std::vector<const GlyphRenderer*>& digit_fonts);

// n distinct skill-like names ("Alert Archery", "Alert Botany", ...), the same on every call.
std::vector<std::string> many_skill_names(int n);

}  // namespace quillane::testing
