/*
 * Turns a lit region of the market window into text, a number and a confidence, by comparing
 * cut-out glyphs with template grids held in memory. The constructor fills three glyph sets, and
 * the reading methods only consult them. Each reader first measures the brightest grey pixel
 * against text_threshold_ and returns early for a dark region; otherwise match_blobs quantises,
 * cuts and scores, and its caller condenses the token scores into one confidence. The threshold
 * and the tracer are the state that can change between reads, so a new threshold applies from the
 * next call. apply_markup_format_rule is a separate step on a finished cell reading.
 */
#include "ocr/detectors/market_cell_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <opencv2/imgproc.hpp>

#include "core/assets_dir.h"
#include "core/logging.h"
#include "ocr/common/normalize_blob.h"
#include "ocr/common/ocr_tracer.h"
#include "ocr/common/stpk.h"
#include "ocr/detectors/market_values.h"

namespace quillane {
namespace {

const Logger& market_reader_log() {
    static const Logger& log = get_logger("MarketPrice");
    return log;
}

// Pack grid values below this are cleared at load: the fixed text brightness on the 4-bit scale.
constexpr int PACK_GRID_FLOOR = TEXT_BRIGHTNESS_THRESHOLD / 16;
// A blob is cut by force from int(1.6 x widest) columns on: int(12.8) = 12 for digits and tiers,
// 16 for names.
constexpr double FORCE_SPLIT_FACTOR = 1.6;
constexpr int NARROW_PAIR_W = 2;
constexpr int NARROW_PAIR_GAP = 2;
constexpr int MIN_SPACE_GAP = 4;
// A decimal point's content lies only in this many rows at the bottom of the text band.
constexpr int DECIMAL_POINT_ROWS = 3;

// The characters an item name may hold.
bool is_name_char(std::string_view text) {
    // The filter works on bytes: an empty text, a text of several bytes and a lower-case letter
    // are all refused. Names therefore never get multi-character tokens.
    if (text.size() != 1) return false;
    const char c = text.front();
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("(),.-'!%$/ ").find(c) != std::string_view::npos;
}

// The grid is cloned before the clearing, so the entry that was read stays unchanged. A missing
// grid or one of another type leaves the glyph with an empty grid and sum 0; its size then differs
// from a placed candidate's, and score_placed gives it -1.
MarketGlyph prepare_glyph(const StpkEntry& entry) {
    MarketGlyph glyph;
    glyph.text = entry.text;
    glyph.content_w = entry.content_w;
    if (!entry.grid.empty() && entry.grid.type() == CV_8UC1) {
        glyph.grid = entry.grid.clone();
        for (int r = 0; r < glyph.grid.rows; ++r) {
            auto* row = glyph.grid.ptr<std::uint8_t>(r);
            for (int c = 0; c < glyph.grid.cols; ++c) {
                // With the threshold of 80 the floor is 80 / 16 = 5, so a 4 becomes 0 and a 5
                // stays. The sum is taken after this step because the score formula needs the ink
                // that is really left in the grid.
                if (row[c] < PACK_GRID_FLOOR) row[c] = 0;
                glyph.sum += row[c];
            }
        }
    }
    return glyph;
}

// The entries that pass the filter, split into single glyphs and multi-character tokens.
template <class Keep>
MarketGlyphSet make_glyph_set(const StpkHeader& header, const std::vector<StpkEntry>& entries, Keep keep) {
    MarketGlyphSet set;
    set.loaded = true;
    // A negative size becomes 0, which match_blobs refuses before it places anything.
    set.grid_w = std::max(header.grid_w, 0);
    set.grid_h = std::max(header.grid_h, 0);
    for (const auto& entry : entries) {
        if (!keep(entry)) continue;
        const MarketGlyph glyph = prepare_glyph(entry);
        // The two tests are independent. In a grid 10 columns wide, a two-character entry with
        // content 8 enters both lists, one with content 12 only the multis, and a one-character
        // entry with content 12 neither.
        if (glyph.content_w <= set.grid_w) set.singles.push_back(glyph);
        if (glyph.text.size() > 1 && glyph.content_w > 0) set.multis.push_back(glyph);
    }
    return set;
}

// The first two texts are plain prefixes passed as arguments, while missing is itself a format
// string and needs one {} for the path.
struct PackTexts {
    std::string_view loaded;   // "%d entries (%dx%d grid)" follows
    std::string_view failed;   // path and error follow
    std::string_view missing;  // empty: a missing pack is not reported
};

// A missing file and an exception while reading both end in a default set, whose loaded flag is
// false; the readers test that flag, so construction goes on with the other packs.
template <class Keep>
MarketGlyphSet load_pack(const std::filesystem::path& path, const PackTexts& texts, Keep keep) {
    // With an error code exists() reports a file system error as false instead of throwing, so
    // such a path is treated as a missing pack.
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        if (!texts.missing.empty())
            market_reader_log().warning("{}", fmt::format(fmt::runtime(texts.missing), path.string()));
        return {};
    }
    try {
        const auto [header, entries] = read_stpk(path);
        MarketGlyphSet set = make_glyph_set(header, entries, keep);
        // The count is that of the entries in the file, before keep has dropped any.
        market_reader_log().info("{} {} entries ({}x{} grid)", texts.loaded, entries.size(), set.grid_w, set.grid_h);
        return set;
    } catch (const std::exception& e) {
        market_reader_log().warning("{} {}: {}", texts.failed, path.string(), e.what());
        return {};
    }
}

// A region that is already grey is returned as a second header on the same pixels, so the result
// must not be written to; intensity_of_grey clones it first.
cv::Mat grey_of(const cv::Mat& region) {
    if (region.empty() || region.type() == CV_8UC1) return region;
    cv::Mat grey;
    cv::cvtColor(region, grey, region.type() == CV_8UC4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    return grey;
}

int brightest(const cv::Mat& grey) {
    // minMaxLoc needs a non-empty image; the 0 makes an empty region count as dark under any
    // positive threshold.
    if (grey.empty()) return 0;
    double max = 0;
    cv::minMaxLoc(grey, nullptr, &max);
    return static_cast<int>(max);
}

void clear_below(cv::Mat& image, int threshold) {
    for (int r = 0; r < image.rows; ++r) {
        auto* row = image.ptr<std::uint8_t>(r);
        for (int c = 0; c < image.cols; ++c)
            if (row[c] < threshold) row[c] = 0;
    }
}

// Clears the background, stretches the rest to 0..255 and clears again. With threshold 80 and
// pixels 0, 90 and 150 the scale is 255 / 150 = 1.7, which gives 0, 153 and 255.
cv::Mat intensity_of_grey(const cv::Mat& grey, int threshold) {
    cv::Mat out = grey.clone();
    if (out.empty()) return out;
    clear_below(out, threshold);
    double min = 0;
    double max = 0;
    cv::minMaxLoc(out, &min, &max);
    if (max > 0) {
        // A uniformly lit region has no contrast to stretch, and its scale would divide by zero,
        // so it becomes blank.
        if (max == min) {
            out.setTo(0);
        } else {
            // Faint text from a more transparent window rises to the full range before quantisation.
            const double scale = 255.0 / (max - min);
            out.convertTo(out, CV_8U, scale, -min * scale);
        }
        // The second pass matters when no pixel was background. With values from 100 to 200 the
        // scale is 2.55, and a pixel of 120 falls to 51, below a threshold of 80.
        clear_below(out, threshold);
    }
    return out;
}

// Both ends are inclusive, so {7, 7} is one column wide and the gap between two blobs is next.x0 -
// x1 - 1.
struct Blob {
    int x0 = 0;
    int x1 = 0;
    int width() const { return x1 - x0 + 1; }
};

// A placed candidate with the ink sums that every shift needs: all of it, and all but its first
// or last column (what a shift left or right pushes out of the grid).
struct PlacedCandidate {
    const cv::Mat* grid = nullptr;
    long sum = 0;
    long sum_left = 0;   // shifted one column left: the first column is gone
    long sum_right = 0;  // shifted one column right: the last column is gone
};

// The result points at the candidate and does not own it. It must be made anew after each
// placement, because match_blobs reuses one matrix. Rows are read as bytes up to the last column,
// so the candidate has to be CV_8UC1.
PlacedCandidate describe_candidate(const cv::Mat& candidate) {
    PlacedCandidate placed{&candidate};
    long first = 0;
    long last = 0;
    for (int r = 0; r < candidate.rows; ++r) {
        const auto* row = candidate.ptr<std::uint8_t>(r);
        for (int c = 0; c < candidate.cols; ++c) placed.sum += row[c];
        first += row[0];
        last += row[candidate.cols - 1];
    }
    placed.sum_left = placed.sum - first;
    placed.sum_right = placed.sum - last;
    return placed;
}

// Needs a template sum above zero, which the callers check. Missing ink costs more than surplus
// ink: against a template of 100, a candidate of 50 lying fully inside it scores (300 - 200 - 50)
// / 300 = 0.17, while one of 200 covering it scores (600 - 200 - 200) / 300 = 0.67.
double raw_score(long overlap, long template_sum, long candidate_sum) {
    const double t = static_cast<double>(template_sum);
    return (6.0 * static_cast<double>(overlap) - 2.0 * t - static_cast<double>(candidate_sum)) / (3.0 * t);
}

// The best of the three shifts; below_or_at: a score already found, so that a glyph that cannot
// beat it on its ink sums alone is passed over (the overlap is at most the smaller sum).
double score_placed(const PlacedCandidate& placed, const MarketGlyph& glyph,
                    double below_or_at = -std::numeric_limits<double>::infinity()) {
    const cv::Mat& candidate = *placed.grid;
    if (candidate.size() != glyph.grid.size() || candidate.type() != CV_8UC1 || glyph.grid.type() != CV_8UC1)
        return -1.0;
    const long t = glyph.sum;
    // A template without ink would divide by zero in raw_score; 0.0 lies below the match floor, so
    // such a glyph is never accepted.
    if (t == 0) return 0.0;
    // The score grows with the overlap, so putting in the largest possible overlap gives an upper
    // limit. For a template of 100 and a candidate of 40 it is (240 - 200 - 40) / 300 = 0, and the
    // pixel loop is skipped once another glyph has scored 0.5. The default limit of minus infinity
    // skips nothing.
    const auto bound = [&](long c) { return raw_score(std::min(t, c), t, c); };
    if (std::max({bound(placed.sum), bound(placed.sum_left), bound(placed.sum_right)}) <= below_or_at)
        return -std::numeric_limits<double>::infinity();
    const int cols = candidate.cols;
    long o0 = 0;
    long o_left = 0;
    long o_right = 0;
    for (int r = 0; r < candidate.rows; ++r) {
        const auto* a = candidate.ptr<std::uint8_t>(r);
        const auto* g = glyph.grid.ptr<std::uint8_t>(r);
        int row0 = 0;
        int row_left = 0;
        int row_right = 0;
        for (int c = 0; c < cols; ++c) row0 += std::min(a[c], g[c]);
        // Shifted left, the candidate's column c + 1 lies over the glyph's column c and its first
        // column falls out. This has to agree with sum_left, or ink outside the grid would still
        // count against the score.
        for (int c = 0; c + 1 < cols; ++c) row_left += std::min(a[c + 1], g[c]);
        for (int c = 1; c < cols; ++c) row_right += std::min(a[c - 1], g[c]);
        o0 += row0;
        o_left += row_left;
        o_right += row_right;
    }
    return std::max(
        {raw_score(o0, t, placed.sum), raw_score(o_left, t, placed.sum_left), raw_score(o_right, t, placed.sum_right)});
}

}  // namespace

// Scores the unshifted position only and sums both matrices itself, so the grid need not come from
// a prepared glyph.
double score_market_grid_raw(const cv::Mat& candidate, const cv::Mat& grid) {
    if (candidate.size() != grid.size() || candidate.type() != CV_8UC1 || grid.type() != CV_8UC1) return -1.0;
    const auto t = static_cast<long>(cv::sum(grid)[0]);
    if (t == 0) return 0.0;
    cv::Mat low;
    cv::min(candidate, grid, low);
    return raw_score(static_cast<long>(cv::sum(low)[0]), t, static_cast<long>(cv::sum(candidate)[0]));
}

double score_market_grid(const cv::Mat& candidate, const MarketGlyph& glyph) {
    // Checked before describe_candidate, which reads the rows as bytes.
    if (candidate.size() != glyph.grid.size() || candidate.type() != CV_8UC1 || glyph.grid.type() != CV_8UC1)
        return -1.0;
    return score_placed(describe_candidate(candidate), glyph);
}

std::filesystem::path MarketCellReader::default_stpk_dir() { return std::filesystem::path(assets_dir()) / "stpk"; }

MarketCellReader::MarketCellReader(const std::filesystem::path& stpk_dir, std::string_view digit_pack,
                                   std::string_view text_pack) {
    const auto everything = [](const StpkEntry&) { return true; };
    digits_ = load_pack(
        stpk_dir / digit_pack,
        {"Digit STPK loaded:", "Failed to load digit STPK", "Digit STPK not found: {} (OCR reading disabled)"},
        everything);
    // Names need a one-character text per entry, since read_text gives each token's score to one
    // character.
    names_ =
        load_pack(stpk_dir / text_pack,
                  {"Text STPK loaded:", "Failed to load text STPK", "Text STPK not found: {} (name reading disabled)"},
                  [](const StpkEntry& entry) { return is_name_char(entry.text); });
    // The empty third text keeps a missing tier pack out of the log; read_tier then turns to the
    // digits.
    tiers_ = load_pack(stpk_dir / TIER_PACK, {"Tier STPK loaded:", "Failed to load tier STPK", {}}, everything);
}

// Covers a null tracer as well as a disabled one, so tracer_->log is called only after this has
// returned true.
bool MarketCellReader::tracing() const { return tracer_ && tracer_->enabled(); }

cv::Mat MarketCellReader::text_intensity(const cv::Mat& region) const {
    return intensity_of_grey(grey_of(region), text_threshold_);
}

// Works in stages on one quantised image: find the text band, form blobs from dense columns, split
// wide blobs, join narrow pairs, derive the blank width, then match from left to right.
// right_aligned selects the narrower glyph limit and the decimal point rule besides the placement.
// A blob without a match adds neither a token nor a score.
BlobMatch MarketCellReader::match_blobs(const cv::Mat& region, const MarketGlyphSet& glyphs, bool right_aligned) const {
    BlobMatch result;
    // Nothing can be placed in a pack without a grid size.
    if (region.empty() || glyphs.grid_w <= 0 || glyphs.grid_h <= 0) return result;
    const cv::Mat intensity = text_intensity(region);
    cv::Mat q(intensity.size(), CV_8UC1);
    for (int r = 0; r < q.rows; ++r) {
        const auto* in = intensity.ptr<std::uint8_t>(r);
        auto* out = q.ptr<std::uint8_t>(r);
        // Reduces 0..255 to the packs' scale of 0..15. At the default threshold the faintest lit
        // pixel, 80, becomes 5, the same floor that the pack grids have.
        for (int c = 0; c < q.cols; ++c) out[c] = static_cast<std::uint8_t>(std::min(in[c] / 16, 15));
    }

    // The text band: the first to the last row with any ink.
    int top = -1;
    int bottom = -1;
    for (int r = 0; r < q.rows; ++r) {
        if (cv::countNonZero(q.row(r)) == 0) continue;
        if (top < 0) top = r;
        bottom = r;
    }
    // Fewer than three rows of ink are not taken for text. The band found here is passed with each
    // blob, so a glyph keeps its height relative to its neighbours.
    if (top < 0 || bottom - top + 1 < 3) return result;
    const int band_h = bottom - top + 1;

    std::vector<int> col_count(static_cast<std::size_t>(q.cols), 0);
    std::vector<int> col_sum(static_cast<std::size_t>(q.cols), 0);
    for (int r = top; r <= bottom; ++r) {
        const auto* row = q.ptr<std::uint8_t>(r);
        for (int c = 0; c < q.cols; ++c) {
            col_count[static_cast<std::size_t>(c)] += row[c] != 0 ? 1 : 0;
            col_sum[static_cast<std::size_t>(c)] += row[c];
        }
    }
    const auto count_at = [&](int c) { return col_count[static_cast<std::size_t>(c)]; };
    const auto sum_at = [&](int c) { return col_sum[static_cast<std::size_t>(c)]; };

    std::vector<Blob> blobs;
    for (int c = 0; c < q.cols; ++c) {
        // A column with a single lit pixel counts as a gap, so a faint bridge of that kind does
        // not join two glyphs.
        if (count_at(c) < MARKET_MIN_COL_DENSITY) continue;
        if (!blobs.empty() && blobs.back().x1 == c - 1) {
            blobs.back().x1 = c;
        } else {
            blobs.push_back({c, c});
        }
    }
    if (blobs.empty()) return result;

    // Glyphs that touch: cut at the valleys of the column sums when that gives sound pieces.
    const int widest = right_aligned ? MARKET_DIGIT_MAX_SINGLE_W : MARKET_TEXT_MAX_SINGLE_W;
    {
        std::vector<Blob> split;
        for (const Blob& blob : blobs) {
            if (blob.width() <= widest) {
                split.push_back(blob);
                continue;
            }
            std::vector<Blob> pieces;
            for (int c = blob.x0; c <= blob.x1; ++c) {
                // Columns below the valley value belong to no piece: values 15 and 7 sum to 22 and
                // separate, 15 and 8 sum to 23 and stay.
                if (sum_at(c) < MARKET_VALLEY_THRESHOLD) continue;
                if (!pieces.empty() && pieces.back().x1 == c - 1) {
                    pieces.back().x1 = c;
                } else {
                    pieces.push_back({c, c});
                }
            }
            const auto narrow = std::count_if(pieces.begin(), pieces.end(),
                                              [](const Blob& piece) { return piece.width() < MARKET_MIN_SUB_BLOB_W; });
            // One narrow piece is tolerated, as a slim character may stand among others. Widths 5,
            // 2, 4 are accepted; 2, 2, 5 suggest that a single glyph was broken up, so the blob
            // stays whole with its faint columns.
            if (pieces.size() >= 2 && narrow <= 1) {
                split.insert(split.end(), pieces.begin(), pieces.end());
            } else {
                split.push_back(blob);
            }
        }
        blobs = std::move(split);
    }

    // Still far too wide for one glyph: cut once at the faintest column away from the edges.
    const int force_w = static_cast<int>(FORCE_SPLIT_FACTOR * widest);
    {
        std::vector<Blob> split;
        for (const Blob& blob : blobs) {
            const int w = blob.width();
            if (w < force_w) {
                split.push_back(blob);
                continue;
            }
            // The search leaves at least three columns on either side. For a blob from 20 to 31
            // the cut lies between 23 and 28, and on a tie the leftmost column wins.
            int cut = blob.x0 + MARKET_MIN_SUB_BLOB_W;
            for (int k = MARKET_MIN_SUB_BLOB_W; k <= w - 1 - MARKET_MIN_SUB_BLOB_W; ++k)
                if (sum_at(blob.x0 + k) < sum_at(cut)) cut = blob.x0 + k;
            // The cut column goes to neither half, so the two remain apart by one column.
            split.push_back({blob.x0, cut - 1});
            split.push_back({cut + 1, blob.x1});
        }
        blobs = std::move(split);
    }

    // Two tick-like strokes close together are one glyph.
    {
        std::vector<Blob> merged;
        for (std::size_t i = 0; i < blobs.size(); ++i) {
            // Strokes at 5-6 and 9-10 have a gap of 2 and become 5-10. The joined blob is at least
            // three columns wide, so the decimal point rule below cannot take it.
            if (i + 1 < blobs.size() && blobs[i].width() <= NARROW_PAIR_W && blobs[i + 1].width() <= NARROW_PAIR_W &&
                blobs[i + 1].x0 - blobs[i].x1 - 1 <= NARROW_PAIR_GAP) {
                merged.push_back({blobs[i].x0, blobs[i + 1].x1});
                // Skips the second stroke, which is already part of the pair; a third one close by
                // starts afresh.
                ++i;
            } else {
                merged.push_back(blobs[i]);
            }
        }
        blobs = std::move(merged);
    }

    // Valid from the second blob on. It sees the final blobs, after the splits and joins.
    const auto gap_before = [&](std::size_t i) { return blobs[i].x0 - blobs[i - 1].x1 - 1; };
    int space = MIN_SPACE_GAP;
    {
        std::vector<int> gaps;
        for (std::size_t i = 1; i < blobs.size(); ++i)
            if (gap_before(i) > 0) gaps.push_back(gap_before(i));
        if (!gaps.empty()) {
            std::sort(gaps.begin(), gaps.end());
            // A blank is a gap of at least twice the median gap, and never under 4 columns. Gaps
            // 1, 1, 2, 6 have the upper median 2, so the limit is 4 and only the 6 becomes a
            // blank.
            space = std::max(2 * gaps[gaps.size() / 2], MIN_SPACE_GAP);
        }
    }

    const bool trace = tracing();
    cv::Mat candidate;
    const auto place = [&](int x0, int x1) {
        normalize_blob_into(candidate, q, x0, x1, top, band_h, glyphs.grid_w, glyphs.grid_h, right_aligned);
    };
    // Scores and tokens grow together here and nowhere else, so one index serves both;
    // match_digits depends on it. Blanks go to the text alone.
    const auto emit = [&](const std::string& text, double score) {
        result.text += text;
        result.scores.push_back(score);
        result.tokens.push_back(text);
    };

    // Each blob is tried first as the start of a multi-character token, then as a decimal point,
    // then as a single glyph; the first that succeeds decides.
    for (std::size_t i = 0; i < blobs.size();) {
        const Blob& blob = blobs[i];
        // Written before the blob is matched, so the text can hold blanks although no token was
        // accepted.
        if (i > 0 && gap_before(i) >= space) result.text += ' ';

        // A run of blobs that the game draws as one token.
        const MarketGlyph* best_multi = nullptr;
        double best_multi_score = -std::numeric_limits<double>::infinity();
        std::size_t best_last = i;
        for (const MarketGlyph& glyph : glyphs.multis) {
            std::size_t last = i;
            while (last + 1 < blobs.size() && blobs[last + 1].x0 <= blob.x0 + glyph.content_w - 1) ++last;
            // A token must span at least two blobs; one blob alone is left to the single glyphs.
            if (last == i) continue;
            const int span_w = blobs[last].x1 - blob.x0 + 1;
            // With a content width of 14, runs from 9 to 19 columns are scored.
            if (std::abs(span_w - glyph.content_w) > MARKET_MULTI_WIDTH_TOLERANCE) continue;
            place(blob.x0, blobs[last].x1);
            const double score = score_placed(describe_candidate(candidate), glyph);
            if (score > best_multi_score) {
                best_multi_score = score;
                best_multi = &glyph;
                best_last = last;
            }
        }
        // An accepted token wins without a comparison with the single glyphs, so its parts are not
        // read separately.
        if (best_multi != nullptr && best_multi_score > MARKET_MATCH_FLOOR && !best_multi->text.empty()) {
            emit(best_multi->text, best_multi_score);
            if (trace)
                tracer_->log("MARKET_OCR", fmt::format("multi x={}-{} '{}' s={:.3f}", blob.x0, blobs[best_last].x1,
                                                       best_multi->text, best_multi_score));
            i = best_last + 1;
            continue;
        }

        // A decimal point: narrow and low in the band (value cells only).
        if (right_aligned && blob.width() <= NARROW_PAIR_W) {
            int ink_top = bottom + 1;
            for (int r = top; r <= bottom && ink_top > bottom; ++r) {
                const auto* row = q.ptr<std::uint8_t>(r);
                for (int c = blob.x0; c <= blob.x1; ++c)
                    if (row[c] != 0) ink_top = r;
            }
            // With the band's last row at 20, the first ink must be in row 18, 19 or 20. The score
            // given is a constant, high enough for match_digits to leave the point out of the
            // confidence.
            if (ink_top > bottom - DECIMAL_POINT_ROWS) {
                emit(".", MARKET_DECIMAL_POINT_SCORE);
                if (trace)
                    tracer_->log("MARKET_OCR",
                                 fmt::format("x={}-{} '.' s={:.3f}", blob.x0, blob.x1, MARKET_DECIMAL_POINT_SCORE));
                ++i;
                continue;
            }
        }

        place(blob.x0, blob.x1);
        const PlacedCandidate placed = describe_candidate(candidate);
        const MarketGlyph* best = nullptr;
        double best_score = -std::numeric_limits<double>::infinity();
        for (const MarketGlyph& glyph : glyphs.singles) {
            // Passing the best score so far lets score_placed skip hopeless glyphs. Only a
            // strictly higher score replaces it, so the earlier pack entry wins a tie.
            const double score = score_placed(placed, glyph, best_score);
            if (score > best_score) {
                best_score = score;
                best = &glyph;
            }
        }
        if (best != nullptr && best_score > MARKET_MATCH_FLOOR && !best->text.empty()) {
            emit(best->text, best_score);
            if (trace)
                tracer_->log("MARKET_OCR",
                             fmt::format("x={}-{} '{}' s={:.3f}", blob.x0, blob.x1, best->text, best_score));
        } else if (trace) {
            tracer_->log("MARKET_OCR", fmt::format("x={}-{} NO_MATCH best_s={:.3f}", blob.x0, blob.x1, best_score));
        }
        ++i;
    }
    return result;
}

MarketCellReader::DigitRead MarketCellReader::match_digits(const cv::Mat& region) const {
    if (!digits_.loaded || digits_.grid_w == 0) return {};
    BlobMatch match = match_blobs(region, digits_, true);
    DigitRead read{std::move(match.text), 0.0, {}};
    // The text may still hold blanks here, and the confidence stays 0.0.
    if (match.scores.empty()) return read;
    // A well-read decimal point says little about the digits around it.
    const auto considered = [&](std::size_t i) {
        return match.tokens[i] != "." || match.scores[i] < MARKET_DOT_EXEMPTION;
    };
    bool any = false;
    for (std::size_t i = 0; i < match.scores.size(); ++i) any = any || considered(i);
    std::optional<std::size_t> worst;
    for (std::size_t i = 0; i < match.scores.size(); ++i) {
        // If the text consists of nothing but well-read points, any is false and they count after
        // all, so worst is always set when it is dereferenced below.
        if (any && !considered(i)) continue;
        if (!worst || match.scores[i] < match.scores[*worst]) worst = i;
    }
    read.confidence = match.scores[*worst];
    read.worst = match.tokens[*worst];
    return read;
}

CellReading MarketCellReader::read_cell(const cv::Mat& region) const {
    // A dark cell is a valid state: the window shows nothing there.
    if (brightest(grey_of(region)) < text_threshold_) return {std::nullopt, {}, 1.0, {}};
    if (digits_.loaded) {
        DigitRead read = match_digits(region);
        if (!read.text.empty()) {
            // Has to run before the text is moved into the result. A text that gives no value is
            // still returned as raw, with its glyph confidence.
            const auto value = parse_cell_value(read.text);
            return {value, std::move(read.text), read.confidence, std::move(read.worst)};
        }
    }
    return {std::nullopt, {}, 0.0, {}};
}

// Unlike a value cell, a dark line or a missing pack gives an empty text with confidence 0.0.
TextReading MarketCellReader::read_text(const cv::Mat& region) const {
    TextReading reading;
    if (!names_.loaded || brightest(grey_of(region)) < text_threshold_) return reading;
    BlobMatch match = match_blobs(region, names_, false);
    reading.text = std::move(match.text);
    std::size_t next = 0;
    // Blanks have no score of their own, so next advances on the other characters only: "AB C"
    // with 0.9, 0.8, 0.7 becomes 0.9, 0.8, 1.0, 0.7.
    for (char c : reading.text) {
        if (c == ' ') {
            reading.char_scores.push_back(1.0);
        } else {
            reading.char_scores.push_back(next < match.scores.size() ? match.scores[next] : 0.0);
            ++next;
        }
    }
    if (!match.scores.empty()) reading.confidence = *std::min_element(match.scores.begin(), match.scores.end());
    return reading;
}

// The digit pack is tried when the tier pack is not loaded or gave no text. A tier text that
// yields no number is returned as it is, without a second attempt.
TierReading MarketCellReader::read_tier(const cv::Mat& region) const {
    if (brightest(grey_of(region)) < text_threshold_) return {std::nullopt, 1.0};
    if (tiers_.loaded && tiers_.grid_w > 0) {
        const BlobMatch match = match_blobs(region, tiers_, true);
        if (!match.text.empty()) {
            const double confidence =
                match.scores.empty() ? 0.0 : *std::min_element(match.scores.begin(), match.scores.end());
            return {parse_cell_value(match.text), confidence};
        }
    }
    if (digits_.loaded) {
        const DigitRead read = match_digits(region);
        if (!read.text.empty()) return {parse_cell_value(read.text), read.confidence};
    }
    return {std::nullopt, 0.0};
}

void MarketCellReader::apply_markup_format_rule(CellReading& cell, std::string_view period) const {
    // A dark cell has an empty raw text and so keeps its confidence of 1.0. On a failure the raw
    // text stays in the cell.
    if (cell.raw.empty() || markup_format_ok(cell.raw)) return;
    cell.value.reset();
    cell.confidence = 0.0;
    if (tracing()) tracer_->log("MARKET_CELL", fmt::format("markup_{} invalid format: '{}'", period, cell.raw));
}

}  // namespace quillane
