/*
 * Turns rendered text into template packs and into images of market window text. For a pack, the
 * ink is reduced to 4 bits, cut to its occupied columns and normalized into a fixed grid, and
 * write_market_packs gathers such entries into three files. For an image, a dark ground is mixed
 * over a bright gradient and the text is laid on top, either as one string or as separate glyphs
 * at a chosen gap. Both the packs and the glyph runs count a column only when it has two lit
 * pixels, so their cuts must stay in step.
 */
#include "support/market_packs.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "ocr/common/normalize_blob.h"
#include "support/stpk_writer.h"

namespace quillane::testing {
namespace {

// The reader clears pack values below the fixed text brightness on the 4-bit scale.
constexpr int MARKET_PACK_FLOOR = 5;

}  // namespace

std::filesystem::path market_font() { return "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf"; }

StpkEntry market_pack_entry(const GlyphRenderer& renderer, std::string_view text, int grid_w, int grid_h,
                            bool right_align) {
    return market_pack_entry_from_ink(text, renderer.render(text), grid_w, grid_h, right_align);
}

// The text only labels the entry; the grid comes from the ink alone. Empty ink gives an all-zero
// grid and leaves the bitmap and the content sizes at their defaults.
StpkEntry market_pack_entry_from_ink(std::string_view text, const cv::Mat& ink, int grid_w, int grid_h,
                                     bool right_align) {
    StpkEntry entry;
    entry.text = std::string(text);
    entry.grid = cv::Mat(grid_h, grid_w, CV_8UC1, cv::Scalar(0));
    if (ink.empty()) return entry;
    cv::Mat q(ink.size(), CV_8UC1);
    for (int r = 0; r < ink.rows; ++r) {
        for (int c = 0; c < ink.cols; ++c) {
            // Dividing by 16 maps 0..255 to 0..15. An ink value of 80 gives 5 and is kept, while
            // 79 gives 4 and is cleared to 0.
            const int v = std::min(ink.at<std::uint8_t>(r, c) / 16, 15);
            q.at<std::uint8_t>(r, c) = static_cast<std::uint8_t>(v < MARKET_PACK_FLOOR ? 0 : v);
        }
    }
    // The reader's blob runs over the columns with at least two lit pixels; so does the template.
    int first = -1;
    int last = -1;
    for (int c = 0; c < q.cols; ++c) {
        // Thin columns are dropped only at the two ends; one that lies between counted columns
        // stays inside first..last.
        if (cv::countNonZero(q.col(c)) < 2) continue;
        if (first < 0) first = c;
        last = c;
    }
    // Ink without any counted column, such as a dash one pixel high, keeps its full width, so that
    // normalize_blob never gets the range -1..-1.
    if (first < 0) {
        first = 0;
        last = q.cols - 1;
    }
    entry.grid = normalize_blob(q, first, last, 0, q.rows, grid_w, grid_h, right_align);
    // Both ends are inclusive: columns 2 to 7 make a width of 6.
    entry.content_w = last - first + 1;
    std::vector<cv::Point> lit;
    // The height is taken over all lit pixels of q, even those in columns outside first..last.
    cv::findNonZero(q, lit);
    if (!lit.empty()) entry.content_h = cv::boundingRect(lit).height;
    // This is the uncut 8-bit ink, not q. Assigning a cv::Mat shares its pixels, so a later write
    // to the caller's ink would show in the entry.
    entry.bitmap = ink;
    entry.bitmap_w = ink.cols;
    entry.bitmap_h = ink.rows;
    return entry;
}

std::vector<StpkEntry> market_pack_entries(const GlyphRenderer& renderer, const std::vector<std::string>& texts,
                                           int grid_w, int grid_h, bool right_align) {
    std::vector<StpkEntry> entries;
    entries.reserve(texts.size());
    for (const auto& text : texts) entries.push_back(market_pack_entry(renderer, text, grid_w, grid_h, right_align));
    return entries;
}

std::vector<std::string> market_digit_texts() {
    std::vector<std::string> texts = digit_texts();
    for (const char* t : {".", ",", "%", "+", ">", "-", "N", "/", "A", "M", "k", "P", "E", "D", "C", "m", "u"})
        texts.emplace_back(t);
    return texts;
}

std::vector<std::string> market_name_texts() {
    std::vector<std::string> texts;
    for (char c = 'A'; c <= 'Z'; ++c) texts.emplace_back(1, c);
    for (char c = '0'; c <= '9'; ++c) texts.emplace_back(1, c);
    for (const char* t : {"(", ")", ",", ".", "-", "'", "!", "%", "$", "/"}) texts.emplace_back(t);
    return texts;
}

MarketPackFiles write_market_packs(const std::filesystem::path& dir, const GlyphRenderer& renderer) {
    const MarketPackFiles files{dir / "market_digits.stpk", dir / "market_text.stpk", dir / "market_tiers.stpk"};
    auto digits = market_pack_entries(renderer, market_digit_texts(), MARKET_DIGIT_GRID_W, MARKET_DIGIT_GRID_H, true);
    // Tokens that column occupancy cuts apart: "N/A", and the suffixes whose "m" or "M" loses its
    // first stroke to a valley.
    for (const char* token : {"N/A", "mPEC", "MPED"})
        digits.push_back(market_pack_entry(renderer, token, MARKET_DIGIT_GRID_W, MARKET_DIGIT_GRID_H, true));
    write_stpk_file(files.digits, write_stpk(renderer.make_header(MARKET_DIGIT_GRID_W, MARKET_DIGIT_GRID_H), digits));
    write_stpk_file(files.text, write_stpk(renderer.make_header(MARKET_TEXT_GRID_W, MARKET_TEXT_GRID_H),
                                           market_pack_entries(renderer, market_name_texts(), MARKET_TEXT_GRID_W,
                                                               MARKET_TEXT_GRID_H, false)));
    write_stpk_file(files.tiers, write_stpk(renderer.make_header(MARKET_DIGIT_GRID_W, MARKET_DIGIT_GRID_H),
                                            market_pack_entries(renderer, digit_texts(), MARKET_DIGIT_GRID_W,
                                                                MARKET_DIGIT_GRID_H, true)));
    return files;
}

namespace {

// The game world behind the window: a bright gradient that the dark ground keeps below the text
// threshold.
cv::Mat market_ground(const MarketTextStyle& style) {
    cv::Mat region(style.height, style.width, CV_8UC3);
    const cv::Vec3d ground(22, 18, 14);
    for (int r = 0; r < region.rows; ++r) {
        for (int c = 0; c < region.cols; ++c) {
            // The scene rises from 120 at the left edge to 230 at the right, and the max avoids a
            // division by zero in a one-column region. With ground_alpha 0.8 the first channel
            // ends at 230 * 0.2 + 22 * 0.8 = 63.6, still under the threshold of 80; a lower
            // ground_alpha can lift it above.
            const double scene = 120.0 + 110.0 * c / std::max(region.cols - 1, 1);
            auto& pixel = region.at<cv::Vec3b>(r, c);
            for (int k = 0; k < 3; ++k)
                pixel[k] =
                    cv::saturate_cast<std::uint8_t>(scene * (1 - style.ground_alpha) + ground[k] * style.ground_alpha);
        }
    }
    return region;
}

// Blends by ink strength but never darkens a channel. On a pixel of 60, ink 51 (a = 0.2) with
// colour 255 gives 48 + 51 = 99; colour 0, as in the red of cyan, would give 48, so 60 stays. Ink
// outside the region is dropped.
void blend_ink(cv::Mat& region, const cv::Mat& ink, int x, int y, const cv::Scalar& colour) {
    for (int r = 0; r < ink.rows; ++r) {
        for (int c = 0; c < ink.cols; ++c) {
            if (y + r < 0 || y + r >= region.rows || x + c < 0 || x + c >= region.cols) continue;
            const double a = ink.at<std::uint8_t>(r, c) / 255.0;
            auto& pixel = region.at<cv::Vec3b>(y + r, x + c);
            for (int k = 0; k < 3; ++k)
                pixel[k] =
                    cv::saturate_cast<std::uint8_t>(std::max(pixel[k] * (1 - a) + colour[k] * a, 0.0 + pixel[k]));
        }
    }
}

}  // namespace

cv::Mat render_market_glyph_run(const GlyphRenderer& renderer, const std::vector<std::string>& glyphs, int gap,
                                const MarketTextStyle& style) {
    cv::Mat region = market_ground(style);
    std::vector<cv::Mat> inks;
    int height = 0;
    for (const auto& glyph : glyphs) {
        // Each glyph cut to the columns that the reader counts (two pixels at the text threshold),
        // so that gap 0 joins two glyphs into one blob.
        const cv::Mat ink = renderer.render(glyph);
        int first = ink.cols;
        int last = -1;
        for (int c = 0; c < ink.cols; ++c) {
            int lit = 0;
            // 80 is MARKET_PACK_FLOOR on the 8-bit scale (5 * 16), so this counts the same columns
            // as market_pack_entry_from_ink. Change the two together.
            for (int r = 0; r < ink.rows; ++r) lit += ink.at<std::uint8_t>(r, c) >= 80 ? 1 : 0;
            if (lit < 2) continue;
            first = std::min(first, c);
            last = c;
        }
        inks.push_back(last < 0 ? ink : ink.colRange(first, last + 1).clone());
        height = std::max(height, inks.back().rows);
    }
    // Centres the tallest glyph and rests the others on its bottom edge. With a region height of
    // 14 and a tallest glyph of 9, the top is (14 - 9) / 2 = 2 and the baseline 11, so a glyph of
    // 7 starts at row 4. If the tallest exceeds the region, it starts at row 0 and loses its lower
    // rows.
    const int baseline = std::max((style.height - height) / 2, 0) + height;
    int x = style.left;
    for (const cv::Mat& ink : inks) {
        blend_ink(region, ink, x, baseline - ink.rows, style.colour * style.brightness);
        x += ink.cols + gap;
    }
    return region;
}

cv::Mat render_market_region(const GlyphRenderer& renderer, std::string_view text, const MarketTextStyle& style) {
    cv::Mat region = market_ground(style);
    // Rendered here only to learn whether there is ink and how high it is for centring; draw_text
    // does the drawing.
    const cv::Mat ink = renderer.render(text);
    if (ink.empty()) return region;
    renderer.draw_text(region, style.left, std::max((style.height - ink.rows) / 2, 0), text,
                       style.colour * style.brightness);
    return region;
}

}  // namespace quillane::testing
