/*
 * Tests how a radar digit is recognised, from the template pack to the value of a whole row. Small
 * hand-drawn grids stand for the digits, so each step can be checked alone: parsing and loading
 * templates, scoring a blob against them, settling close pairs by shape, and joining digit
 * decisions into a number. The steps build on each other in that order, with the scores of one
 * blob feeding the tie-breaks and the decision. Templates rendered from a font are covered last.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ocr/radar/radar_digit_scoring.h"
#include "ocr/radar/radar_digit_templates.h"
#include "support/glyph_renderer.h"
#include "support/log_capture.h"
#include "support/radar_rows.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

// A binary grid from rows of characters: '#' is 15, anything else 0.
cv::Mat grid_of(const std::vector<std::string>& rows) {
    // The width comes from the first row, so there must be at least one row and no later row may
    // be shorter than the first.
    cv::Mat grid(static_cast<int>(rows.size()), static_cast<int>(rows.front().size()), CV_8UC1);
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c)
            grid.at<std::uint8_t>(r, c) =
                rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] == '#' ? 15 : 0;
    return grid;
}

// These grids are all five columns by seven rows, so they can be scored against each other. The
// case tables below keep references to them, not copies.
const cv::Mat ZERO = grid_of({".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."});
const cv::Mat NINE = grid_of({".###.", "#...#", "#...#", ".####", "....#", "....#", ".###."});
const cv::Mat EIGHT = grid_of({".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."});
const cv::Mat THREE = grid_of({"..###", "....#", "....#", ".###.", "....#", "....#", "###.."});
const cv::Mat FIVE = grid_of({"#####", "#####", "#....", "####.", "....#", "....#", "####."});
// NINE is this grid turned by 180 degrees, so the 6/9 rule cannot go by the amount of ink, only by
// where it lies.
const cv::Mat SIX = grid_of({".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."});
// Differs from SIX in the third row alone, where the bar already begins.
const cv::Mat SIX_THICK = grid_of({".###.", "#....", "####.", "####.", "#...#", "#...#", ".###."});
const cv::Mat SIX_OPEN = grid_of({".#...", "#....", "####.", "#...#", "#...#", "#...#", ".###."});
const cv::Mat TWO = grid_of({".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"});
const cv::Mat SEVEN = grid_of({"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."});

TEST(RadarDigitTemplates, EntryTextsParseInEitherOrderWithAnySeparator) {
    struct Case {
        std::string text;
        int default_size;
        std::optional<std::pair<int, char>> expected;
    };
    // The single digit is the character and the other number the size, in either order. When both
    // are single digits the first is the size: "6|3" is a 3 of size 6, raised to the minimum of 8.
    // Without a size the default applies, itself raised from 5 to 8, and a default of 0 means 22.
    // "22|45" fails because neither part is one digit, "22-4" because the hyphen is no separator.
    const std::vector<Case> cases{
        {"22|4", 0, std::pair{22, '4'}},   {"4:22", 0, std::pair{22, '4'}}, {"22@4", 0, std::pair{22, '4'}},
        {"4 | 30", 0, std::pair{30, '4'}}, {"7", 16, std::pair{16, '7'}},   {"7", 0, std::pair{22, '7'}},
        {"7", 5, std::pair{8, '7'}},       {"6|3", 0, std::pair{8, '3'}},   {"22|45", 0, std::nullopt},
        {"x|4", 0, std::nullopt},          {"22-4", 0, std::nullopt},       {"", 0, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_radar_stpk_text(c.text, c.default_size), c.expected) << c.text;
}

TEST(RadarDigitTemplates, KeepsOnlySizesWithAllTenDigits) {
    testing::TempDir dir;
    const auto pack = dir.path() / "radar_digits.stpk";
    // Only the 4 is left out at size 22, yet the whole size must disappear, since a set without a
    // 4 could never read one.
    testing::write_radar_pack(pack, {.missing = std::pair{22, '4'}});
    testing::LogCapture log;
    RadarDigitTemplates templates(pack);
    EXPECT_EQ(templates.pack_sizes(), (std::vector<int>{16, 30, 38}));
    EXPECT_TRUE(log.contains("Radar digit STPK loaded: 3 sizes (26x34 grid) from radar_digits.stpk"));
    const auto* sixteen = templates.pack_templates(16);
    ASSERT_NE(sixteen, nullptr);
    ASSERT_EQ(sixteen->size(), 10u);
    for (const auto& [digit, grid] : *sixteen) {
        // Both counts agree only if each inked cell is exactly 15, the value the scoring grids
        // here use too.
        EXPECT_EQ(cv::countNonZero(grid != 0), cv::countNonZero(grid == 15)) << digit;
        EXPECT_GT(cv::countNonZero(grid), 0) << digit;
    }
    EXPECT_EQ((*sixteen)[0].first, '0');

    // Sizes come nearest first: 16 is 6 away from 22, 30 is 8 away and 38 is 16 away. At 34 both
    // 30 and 38 are 4 away and the smaller leads; a limit of 9 simply returns all three.
    EXPECT_EQ(templates.candidate_sizes(22, 2), (std::vector<int>{16, 30}));
    EXPECT_EQ(templates.candidate_sizes(34, 9), (std::vector<int>{30, 38, 16}));
    const auto sets = templates.resolve_template_sets(27);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].size, 30);
    EXPECT_EQ(templates.resolve_template_sets(23).front().size, 16);  // the smaller on equal distance
    EXPECT_EQ(sets[0].grid_w, testing::RADAR_PACK_GRID_W);

    // A damaged pack keeps what was loaded.
    testing::write_file(pack, "STPK but not really");
    // Loading again over a damaged file logs the failure but must not empty the sizes already in
    // use.
    templates.load(pack);
    EXPECT_TRUE(log.contains("Failed to load radar digit STPK"));
    EXPECT_EQ(templates.pack_sizes().size(), 3u);

    RadarDigitTemplates missing(dir.path() / "absent.stpk");
    EXPECT_TRUE(log.contains("Radar digit STPK not found:"));
    EXPECT_TRUE(missing.pack_sizes().empty());
    EXPECT_TRUE(missing.resolve_template_sets(22).empty());
}

TEST(RadarDigitScoring, CopyScoresOneEmptyZeroAndAnotherSizeMinusOne) {
    const cv::Mat empty = cv::Mat::zeros(ZERO.size(), CV_8UC1);
    // An empty template scores 0 and one of another size scores -1, so a size mismatch ranks below
    // a template that matches nothing.
    const auto scores = score_grid_batch(ZERO, {ZERO, empty, NINE});
    ASSERT_EQ(scores.size(), 3u);
    EXPECT_DOUBLE_EQ(scores[0], 1.0);
    EXPECT_DOUBLE_EQ(scores[1], 0.0);
    EXPECT_LT(scores[2], 1.0);
    const auto mismatch = score_grid_batch(grid_of({"###", "###"}), {ZERO, NINE});
    EXPECT_EQ(mismatch, (std::vector<double>{-1.0, -1.0}));

    // Two columns of offset are forgiven by the shifted score only.
    const cv::Mat wide = place_in_grid(ZERO, 7, 9);
    cv::Mat moved = cv::Mat::zeros(7, 9, CV_8UC1);
    // ZERO now starts at column 2, while place_in_grid put it at column 0 in wide. Compared cell
    // by cell the strokes mostly miss each other; the shifted score slides them together again.
    ZERO.copyTo(moved(cv::Rect(2, 0, 5, 7)));
    EXPECT_DOUBLE_EQ(score_grid(moved, wide), 1.0);
    EXPECT_LT(score_grid_raw(moved, wide), 0.5);
}

TEST(RadarDigitScoring, GridsAreFilledFromTheBottomLeft) {
    // place_in_grid takes rows before columns. Two rows in a grid of three leave the top row
    // empty, so "##" lands in row 1 and "#." in row 2.
    const cv::Mat placed = place_in_grid(grid_of({"##", "#."}), 3, 4);
    EXPECT_EQ(cv::countNonZero(placed.row(0)), 0);
    EXPECT_EQ(placed.at<std::uint8_t>(1, 0), 15);
    EXPECT_EQ(placed.at<std::uint8_t>(2, 1), 0);
    // Larger content keeps its bottom rows.
    const cv::Mat cut = place_in_grid(grid_of({"##", "#.", ".#"}), 2, 2);
    EXPECT_EQ(cut.at<std::uint8_t>(1, 1), 15);
    EXPECT_EQ(cut.at<std::uint8_t>(1, 0), 0);

    cv::Mat image = cv::Mat::zeros(10, 12, CV_8UC1);
    ZERO.copyTo(image(cv::Rect(4, 1, 5, 7)));
    // The window from column 2 to 10 is wider than the digit, whose blank margin must be trimmed
    // before it is placed. Here the grid width comes before the height, the reverse of
    // place_in_grid.
    const cv::Mat normal = normalize_radar_blob(image, 2, 10, 0, 10, 6, 9);
    EXPECT_DOUBLE_EQ(score_grid_raw(normal, place_in_grid(ZERO, 9, 6)), 1.0);
}

TEST(RadarDigitScoring, BlobScoringFindsTheDigitAndItsBounds) {
    const std::vector<RadarTemplateSet> sets{{{{'0', ZERO}, {'3', THREE}, {'8', EIGHT}, {'9', NINE}}, 5, 7, 22}};
    cv::Mat image = cv::Mat::zeros(9, 20, CV_8UC1);
    EIGHT.copyTo(image(cv::Rect(8, 1, 5, 7)));
    // Rows come first here and columns after them, the other way round from normalize_radar_blob.
    const auto fast = score_digit_blob(image, 0, 9, 6, 14, sets, true);
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->best_ch, '8');
    EXPECT_DOUBLE_EQ(fast->best_score, 1.0);
    EXPECT_EQ(fast->all_scores.size(), 4u);
    // The window of columns 10 to 12 cuts through the eight, which covers 8 to 12. Without the
    // fast flag the search also tries bounds around the window, so it still scores 1.0 and reports
    // the true left edge.
    const auto full = score_digit_blob(image, 0, 9, 10, 12, sets, false);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->best_ch, '8');
    EXPECT_DOUBLE_EQ(full->best_score, 1.0);
    EXPECT_EQ(full->x0, 8);
    // A window without ink and one without width both give no result rather than a low score.
    EXPECT_FALSE(score_digit_blob(image, 0, 9, 0, 5, sets, true));
    EXPECT_FALSE(score_digit_blob(image, 0, 9, 9, 9, sets, true));
}

TEST(RadarDigitTieBreaks, EachRuleTellsItsPairApart) {
    struct Case {
        const char* name;
        std::optional<char> (*rule)(const cv::Mat&);
        const cv::Mat& grid;
        char expected;
    };
    const std::vector<Case> cases{
        {"0/9 zero", disambiguate_0_9, ZERO, '0'},    {"0/9 nine", disambiguate_0_9, NINE, '9'},
        {"0/8 zero", disambiguate_0_8, ZERO, '0'},    {"0/8 eight", disambiguate_0_8, EIGHT, '8'},
        {"3/8 three", disambiguate_3_8, THREE, '3'},  {"3/8 eight", disambiguate_3_8, EIGHT, '8'},
        {"3/5 three", disambiguate_3_5, THREE, '3'},  {"3/5 five", disambiguate_3_5, FIVE, '5'},
        {"5/6 five", disambiguate_5_6, FIVE, '5'},    {"5/6 six", disambiguate_5_6, SIX, '6'},
        {"6/9 six", disambiguate_6_9, SIX, '6'},      {"6/9 nine", disambiguate_6_9, NINE, '9'},
        {"0/6 zero", disambiguate_0_6, ZERO, '0'},    {"0/6 six", disambiguate_0_6, SIX_THICK, '6'},
        {"6/8 six", disambiguate_6_8, SIX_OPEN, '6'}, {"6/8 eight", disambiguate_6_8, EIGHT, '8'},
        {"2/7 two", disambiguate_2_7, TWO, '2'},      {"2/7 seven", disambiguate_2_7, SEVEN, '7'},
    };
    for (const auto& c : cases) EXPECT_EQ(c.rule(c.grid), c.expected) << c.name;

    // Too little ink to judge.
    EXPECT_FALSE(disambiguate_0_9(grid_of({"##", "##", "##", "##", "##"})));
    // Every cell is inked here, yet three columns by four rows is too small for the 0/9 rule. The
    // 5/6 rule below still answers on the same grid, so the two differ in the smallest grid they
    // accept.
    EXPECT_FALSE(disambiguate_0_9(grid_of({"###", "###", "###", "###"})));
    EXPECT_TRUE(disambiguate_5_6(grid_of({"###", "###", "###", "###"})));
    EXPECT_FALSE(disambiguate_2_7(cv::Mat::zeros(7, 5, CV_8UC1)));
}

TEST(RadarDigitTieBreaks, TheZeroNineRuleRunsWithinItsMargins) {
    struct Case {
        char best;
        double best_score;
        char rival;
        double rival_score;
        const cv::Mat& grid;
        char expected;
    };
    // In each case the grid plainly shows the rival, so only the margin decides whether the rule
    // may look at it. The margin is wider when 0 leads: a gap of 0.11 is still examined there,
    // while 0.06 is already too much when 9 leads.
    const std::vector<Case> cases{
        {'9', 0.81, '0', 0.78, ZERO, '0'},  // 0.03 below a best 9
        {'9', 0.81, '0', 0.75, ZERO, '9'},  // 0.06 is too far
        {'0', 0.81, '9', 0.70, NINE, '9'},  // 0.11 below a best 0
        {'0', 0.81, '9', 0.65, NINE, '0'},
    };
    for (const auto& c : cases) {
        const std::map<char, double> scores{{c.best, c.best_score}, {c.rival, c.rival_score}};
        EXPECT_EQ(disambiguate_digit(c.grid, c.best, c.best_score, scores), c.expected)
            << c.best << " over " << c.rival << " by " << c.best_score - c.rival_score;
    }
    // A missing rival never counts as close.
    EXPECT_EQ(disambiguate_digit(ZERO, '9', 0.81, {{'9', 0.81}}), '9');
}

TEST(RadarDigitDecision, ChangedDigitsTakeTheirScoreAndMarginsMakeDigitsClear) {
    const DigitBlobScore nine{0, 4, {{'9', 0.81}, {'0', 0.78}, {'8', 0.2}}, '9', 0.81};
    // The lead is only 0.03, so the shape decides for 0. The result then carries the score of 0,
    // 0.78, not the 0.81 of the nine it replaced.
    const auto changed = decide_scored_digit(nine, ZERO, false);
    EXPECT_EQ(changed.digit, '0');
    EXPECT_DOUBLE_EQ(changed.effective_score, 0.78);
    EXPECT_TRUE(changed.clear);
    // The fast path skips the shape rules, so the nine stays and its small lead leaves it unclear.
    const auto fast = decide_scored_digit(nine, ZERO, true);
    EXPECT_EQ(fast.digit, '9');
    EXPECT_FALSE(fast.clear);

    // With negative scores the best value says little by itself, so the lead over the runner-up
    // takes its place: -0.1 - (-0.3) = 0.2. In the close case the lead of 0.05 is too small and
    // the score becomes 0. The grid can be empty because the fast path does not look at it.
    const DigitBlobScore gated{0, 4, {{'4', -0.1}, {'7', -0.3}}, '4', -0.1};
    const auto clear = decide_scored_digit(gated, {}, true);
    EXPECT_TRUE(clear.clear);
    EXPECT_NEAR(clear.effective_score, 0.2, 1e-12);
    const DigitBlobScore close{0, 4, {{'4', -0.1}, {'7', -0.15}}, '4', -0.1};
    EXPECT_EQ(decide_scored_digit(close, {}, true).effective_score, 0.0);

    const auto d = [](char digit, double score) { return RadarDigitDecision{digit, score, true}; };
    const auto row = radar_row_result({d('0', 0.9), d('1', 0.9), d('2', 0.9), d('3', 0.9), d('4', 0.5)});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value, 1234);
    // The geometric mean: 0.9 four times and 0.5 once multiply to 0.328, whose fifth root is
    // 0.800. A plain average would be 0.82 and fail this check, so one weak digit pulls the row
    // down harder.
    EXPECT_NEAR(row->confidence, 0.8, 0.001);
    EXPECT_DOUBLE_EQ(row->lowest_digit_score, 0.5);
    // A single digit with score 0 rejects the whole row, however good the other four are.
    EXPECT_FALSE(radar_row_result({d('1', 0.9), d('1', 0.0), d('2', 0.9), d('3', 0.9), d('4', 0.9)}));
}

TEST(RadarDigitTemplates, RendersFromTheFontOrSaysWhyNot) {
    testing::TempDir dir;
    testing::LogCapture log;
    RadarDigitTemplates shipped(dir.path() / "radar_digits.stpk");
    EXPECT_FALSE(shipped.rendered_templates());
    EXPECT_TRUE(log.contains("ScaleformRenderer init failed:"));

    RadarDigitTemplates dejavu(dir.path() / "radar_digits.stpk", testing::GlyphRenderer::default_font());
    dejavu.set_font_size(8);
    const auto& sets = dejavu.rendered_template_sets();
    std::vector<double> sizes;
    for (const auto& set : sets) sizes.push_back(set.size);
    // A font size of 8 is rendered in half steps up to 9, so text slightly larger than expected
    // still finds a matching set.
    EXPECT_EQ(sizes, (std::vector<double>{8, 8.5, 9}));
    const auto& single = dejavu.rendered_templates();
    ASSERT_TRUE(single);
    EXPECT_EQ(single->front().first, '0');
    EXPECT_EQ(dejavu.rendered_grid_h(), single->front().second.rows);
    EXPECT_TRUE(log.contains("Rendered 16 radar templates via Scaleform (font_size=8"));
    // Kept as a plain number, so the comparison below does not depend on what the new font size
    // does to the templates that single is bound to.
    const int small_rows = single->front().second.rows;
    dejavu.set_font_size(20);
    EXPECT_GT(dejavu.rendered_templates()->front().second.rows, small_rows);
}

}  // namespace
}  // namespace quillane
