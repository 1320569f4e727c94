/*
 * Turns UTF-8 text into cropped ink bitmaps with FreeType and derives the rest from them. render()
 * is the centre: make_entry() scales its result down to a 4-bit grid, and draw_text() uses it as
 * the opacity of a colour blended into a frame. The constructor loads the font once, and later
 * calls share that face and its glyph slot, which each character load overwrites.
 */
#include "support/glyph_renderer.h"

#include <algorithm>
#include <stdexcept>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <opencv2/imgproc.hpp>

namespace quillane::testing {
namespace {

// Decodes UTF-8, taking the number of following bytes from the lead byte. For "é" (C3 A9) the lead
// gives one extra byte and the bits 3, then (3 << 6) | 0x29 = 0xE9. A sequence cut off by the end
// of the text yields the bits read so far. The input is expected to be well-formed.
std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const int extra = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : 3;
        char32_t code = extra == 0 ? c : extra == 1 ? (c & 0x1f) : extra == 2 ? (c & 0x0f) : (c & 0x07);
        for (int k = 1; k <= extra && i + k < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
        out.push_back(code);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

}  // namespace

// Owns the FreeType handles; defined here so that the header needs no FreeType include.
struct GlyphRenderer::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

std::filesystem::path GlyphRenderer::default_font() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }

GlyphRenderer::GlyphRenderer(int pixel_size, const std::filesystem::path& font)
    : face_(new Face), pixel_size_(pixel_size) {
    // The order matters, as each step needs the one before it and the first failure skips the
    // rest. A width of 0 means the same as the height.
    if (FT_Init_FreeType(&face_->library) != 0 ||
        FT_New_Face(face_->library, font.string().c_str(), 0, &face_->face) != 0 ||
        FT_Set_Pixel_Sizes(face_->face, 0, static_cast<FT_UInt>(pixel_size)) != 0) {
        // The destructor does not run when a constructor throws, so everything is released here.
        // Closing the library also closes a face opened from it.
        if (face_->library) FT_Done_FreeType(face_->library);
        delete face_;
        throw std::runtime_error("cannot load the font " + font.string());
    }
}

GlyphRenderer::~GlyphRenderer() {
    // The face belongs to the library and has to go first.
    FT_Done_Face(face_->face);
    FT_Done_FreeType(face_->library);
    delete face_;
}

cv::Mat GlyphRenderer::render(std::string_view utf8, int letter_spacing) const {
    const auto codes = code_points(utf8);
    // FreeType gives these metrics in 1/64 pixel, so shifting by 6 leaves whole pixels.
    const int ascent = static_cast<int>(face_->face->size->metrics.ascender >> 6);
    const int height = static_cast<int>(face_->face->size->metrics.height >> 6) + 2;
    // A first pass only measures. Each glyph counts at least one column even when negative spacing
    // cancels its advance: advance 7 with spacing -2 adds 6. The extra pixel_size_ columns below
    // leave room for ink that reaches past the last advance.
    int width = 2;
    for (char32_t code : codes) {
        if (FT_Load_Char(face_->face, code, FT_LOAD_DEFAULT) == 0)
            width += std::max(static_cast<int>(face_->face->glyph->advance.x >> 6) + letter_spacing, 0) + 1;
    }
    cv::Mat canvas(height, width + pixel_size_, CV_8UC1, cv::Scalar(0));
    int pen = 1;
    for (char32_t code : codes) {
        if (FT_Load_Char(face_->face, code, FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot glyph = face_->face->glyph;
        const FT_Bitmap& bitmap = glyph->bitmap;
        for (unsigned r = 0; r < bitmap.rows; ++r) {
            for (unsigned c = 0; c < bitmap.width; ++c) {
                // Row ascent is the baseline and bitmap_top the glyph's height above it: with
                // ascent 11 and top 9, its first row lands on row 2.
                const int y = ascent - glyph->bitmap_top + static_cast<int>(r);
                const int x = pen + glyph->bitmap_left + static_cast<int>(c);
                if (y < 0 || y >= canvas.rows || x < 0 || x >= canvas.cols) continue;
                auto& pixel = canvas.at<std::uint8_t>(y, x);
                // The maximum keeps the stronger ink where tight spacing makes glyphs overlap.
                // Bitmap rows lie pitch bytes apart, which may be more than the width.
                pixel = std::max(pixel, bitmap.buffer[r * static_cast<unsigned>(bitmap.pitch) + c]);
            }
        }
        pen += static_cast<int>(glyph->advance.x >> 6) + letter_spacing;
    }
    std::vector<cv::Point> ink;
    cv::findNonZero(canvas, ink);
    if (ink.empty()) return {};
    // The clone gives the caller its own pixels instead of a view that keeps the whole canvas
    // alive.
    return canvas(cv::boundingRect(ink)).clone();
}

StpkEntry GlyphRenderer::make_entry(std::string_view text, int grid_w, int grid_h) const {
    StpkEntry entry;
    entry.text = std::string(text);
    entry.grid = cv::Mat(grid_h, grid_w, CV_8UC1, cv::Scalar(0));
    const cv::Mat bitmap = render(text);
    // Blank text keeps the all-zero grid and leaves the bitmap and size fields as StpkEntry sets
    // them.
    if (!bitmap.empty()) {
        cv::Mat scaled;
        // Stretches the ink to the full grid whatever its proportions. Area averaging lets every
        // source pixel count when shrinking; >> 4 then maps 0-255 to 0-15.
        cv::resize(bitmap, scaled, cv::Size(grid_w, grid_h), 0, 0, cv::INTER_AREA);
        for (int r = 0; r < grid_h; ++r)
            for (int c = 0; c < grid_w; ++c) entry.grid.at<std::uint8_t>(r, c) = scaled.at<std::uint8_t>(r, c) >> 4;
        entry.bitmap = bitmap;
        entry.bitmap_w = bitmap.cols;
        entry.bitmap_h = bitmap.rows;
        entry.content_w = bitmap.cols;
        entry.content_h = bitmap.rows;
    }
    return entry;
}

std::vector<StpkEntry> GlyphRenderer::make_entries(const std::vector<std::string>& texts, int grid_w,
                                                   int grid_h) const {
    std::vector<StpkEntry> entries;
    entries.reserve(texts.size());
    for (const auto& text : texts) entries.push_back(make_entry(text, grid_w, grid_h));
    return entries;
}

StpkHeader GlyphRenderer::make_header(int grid_w, int grid_h) const {
    StpkHeader header;
    header.grid_w = grid_w;
    header.grid_h = grid_h;
    header.font_size = pixel_size_;
    // Has to agree with the >> 4 in make_entry().
    header.bits_per_pixel = 4;
    header.font_name = "DejaVu Sans";
    return header;
}

void GlyphRenderer::draw_text(cv::Mat& frame, int x, int y, std::string_view text, const cv::Scalar& bgr,
                              int letter_spacing) const {
    const cv::Mat ink = render(text, letter_spacing);
    for (int r = 0; r < ink.rows; ++r) {
        for (int c = 0; c < ink.cols; ++c) {
            // Ink outside the frame is dropped, so x and y may be negative or near the edge.
            if (y + r < 0 || y + r >= frame.rows || x + c < 0 || x + c >= frame.cols) continue;
            const double a = ink.at<std::uint8_t>(r, c) / 255.0;
            auto& pixel = frame.at<cv::Vec3b>(y + r, x + c);
            // Ink 128 of colour 250 over a pixel of 30 gives about 140.
            for (int k = 0; k < 3; ++k) pixel[k] = cv::saturate_cast<std::uint8_t>(pixel[k] * (1 - a) + bgr[k] * a);
        }
    }
}

std::vector<std::string> digit_texts() {
    std::vector<std::string> digits;
    for (char d = '0'; d <= '9'; ++d) digits.emplace_back(1, d);
    return digits;
}

}  // namespace quillane::testing
