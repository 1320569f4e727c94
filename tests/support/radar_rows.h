#pragma once
// Radar fixtures for the radar reader's tests: a digit pack drawn in DejaVu Sans the way the
// reader sees the game's digits (drawn at half the template size, enlarged twice, made binary, at
// the bottom left of the pack grid), and coordinate row crops drawn with the same font over dark
// or bright scenes.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace quillane::testing {

// The grid every fixture pack uses; large enough for the digits of size 38.
inline constexpr int RADAR_PACK_GRID_W = 26;
inline constexpr int RADAR_PACK_GRID_H = 34;

struct RadarPackSpec {
    std::vector<int> sizes{16, 22, 30, 38};
    // A (size, digit) left out of the pack.
    std::optional<std::pair<int, char>> missing;
};

// Writes the pack; entry texts cycle through "22|4", "4:22", "22@4" and, at the header's font
// size, the lone digit.
void write_radar_pack(const std::filesystem::path& path, const RadarPackSpec& spec = {});
// The digit as the pack holds it at that template size: CV_8UC1, 15 or 0, cut to its ink.
cv::Mat radar_digit_glyph(int size, char digit);

struct RadarRowStyle {
    int font_px = 11;            // half the template size
    bool bright = false;         // a bright scene (the text gets a dark shadow)
    int letter_spacing = 0;      // negative: digits that touch
    bool coloured_noise = true;  // saturated specks over the scene
    int margin = 3;
};

// A BGR crop of the digits in light text; the grey form is its cv::COLOR_BGR2GRAY.
cv::Mat draw_radar_row(const std::string& digits, const RadarRowStyle& style = {});
// The digits' advance in crop pixels at the style's font size.
double radar_row_pitch(const RadarRowStyle& style = {});

}  // namespace quillane::testing

namespace quillane::testing {

struct RadarFrameSpec {
    int width = 1000;
    int height = 600;
    int cx = 500;
    int cy = 300;
    int r = 94;
    std::string lon = "12345";
    std::string lat = "67890";
    bool bright = false;  // a bright scene around the radar and behind its text
    bool radar = true;    // false: the scene without a radar
};

// A synthetic game frame: a dark disc with a white border and four grey rings, and under it the
// Lon and Lat digits in the rows the radar reader expects at that radius.
cv::Mat draw_radar_frame(const RadarFrameSpec& spec = {});

}  // namespace quillane::testing
