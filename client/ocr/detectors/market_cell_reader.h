#pragma once
// Reads the small regions of a market price window: the item name lines, the ten value cells and
// the tier. The game draws the window with bright white or cyan text on a semi-transparent dark
// ground. Each region becomes a 4-bit intensity image, is cut into glyph blobs by column
// occupancy, and each blob (or a run of blobs that the game draws as one token) is scored against
// the 4-bit glyph grids of a template pack. Runs on the market price detector's thread as part of
// its frame; the packs are read and thresholded once, at construction.
//
//   MarketCellReader reader(MarketCellReader::default_stpk_dir(), "market_digits.stpk", "market_text.stpk");
//   const CellReading cell = reader.read_cell(frame(rect));
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace quillane {

class OcrTracer;

// Grey level below which a pixel is background (market_price_text_threshold's default); the fixed
// value also clears every pack grid value below TEXT_BRIGHTNESS_THRESHOLD / 16 at load.
inline constexpr int TEXT_BRIGHTNESS_THRESHOLD = 80;
// The widest single glyph of right-aligned (digits, tiers) and left-aligned (names) reading.
inline constexpr int MARKET_DIGIT_MAX_SINGLE_W = 8;
inline constexpr int MARKET_TEXT_MAX_SINGLE_W = 10;
// Lit pixels a column needs to belong to a blob.
inline constexpr int MARKET_MIN_COL_DENSITY = 2;
// Column sum (4-bit values) below which a column separates glyphs.
inline constexpr int MARKET_VALLEY_THRESHOLD = 23;
// The narrowest acceptable piece of a split.
inline constexpr int MARKET_MIN_SUB_BLOB_W = 3;
// A token is accepted only with a score above this.
inline constexpr double MARKET_MATCH_FLOOR = 0.4;
// The score of a narrow blob low in the band read as a decimal point in a value cell.
inline constexpr double MARKET_DECIMAL_POINT_SCORE = 0.9;
// A "." scoring at least this is left out of a cell's weakest link.
inline constexpr double MARKET_DOT_EXEMPTION = 0.75;
// Allowed difference between a run of blobs and a multi-character entry's content width.
inline constexpr int MARKET_MULTI_WIDTH_TOLERANCE = 5;

// One template pack as the reader uses it: the entries with their grids thresholded, split into
// single glyphs (content no wider than the grid) and multi-character tokens (a text of several
// characters with a content width); an entry may be in both lists.
struct MarketGlyph {
    std::string text;
    cv::Mat grid;  // grid_h x grid_w, CV_8UC1, 0..15
    int content_w = 0;
    int sum = 0;  // sum of the grid's values
};

struct MarketGlyphSet {
    std::vector<MarketGlyph> singles;
    std::vector<MarketGlyph> multis;
    int grid_w = 0;
    int grid_h = 0;
    bool loaded = false;  // the pack was read
};

// The blob matcher's result: the text of the emitted tokens, and the scores and tokens of the
// non-blank ones, in reading order.
struct BlobMatch {
    std::string text;
    std::vector<double> scores;
    std::vector<std::string> tokens;
};

struct CellReading {
    std::optional<double> value;
    std::string raw;  // empty for an empty or unreadable cell
    double confidence = 0.0;
    std::string worst_token;  // the token with the lowest score; empty when none
};

struct TextReading {
    std::string text;
    double confidence = 0.0;
    std::vector<double> char_scores;  // parallel to the text's characters, 1.0 at each blank
};

struct TierReading {
    std::optional<double> value;
    double confidence = 0.0;
};

class MarketCellReader {
public:
    static constexpr std::string_view TIER_PACK = "market_tiers.stpk";

    // "<assets>/stpk".
    static std::filesystem::path default_stpk_dir();

    // Loads the digit, name and tier packs from stpk_dir and logs what it found; a missing or
    // unreadable pack switches off only its own reading.
    MarketCellReader(const std::filesystem::path& stpk_dir, std::string_view digit_pack, std::string_view text_pack);

    // Trace lines of the glyphs (step MARKET_OCR) and formats (MARKET_CELL) go to this tracer.
    void set_tracer(std::shared_ptr<OcrTracer> tracer) { tracer_ = std::move(tracer); }
    // market_price_text_threshold, which the detector reads on every frame.
    void set_text_threshold(int threshold) { text_threshold_ = threshold; }
    int text_threshold() const { return text_threshold_; }

    const MarketGlyphSet& digits() const { return digits_; }
    const MarketGlyphSet& names() const { return names_; }
    const MarketGlyphSet& tiers() const { return tiers_; }

    // A value cell (BGR region). A dark cell is a valid empty state: absent, confidence 1.0. A lit
    // cell that yields no text: absent, confidence 0.0.
    CellReading read_cell(const cv::Mat& region) const;
    // An item name line.
    TextReading read_text(const cv::Mat& region) const;
    // The tier; the digit pack stands in for a missing tier pack.
    TierReading read_tier(const cv::Mat& region) const;

    // The blob matcher shared by the readers.
    BlobMatch match_blobs(const cv::Mat& region, const MarketGlyphSet& glyphs, bool right_aligned) const;
    // The grey image with the background cleared and the text stretched to the full range.
    cv::Mat text_intensity(const cv::Mat& region) const;

    // The markup format rule on a read markup cell of the period: a non-empty text that fails it
    // leaves the value absent and the confidence 0.0 (and is traced).
    void apply_markup_format_rule(CellReading& cell, std::string_view period) const;

private:
    struct DigitRead {
        std::string text;
        double confidence = 0.0;
        std::string worst;
    };
    DigitRead match_digits(const cv::Mat& region) const;
    bool tracing() const;

    MarketGlyphSet digits_;
    MarketGlyphSet names_;
    MarketGlyphSet tiers_;
    int text_threshold_ = TEXT_BRIGHTNESS_THRESHOLD;
    std::shared_ptr<OcrTracer> tracer_;
};

// The score of a placed candidate against a template grid: the best of the unshifted candidate
// and the candidate shifted one column left and right (characters land on slightly different
// sub-pixel positions in the game). Raw score: (6·O − 2·T − C) / (3·T) with T and C the sums of
// template and candidate and O the sum of their element-wise minimum; 1.0 for an exact match,
// −2/3 for an empty candidate, 0 for an empty template, −1 when the shapes differ.
double score_market_grid(const cv::Mat& candidate, const MarketGlyph& glyph);
double score_market_grid_raw(const cv::Mat& candidate, const cv::Mat& grid);

}  // namespace quillane
