#pragma once
// Renders text in a fixed Debian font (DejaVu Sans, fonts-dejavu-core) for the skill scanner's
// tests: anti-aliased lightness bitmaps of names, ranks and digits, template-pack entries made
// from them, and text drawn into BGR frames.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "ocr/common/stpk.h"

namespace quillane::testing {

class GlyphRenderer {
public:
    static std::filesystem::path default_font();

    // Throws std::runtime_error when the font cannot be loaded.
    explicit GlyphRenderer(int pixel_size = 11, const std::filesystem::path& font = default_font());
    ~GlyphRenderer();
    GlyphRenderer(const GlyphRenderer&) = delete;
    GlyphRenderer& operator=(const GlyphRenderer&) = delete;

    int pixel_size() const { return pixel_size_; }

    // The text's ink, cropped to it: CV_8UC1, 0 background up to 255 full ink. Empty for blank text.
    // letter_spacing pixels are added to every advance (negative: glyphs that touch).
    cv::Mat render(std::string_view utf8, int letter_spacing = 0) const;

    // A pack entry of the text: its bitmap, content size, and a grid_h x grid_w 4-bit grid of the
    // bitmap scaled to the grid.
    StpkEntry make_entry(std::string_view text, int grid_w, int grid_h) const;
    std::vector<StpkEntry> make_entries(const std::vector<std::string>& texts, int grid_w, int grid_h) const;
    // A pack header matching the renderer's font and size.
    StpkHeader make_header(int grid_w, int grid_h) const;

    // Draws the text into a BGR frame with its ink's top-left at (x, y), blended in the colour.
    void draw_text(cv::Mat& frame, int x, int y, std::string_view text, const cv::Scalar& bgr,
                   int letter_spacing = 0) const;

private:
    struct Face;
    Face* face_;
    int pixel_size_;
};

// The ten digit strings "0" to "9".
std::vector<std::string> digit_texts();

}  // namespace quillane::testing
