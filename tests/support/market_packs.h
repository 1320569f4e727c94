#pragma once
// Market window fixtures for the market readers' tests and benchmark: template packs of DejaVu
// Sans glyphs placed as the reader places a candidate (4-bit ink, faint values cleared, cut to its
// tight box, resting on the grid's bottom row, flush right for digits and tiers and flush left for
// names), and value cells and name lines drawn as the game draws them: white or cyan text on a
// semi-transparent dark ground over a bright scene.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "ocr/common/stpk.h"
#include "support/glyph_renderer.h"

namespace quillane::testing {

// The font of the fixtures (a bold face: the game's window text has no one-pixel strokes, which
// column occupancy would lose), its size, and the grid sizes of their packs.
std::filesystem::path market_font();
inline constexpr int MARKET_FONT_PX = 12;
inline constexpr int MARKET_DIGIT_GRID_W = 14;
inline constexpr int MARKET_DIGIT_GRID_H = 12;
inline constexpr int MARKET_TEXT_GRID_W = 12;
inline constexpr int MARKET_TEXT_GRID_H = 13;

// One pack entry of the rendered text, placed by the reader's rule.
StpkEntry market_pack_entry(const GlyphRenderer& renderer, std::string_view text, int grid_w, int grid_h,
                            bool right_align);
// The same of an ink image (CV_8UC1, 0..255).
StpkEntry market_pack_entry_from_ink(std::string_view text, const cv::Mat& ink, int grid_w, int grid_h,
                                     bool right_align);
std::vector<StpkEntry> market_pack_entries(const GlyphRenderer& renderer, const std::vector<std::string>& texts,
                                           int grid_w, int grid_h, bool right_align);

// What value cells show: the digits, ".", ",", "%", "+", ">", "-", "N", "/", "A" and the letters of
// the unit suffixes.
std::vector<std::string> market_digit_texts();
// The characters an item name may hold (upper-case letters, digits, "(),.-'!%$/").
std::vector<std::string> market_name_texts();

struct MarketPackFiles {
    std::filesystem::path digits;  // market_digits.stpk: market_digit_texts, "N/A", "mPEC" and "MPED"
    std::filesystem::path text;    // market_text.stpk: market_name_texts
    std::filesystem::path tiers;   // market_tiers.stpk: the digits
};
// Writes the three packs into dir.
MarketPackFiles write_market_packs(const std::filesystem::path& dir, const GlyphRenderer& renderer);

struct MarketTextStyle {
    cv::Scalar colour{255, 255, 255};  // BGR; cyan is {255, 255, 0}
    double brightness = 1.0;           // below 1: faint text (a more transparent window)
    double ground_alpha = 0.8;         // opacity of the window's dark ground over the scene
    int width = 100;
    int height = 14;
    int left = 3;  // where the ink starts
};

// A region of the window showing the text (a cell by default; a name line with width 340, height
// 16). Blank text gives the bare ground.
cv::Mat render_market_region(const GlyphRenderer& renderer, std::string_view text, const MarketTextStyle& style = {});

// A region with the glyphs' inks side by side, resting on one baseline, each cut to the columns
// the reader counts and gap columns apart (0: glyphs that touch). For glyphs without descenders,
// such as digits.
cv::Mat render_market_glyph_run(const GlyphRenderer& renderer, const std::vector<std::string>& glyphs, int gap,
                                const MarketTextStyle& style = {});

inline cv::Scalar market_cyan() { return {255, 255, 0}; }

}  // namespace quillane::testing
