#pragma once
// Market price windows for the detector's tests, benchmark and screenshots: a generated RGBA
// "MARKET PRICE" label (white, alpha carrying the letters' shape), the assets folder a detector
// reads (label and market packs), and frames with market windows drawn as the game draws them (the
// label, two name lines, the 5 x 2 value cells and the tier at the default regions, on a
// semi-transparent dark ground over the scene).
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <opencv2/core/mat.hpp>

#include "support/glyph_renderer.h"
#include "support/market_packs.h"

namespace quillane::testing {

// The label: binary alpha (the letters at 255, a two-pixel transparent border), white colour.
cv::Mat market_label_bgra(const GlyphRenderer& renderer);
// Any template with alpha (the other detectors' templates in tests): a white filled shape.
cv::Mat simple_template_bgra(int width, int height);
// Writes an image as PNG (throws on failure).
void write_png(const std::filesystem::path& path, const cv::Mat& image);

// <dir>/market_price_label.png and <dir>/stpk/market_{digits,text,tiers}.stpk.
void write_market_assets(const std::filesystem::path& dir, const GlyphRenderer& renderer);

struct MarketWindowContent {
    std::string name1 = "ARMAX BP-18 (L)";
    std::string name2;
    std::array<std::string, 5> markup{"125.50%", "118.20%", "110.00%", "105.40%", "103.10%"};
    std::array<std::string, 5> sales{"2.51PED", "15.30PED", "80.20PED", "1.2kPED", "7.22kPED"};
    std::string tier = "3";
    MarketTextStyle cell_style;  // of every value cell
};

// A scene: plain grey (seed 0) or seeded random bright and dark blocks.
cv::Mat market_scene(int width, int height, std::uint32_t seed = 0);
// A bright flat area (grey 235) at the rectangle.
void draw_bright_area(cv::Mat& frame, int x, int y, int width, int height);
// Draws a window whose label's top-left corner is at (x, y); parts outside the frame are cut off.
void draw_market_window(cv::Mat& frame, const GlyphRenderer& renderer, const cv::Mat& label_bgra, int x, int y,
                        const MarketWindowContent& content = {});

}  // namespace quillane::testing
