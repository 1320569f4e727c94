/*
 * Checks a reader that turns small images of market cells, name lines and tiers into values or
 * text with a confidence. The fixture writes glyph packs to a temporary directory and renders the
 * regions to be read with the same renderer, so templates and images share one font. Packs are
 * loaded when a reader is constructed, so tests that remove, damage or replace a pack do it before
 * they build theirs. Several tests compare the blobs and their scores with the final reading, and
 * the last one checks the grid score by itself.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "ocr/common/ocr_tracer.h"
#include "ocr/detectors/market_cell_reader.h"
#include "ocr/detectors/market_values.h"
#include "support/log_capture.h"
#include "support/market_packs.h"
#include "support/stpk_writer.h"
#include "support/temp_dir.h"

namespace quillane {

using testing::GlyphRenderer;
using testing::MarketTextStyle;
using testing::render_market_region;

class MarketCellReaderTest : public ::testing::Test {
protected:
    // Members are set up in declaration order, so directory and renderer both exist when the body
    // writes the packs. GoogleTest makes a new fixture for each test, which lets a test delete or
    // damage packs without affecting the next.
    MarketCellReaderTest() : renderer_(testing::MARKET_FONT_PX, testing::market_font()) {
        testing::write_market_packs(dir_.path(), renderer_);
    }

    // Takes the packs as they are on disk at this moment, so changes to the directory must come
    // first. The tier pack is not passed: the reader looks for it in the same directory.
    MarketCellReader make_reader() const {
        return MarketCellReader(dir_.path(), "market_digits.stpk", "market_text.stpk");
    }
    cv::Mat cell(std::string_view text, MarketTextStyle style = {}) const {
        return render_market_region(renderer_, text, style);
    }
    // The style comes by value, so the size is overwritten here while the caller's colour and
    // brightness stay.
    cv::Mat name_line(std::string_view text, MarketTextStyle style = {}) const {
        style.width = 340;
        style.height = 16;
        return render_market_region(renderer_, text, style);
    }

    testing::TempDir dir_;
    GlyphRenderer renderer_;
};

namespace {

MarketTextStyle cyan() {
    MarketTextStyle style;
    style.colour = testing::market_cyan();
    return style;
}
// Half brightness; the cases that use it expect the same readings as the default style.
MarketTextStyle faint() {
    MarketTextStyle style;
    style.brightness = 0.5;
    style.ground_alpha = 0.76;
    return style;
}

}  // namespace

TEST_F(MarketCellReaderTest, RenderedCellsReadBackToTheirValues) {
    struct Case {
        const char* text;
        MarketTextStyle style;
        std::optional<double> value;
    };
    // Amounts come out in PED: a PEC is a hundredth of it, k stands for a thousand, M for a
    // million and m for a thousandth. So 0.3mPEC is 0.3 * 0.001 * 0.01 = 0.000003, and confusing m
    // with M would be wrong by a factor of a billion. Percentages keep their number, except that
    // ">999999%" becomes the marker -1.
    const std::vector<Case> cases{
        {"125.50%", {}, 125.5},    {"125.50%", cyan(), 125.5},    {"125.50%", faint(), 125.5},
        {"+3469.54", {}, 3469.54}, {"+3469.54", cyan(), 3469.54}, {">999999%", {}, -1.0},
        {"52.7PEC", {}, 0.527},    {"52.7PEC", faint(), 0.527},   {"2.51PED", {}, 2.51},
        {"7.22kPED", {}, 7220.0},  {"7.22kPED", cyan(), 7220.0},  {"1.5MPED", {}, 1'500'000.0},
        {"0.3mPEC", {}, 0.000003}, {"2,5PED", {}, 2.5},           {"0.00", {}, 0.0},
    };
    const MarketCellReader reader = make_reader();
    for (const auto& c : cases) {
        const CellReading read = reader.read_cell(cell(c.text, c.style));
        // Ends the test on a missing value, because the next line dereferences it.
        ASSERT_TRUE(read.value.has_value()) << c.text << " read as '" << read.raw << "'";
        // The tolerance is relative, so it suits 0.000003 as well as 1,500,000. For "0.00" it
        // shrinks to 0 and the value must match exactly.
        EXPECT_NEAR(*read.value, *c.value, std::abs(*c.value) * 1e-9) << c.text << " read as '" << read.raw << "'";
        EXPECT_GT(read.confidence, 0.6) << c.text;
        EXPECT_LE(read.confidence, 1.0) << c.text;
        EXPECT_FALSE(read.worst_token.empty()) << c.text;
    }
}

TEST_F(MarketCellReaderTest, ConfidenceIsTheWeakestTokenAndNeverAWellReadPoint) {
    const MarketCellReader reader = make_reader();
    for (const char* text : {"125.50%", "52.7PEC", "0.3mPEC", "N/A", "1.5"}) {
        const cv::Mat region = cell(text);
        const BlobMatch match = reader.match_blobs(region, reader.digits(), true);
        const CellReading read = reader.read_cell(region);
        ASSERT_FALSE(match.scores.empty()) << text;
        // Starts above the highest possible score, so the first counted token replaces it. The
        // strict comparison below keeps the earliest of equal scores, and the reader has to name
        // that same token.
        double weakest = 2.0;
        std::string weakest_token;
        for (std::size_t i = 0; i < match.tokens.size(); ++i) {
            // A well matched decimal point is left out of the minimum; one below the exemption
            // would still count.
            if (match.tokens[i] == "." && match.scores[i] >= MARKET_DOT_EXEMPTION) continue;
            if (match.scores[i] < weakest) {
                weakest = match.scores[i];
                weakest_token = match.tokens[i];
            }
        }
        // Exact equality is intended: the confidence is one of the token scores passed on
        // unchanged, not an average or a product.
        EXPECT_EQ(read.confidence, weakest) << text;
        EXPECT_EQ(read.worst_token, weakest_token) << text;
        EXPECT_NE(read.worst_token, ".") << text;
    }
}

TEST_F(MarketCellReaderTest, NotAvailableIsOneTokenWithItsScore) {
    const MarketCellReader reader = make_reader();
    const cv::Mat region = cell("N/A");
    const BlobMatch match = reader.match_blobs(region, reader.digits(), true);
    // Three characters come back as one token with one score, which therefore is the confidence of
    // the cell. No value together with a good confidence means "read as not available", as opposed
    // to "could not be read".
    EXPECT_EQ(match.tokens, std::vector<std::string>{"N/A"});
    const CellReading read = reader.read_cell(region);
    EXPECT_FALSE(read.value);
    EXPECT_EQ(read.raw, "N/A");
    ASSERT_EQ(match.scores.size(), 1u);
    EXPECT_EQ(read.confidence, match.scores.front());
    EXPECT_GT(read.confidence, MARKET_MATCH_FLOOR);
    EXPECT_EQ(read.worst_token, "N/A");
}

TEST_F(MarketCellReaderTest, DarkLitAndMisformattedCells) {
    const MarketCellReader reader = make_reader();
    cv::Mat lit_line = cell("");
    cv::line(lit_line, {10, 7}, {60, 7}, cv::Scalar(255, 255, 255));  // one row: no text band
    cv::Mat lit_block = cell("");
    lit_block.setTo(cv::Scalar(200, 200, 200));  // lit everywhere alike: the stretch leaves nothing
    struct Case {
        const char* name;
        cv::Mat region;
        double confidence;
    };
    // A dark cell is a sure finding that nothing is there, hence 1. Lit pixels that yield no text
    // are a failed reading, hence 0. Value and raw text are empty in both, so the confidence is
    // what tells them apart.
    const std::vector<Case> cases{
        {"dark cell", cell(""), 1.0},
        {"lit line", lit_line, 0.0},
        {"lit everywhere", lit_block, 0.0},
    };
    for (const auto& c : cases) {
        const CellReading read = reader.read_cell(c.region);
        EXPECT_FALSE(read.value) << c.name;
        EXPECT_EQ(read.raw, "") << c.name;
        EXPECT_EQ(read.confidence, c.confidence) << c.name;
        EXPECT_EQ(read.worst_token, "") << c.name;
    }

    // Declared before the tracer and the reader, so the directory is removed after both are gone.
    testing::TempDir home;
    auto tracer = std::make_shared<OcrTracer>(home.path() / "ocr_trace", nullptr);
    tracer->set_enabled(true);
    MarketCellReader traced = make_reader();
    traced.set_tracer(tracer);
    CellReading markup = traced.read_cell(cell("12.5PED"));
    ASSERT_EQ(markup.raw, "12.5PED");
    EXPECT_EQ(markup.value, 12.5) << "a sales text reads";
    // read_cell() accepts a currency amount; the format rule for markups is a separate step that
    // changes the reading in place. "12.5PED" loses its value and confidence to it, while
    // "125.50%" below keeps both.
    traced.apply_markup_format_rule(markup, "7d");
    EXPECT_FALSE(markup.value);
    EXPECT_EQ(markup.confidence, 0.0);
    CellReading percent = traced.read_cell(cell("125.50%"));
    traced.apply_markup_format_rule(percent, "1d");
    EXPECT_EQ(percent.value, 125.5);
    EXPECT_GT(percent.confidence, 0.6);
    traced.read_cell(cell("N/A"));
    tracer->set_enabled(false);
    const std::string trace = testing::read_file(tracer->log_path());
    EXPECT_NE(trace.find("[MARKET_CELL] markup_7d invalid format: '12.5PED'"), std::string::npos);
    // The searched text stops at "s=", so the check covers the column range and the joined token
    // but not the exact score.
    EXPECT_NE(trace.find("[MARKET_OCR] multi x=4-23 'N/A' s="), std::string::npos);
    EXPECT_NE(trace.find("'%' s="), std::string::npos);
}

TEST_F(MarketCellReaderTest, NarrowLowBlobIsADecimalPointInCellsOnly) {
    const MarketCellReader reader = make_reader();
    const BlobMatch digits = reader.match_blobs(cell("12.5"), reader.digits(), true);
    ASSERT_EQ(digits.tokens, (std::vector<std::string>{"1", "2", ".", "5"}));
    // The fixed score shows that the point was accepted by its shape and place, without a
    // comparison against a template.
    EXPECT_EQ(digits.scores[2], MARKET_DECIMAL_POINT_SCORE);

    const TextReading name = reader.read_text(name_line("BP.18"));
    // Asserted before the scores are indexed: the point has to be at position 2 for the next lines
    // to mean anything.
    ASSERT_EQ(name.text, "BP.18");
    EXPECT_NE(name.char_scores[2], MARKET_DECIMAL_POINT_SCORE) << "scored against the name pack's glyph";
    EXPECT_GT(name.char_scores[2], MARKET_MATCH_FLOOR);
}

TEST_F(MarketCellReaderTest, NameLinesGetBlanksWithFullScore) {
    const MarketCellReader reader = make_reader();
    struct Case {
        const char* text;
        MarketTextStyle style;
    };
    const std::vector<Case> cases{
        {"ARMAX BP-18 (L)", {}},
        {"ARMAX BP-18 (L)", cyan()},
        {"EMT KIT EX3", faint()},
        {"OPALO", {}},
    };
    for (const auto& c : cases) {
        const TextReading read = reader.read_text(name_line(c.text, c.style));
        EXPECT_EQ(read.text, c.text);
        ASSERT_EQ(read.char_scores.size(), read.text.size()) << c.text;
        double lowest_glyph = 2.0;
        for (std::size_t i = 0; i < read.text.size(); ++i) {
            // A blank has no glyph behind it. Its score of 1 keeps one score per character without
            // pulling down the confidence of the line, which is its lowest glyph score.
            if (read.text[i] == ' ') {
                EXPECT_EQ(read.char_scores[i], 1.0) << c.text << " at " << i;
            } else {
                lowest_glyph = std::min(lowest_glyph, read.char_scores[i]);
            }
        }
        EXPECT_EQ(read.confidence, lowest_glyph) << c.text;
        EXPECT_GT(read.confidence, 0.6) << c.text;
    }
    EXPECT_EQ(reader.read_text(name_line("")).text, "") << "a dark line";
    // Differs from a cell: a dark cell reads as validly empty with confidence 1, a dark name line
    // gets 0.
    EXPECT_EQ(reader.read_text(name_line("")).confidence, 0.0);
}

TEST_F(MarketCellReaderTest, TierReadsFromItsPackOrTheDigits) {
    MarketTextStyle tier_style;
    tier_style.width = 18;
    tier_style.left = 2;
    const cv::Mat region = render_market_region(renderer_, "7", tier_style);
    {
        const MarketCellReader reader = make_reader();
        const TierReading tier = reader.read_tier(region);
        EXPECT_EQ(tier.value, 7.0);
        EXPECT_GT(tier.confidence, 0.6);
        EXPECT_EQ(reader.read_tier(render_market_region(renderer_, "", tier_style)).confidence, 1.0);
    }
    std::filesystem::remove(dir_.path() / "market_tiers.stpk");
    // Has to start before the reader is constructed, since messages about packs are logged at that
    // point.
    const testing::LogCapture logs;
    const MarketCellReader without_tiers = make_reader();
    EXPECT_FALSE(logs.contains("Tier STPK")) << "a missing tier pack is not reported";
    EXPECT_EQ(without_tiers.read_tier(region).value, 7.0) << "the digit pack stands in";
}

TEST_F(MarketCellReaderTest, AMissingPackDisablesOnlyItsOwnReading) {
    const std::filesystem::path digits = dir_.path() / "market_digits.stpk";
    const std::filesystem::path text = dir_.path() / "market_text.stpk";
    struct Case {
        const char* name;
        std::filesystem::path remove;
        std::filesystem::path damage;
        std::string log;
        bool cells;
        bool names;
    };
    // An empty path means that nothing is removed or damaged. The messages for damaged packs end
    // after the colon, so the check does not depend on the reason that follows.
    const std::vector<Case> cases{
        {"all present", {}, {}, "Digit STPK loaded: 30 entries (14x12 grid)", true, true},
        {"no digit pack",
         digits,
         {},
         "Digit STPK not found: " + digits.string() + " (OCR reading disabled)",
         false,
         true},
        {"no name pack", text, {}, "Text STPK not found: " + text.string() + " (name reading disabled)", true, false},
        {"damaged digit pack", {}, digits, "Failed to load digit STPK " + digits.string() + ": ", false, true},
        {"damaged name pack", {}, text, "Failed to load text STPK " + text.string() + ": ", true, false},
    };
    const cv::Mat value = cell("125.50%");
    const cv::Mat name = name_line("OPALO");
    for (const auto& c : cases) {
        // Earlier cases deleted or overwrote packs, so the set is written anew; otherwise their
        // damage would carry over into this case.
        testing::write_market_packs(dir_.path(), renderer_);
        if (!c.remove.empty()) std::filesystem::remove(c.remove);
        if (!c.damage.empty()) testing::write_file(c.damage, "not a pack");
        const testing::LogCapture logs;
        const MarketCellReader reader = make_reader();
        EXPECT_TRUE(logs.contains(c.log)) << c.name;
        const CellReading read = reader.read_cell(value);
        EXPECT_EQ(read.value.has_value(), c.cells) << c.name;
        // Compares two truth values: with a working digit pack the confidence must exceed 0.6, and
        // without one it must not.
        EXPECT_EQ(read.confidence > 0.6, c.cells) << c.name;
        EXPECT_EQ(reader.read_text(name).text, c.names ? "OPALO" : "") << c.name;
        // Darkness is decided without templates, so this holds even where the digit pack is gone.
        EXPECT_EQ(reader.read_cell(cell("")).confidence, 1.0) << c.name << ": a dark cell stays valid";
    }
}

TEST_F(MarketCellReaderTest, TouchingGlyphsAreCutApart) {
    const MarketCellReader reader = make_reader();
    for (const auto& glyphs :
         {std::vector<std::string>{"3", "4"}, {"9", "0"}, {"8", "8"}, {"5", "%"}, {"M", "4"}, {"7", "7"}}) {
        const std::string text = glyphs[0] + glyphs[1];
        const cv::Mat region = testing::render_market_glyph_run(renderer_, glyphs, 0);
        // One run of occupied columns: the glyphs touch.
        const cv::Mat intensity = reader.text_intensity(region);
        int runs = 0;
        bool inside = false;
        for (int c = 0; c < intensity.cols; ++c) {
            // A column is occupied when enough of its pixels reach 16. A run is counted where an
            // occupied column follows a free one.
            const bool occupied = cv::countNonZero(intensity.col(c) >= 16) >= MARKET_MIN_COL_DENSITY;
            runs += occupied && !inside ? 1 : 0;
            inside = occupied;
        }
        // Guards the premise: with two runs the free column between them would already part the
        // glyphs, and the reading below would prove nothing about cutting.
        ASSERT_EQ(runs, 1) << text;
        const CellReading read = reader.read_cell(region);
        EXPECT_EQ(read.raw, text);
        EXPECT_GT(read.confidence, 0.75) << text;
    }
}

TEST_F(MarketCellReaderTest, TickPairIsOneGlyph) {
    // Two thin strokes a column apart, high in the band: column occupancy sees two blobs, which
    // the reader joins into the one glyph the pack knows.
    cv::Mat ticks(4, 3, CV_8UC1, cv::Scalar(0));
    ticks.col(0).setTo(255);
    ticks.col(2).setTo(255);
    std::vector<StpkEntry> entries = testing::market_pack_entries(
        renderer_, testing::digit_texts(), testing::MARKET_DIGIT_GRID_W, testing::MARKET_DIGIT_GRID_H, true);
    entries.push_back(testing::market_pack_entry_from_ink("\"", ticks, testing::MARKET_DIGIT_GRID_W,
                                                          testing::MARKET_DIGIT_GRID_H, true));
    // Written under its own name and passed to the reader in place of the usual digit pack, which
    // has no entry for the tick pair.
    testing::write_stpk_file(
        dir_.path() / "ticks.stpk",
        testing::write_stpk(renderer_.make_header(testing::MARKET_DIGIT_GRID_W, testing::MARKET_DIGIT_GRID_H),
                            entries));
    const MarketCellReader reader(dir_.path(), "ticks.stpk", "market_text.stpk");

    cv::Mat region = cell("4");
    cv::Mat grey;
    cv::cvtColor(region, grey, cv::COLOR_BGR2GRAY);
    std::vector<cv::Point> lit;
    cv::findNonZero(grey >= TEXT_BRIGHTNESS_THRESHOLD, lit);
    const cv::Rect ink = cv::boundingRect(lit);
    // Leaves two free columns after the ink of the 4, against one between the ticks. The wider gap
    // has to keep the 4 separate while the ticks are joined.
    const int x = ink.x + ink.width + 2;
    // cv::line draws both end points, so each stroke covers four rows from the top of the 4, the
    // same height as the template.
    for (int dx : {0, 2}) cv::line(region, {x + dx, ink.y}, {x + dx, ink.y + 3}, cv::Scalar(255, 255, 255));

    const BlobMatch match = reader.match_blobs(region, reader.digits(), true);
    EXPECT_EQ(match.tokens, (std::vector<std::string>{"4", "\""}));
    const CellReading read = reader.read_cell(region);
    EXPECT_EQ(read.raw, "4\"");
    EXPECT_GT(read.confidence, 0.75);
}

TEST(MarketGridScore, RawScoreAndShifts) {
    const auto grid = [](std::initializer_list<std::initializer_list<int>> rows) {
        cv::Mat m(static_cast<int>(rows.size()), static_cast<int>(rows.begin()->size()), CV_8UC1);
        int r = 0;
        for (const auto& row : rows) {
            int c = 0;
            for (int v : row) m.at<std::uint8_t>(r, c++) = static_cast<std::uint8_t>(v);
            ++r;
        }
        return m;
    };
    // The stored sum is taken from the grid itself, so the two cannot disagree in these cases.
    const auto glyph_of = [](const cv::Mat& m) {
        MarketGlyph g;
        g.grid = m;
        g.sum = static_cast<int>(cv::sum(m)[0]);
        return g;
    };
    // The stroke holds 3 * 15 = 45 ink. The expected raw scores follow (6 * overlap - 2 * template
    // ink - candidate ink) / (3 * template ink), where the overlap adds up the smaller value at
    // each position. An exact match gives (270 - 90 - 45) / 135 = 1, and the half-strength stroke
    // (144 - 90 - 24) / 135, about 0.22.
    const cv::Mat stroke = grid({{0, 15, 0, 0}, {0, 15, 0, 0}, {0, 15, 0, 0}});
    const cv::Mat moved = grid({{0, 0, 15, 0}, {0, 0, 15, 0}, {0, 0, 15, 0}});
    const cv::Mat empty = cv::Mat::zeros(3, 4, CV_8UC1);
    const cv::Mat half = grid({{0, 8, 0, 0}, {0, 8, 0, 0}, {0, 8, 0, 0}});
    struct Case {
        const char* name;
        cv::Mat candidate;
        cv::Mat tmpl;
        double raw;
        double shifted;
    };
    // Shifting lifts the stroke that is one column off from -1 to 1, but cannot help the
    // half-strength one, which is already in place. An empty template would make the divisor 0 and
    // is given the score 0; grids of different shape get -1.
    const std::vector<Case> cases{
        {"exact", stroke, stroke, 1.0, 1.0},
        {"empty candidate", empty, stroke, -2.0 / 3.0, -2.0 / 3.0},
        {"empty template", stroke, empty, 0.0, 0.0},
        {"one column off", moved, stroke, (0.0 - 90.0 - 45.0) / 135.0, 1.0},
        {"shapes differ", cv::Mat::zeros(3, 5, CV_8UC1), stroke, -1.0, -1.0},
        {"half ink", half, stroke, (6.0 * 24 - 90 - 24) / 135.0, (6.0 * 24 - 90 - 24) / 135.0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(score_market_grid_raw(c.candidate, c.tmpl), c.raw, 1e-12) << c.name;
        EXPECT_NEAR(score_market_grid(c.candidate, glyph_of(c.tmpl)), c.shifted, 1e-12) << c.name;
    }
}

}  // namespace quillane
