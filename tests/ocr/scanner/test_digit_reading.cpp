#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <opencv2/core.hpp>

#include "ocr/common/normalize_blob.h"
#include "ocr/scanner/digit_matcher.h"
#include "ocr/scanner/digit_reading.h"
#include "ocr/scanner/font_matcher.h"
#include "support/font_packs.h"
#include "support/stpk_writer.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::cell_orange;
using testing::cell_white;
using testing::draw_digits_cell;
using testing::to_gray;

using Variants = std::vector<std::vector<cv::Mat>>;

cv::Mat filled(int h, int w, int value) { return cv::Mat(h, w, CV_8UC1, cv::Scalar(value)); }

int grid_sum(const cv::Mat& grid) { return static_cast<int>(cv::sum(grid)[0]); }

TEST(DigitMatcher, ScoresSixMinimaLessTwiceTheTemplateLessTheObservation) {
    cv::Mat one = filled(4, 3, 0);
    one.col(2).setTo(15);
    cv::Mat seven = filled(4, 3, 0);
    seven.row(0).setTo(9);
    seven.col(1).setTo(9);
    const DigitMatcher matcher(Variants{{}, {one}, {}, {}, {}, {}, {}, {seven}});
    EXPECT_EQ(matcher.variant_count(), 2);

    // Equal grids score 3 sum(t); an empty observation -2 sum(t).
    EXPECT_EQ(matcher.best_digit(one).scores[1], 3 * grid_sum(one));
    EXPECT_EQ(matcher.best_digit(filled(4, 3, 0)).scores[7], -2 * grid_sum(seven));
    // Ink where the variant has none costs a point a level, missing ink two.
    cv::Mat extra = one.clone();
    extra.at<std::uint8_t>(0, 0) = 5;
    EXPECT_EQ(matcher.best_digit(extra).scores[1], 3 * grid_sum(one) - 5);
    cv::Mat missing = one.clone();
    missing.at<std::uint8_t>(3, 2) = 10;
    // Missing ink: five a level below a perfect match (six minima lost, one observed level less).
    EXPECT_EQ(matcher.best_digit(missing).scores[1], 3 * grid_sum(one) - 5 * 5);

    const DigitChoice choice = matcher.best_digit(one);
    EXPECT_EQ(choice.digit, 1);
    EXPECT_EQ(choice.score, 3 * grid_sum(one));
    // Digits without variants are never chosen, even when every real digit scores below zero.
    EXPECT_EQ(choice.scores[0], DigitMatcher::NO_VARIANT);
    const DigitChoice empty = matcher.best_digit(filled(4, 3, 0));
    EXPECT_EQ(empty.digit, 7);  // -108 against -120
    EXPECT_EQ(empty.score, -2 * grid_sum(seven));
    EXPECT_EQ(matcher.best_score(seven), 3 * grid_sum(seven));
    EXPECT_THROW(matcher.best_digit(filled(5, 3, 0)), std::invalid_argument);
}

TEST(DigitMatcher, ATieGoesToTheLowerDigitAndTheBestVariantCounts) {
    const cv::Mat a = filled(3, 3, 4);
    cv::Mat b = filled(3, 3, 0);
    b.at<std::uint8_t>(1, 1) = 15;
    const DigitMatcher matcher(Variants{{}, {}, {}, {b, a}, {}, {a}, {}, {}, {}, {a}});
    const DigitChoice choice = matcher.best_digit(a);
    EXPECT_EQ(choice.digit, 3);  // 3, 5 and 9 tie at 3 sum(a)
    EXPECT_EQ(choice.scores[3], 3 * grid_sum(a));
    EXPECT_EQ(choice.scores[5], choice.scores[9]);
}

// Shape tests over hand-drawn grids ('#' = 15).
cv::Mat grid_of(const std::vector<std::string>& rows) {
    cv::Mat grid(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()), CV_8UC1, cv::Scalar(0));
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c)
            if (rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] == '#') grid.at<std::uint8_t>(r, c) = 15;
    return grid;
}

const std::vector<std::string> ZERO = {".....", ".###.", "#...#", "#...#", "#...#", "#...#", ".###."};
const std::vector<std::string> NINE = {".....", ".###.", "#...#", "#####", "....#", "....#", ".###."};
const std::vector<std::string> SIX = {".....", ".###.", "#....", "####.", "#.##.", "#.#.#", ".###."};
const std::vector<std::string> FIVE = {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."};
const std::vector<std::string> THREE = {".....", "..##.", "....#", "..##.", "....#", "#...#", ".###."};
const std::vector<std::string> EIGHT = {".....", ".###.", "#...#", ".###.", "#...#", "#...#", ".###."};
const std::vector<std::string> SHORT = {".....", ".....", ".....", ".###.", "#...#", "#...#", ".###."};

TEST(DigitShapeTests, DecideLookAlikesOrAbstainOnShortGlyphs) {
    struct Case {
        const char* what;
        std::optional<int> (*test)(const cv::Mat&);
        std::vector<std::string> grid;
        std::optional<int> expected;
    };
    const std::vector<Case> cases = {
        {"0/9 on a 0", &disambiguate_zero_nine, ZERO, 0},
        {"0/9 on a 9", &disambiguate_zero_nine, NINE, 9},
        {"0/9 on a short glyph", &disambiguate_zero_nine, SHORT, std::nullopt},
        {"0/9 on nothing", &disambiguate_zero_nine, {"...", "..."}, std::nullopt},
        {"5/6 on a 5", &disambiguate_five_six, FIVE, 5},
        {"5/6 on a 6", &disambiguate_five_six, SIX, 6},
        {"5/6 always answers", &disambiguate_five_six, SHORT, 6},
        {"3/8 on a 3", &disambiguate_three_eight, THREE, 3},
        {"3/8 on an 8", &disambiguate_three_eight, EIGHT, 8},
        {"3/8 on a short glyph", &disambiguate_three_eight, SHORT, std::nullopt},
        {"0/6 on a 0", &disambiguate_zero_six, ZERO, 0},
        {"0/6 on a 6", &disambiguate_zero_six, SIX, 6},
        {"0/6 on a short glyph", &disambiguate_zero_six, SHORT, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(c.test(grid_of(c.grid)), c.expected) << c.what;
}

TEST(DigitTiebreakers, MarginsDependOnTheCurrentDigit) {
    // One blob drawn as a 0 in a 7 x 5 image; its scores say 0 and 9 lie 40 apart.
    const cv::Mat image = grid_of(ZERO);
    auto blob_read_as = [](int digit, int other, int margin) {
        ClassifiedBlob blob{0, 4, digit, 500, {}};
        blob.scores.fill(0);
        blob.scores[static_cast<std::size_t>(digit)] = 500;
        blob.scores[static_cast<std::size_t>(other)] = 500 - margin;
        return std::vector<ClassifiedBlob>{blob};
    };
    // Read as 9 with a margin of 40: past the 9-side limit (30), left alone.
    auto as_nine = blob_read_as(9, 0, 40);
    apply_digit_tiebreakers(as_nine, image, 0, 7, 5, 7);
    EXPECT_EQ(as_nine[0].digit, 9);
    // Read as 9 within 30: the shape (a 0) wins, and the score follows the digit.
    auto close_nine = blob_read_as(9, 0, 20);
    apply_digit_tiebreakers(close_nine, image, 0, 7, 5, 7);
    EXPECT_EQ(close_nine[0].digit, 0);
    EXPECT_EQ(close_nine[0].score, 480);

    // A 9-shaped blob read as 0 with margin 40 is re-tested (limit 100) and becomes 9.
    auto as_zero = blob_read_as(0, 9, 40);
    apply_digit_tiebreakers(as_zero, grid_of(NINE), 0, 7, 5, 7);
    EXPECT_EQ(as_zero[0].digit, 9);

    // A 5 whose grid's top row is empty turns into a 6, and then meets the 0/6 test too.
    auto five = blob_read_as(5, 6, 10);
    five[0].scores[0] = 480;
    apply_digit_tiebreakers(five, grid_of(ZERO), 0, 7, 5, 7);
    EXPECT_EQ(five[0].digit, 0);
    EXPECT_EQ(five[0].score, 480);

    // A digit without variants is never chosen by a tie-breaker.
    auto lonely = blob_read_as(9, 0, 0);
    lonely[0].scores[0] = DigitMatcher::NO_VARIANT;
    apply_digit_tiebreakers(lonely, image, 0, 7, 5, 7);
    EXPECT_EQ(lonely[0].digit, 9);
}

class DigitReadingTest : public ::testing::Test {
protected:
    DigitReadingTest() {
        testing::write_font_packs(dir.path() / "stpk", font, {"Rifle"}, {"Newbie"}, {&font, &font12});
        matcher.pre_initialize();
        matcher.calibrate(600);
    }

    testing::TempDir dir;
    testing::GlyphRenderer font{11};
    testing::GlyphRenderer font12{12};
    FontMatcher matcher{{"Rifle"}, {"Newbie"}, {dir.path() / "stpk", dir.path() / "captured"}};
};

TEST_F(DigitReadingTest, ReadsNumbersOfUpToSixDigitsInWhiteAndOrange) {
    ASSERT_TRUE(matcher.calibrated());
    const std::vector<std::string> numbers = {"7",     "42",     "0123",   "6256",   "5896",   "13579",
                                              "24680", "123456", "999999", "100000", "383838", "606060"};
    for (const auto& colour : {cell_white(), cell_orange()})
        for (const auto* size : {&font, &font12})
            for (const auto& number : numbers) {
                const cv::Mat cell = draw_digits_cell(*size, number, colour, 2, 70, 18);
                EXPECT_EQ(matcher.read_points(to_gray(cell), cell), number) << number << " at " << size->pixel_size();
            }
}

TEST_F(DigitReadingTest, SplitsTouchingDigits) {
    // Pairs of touching digits, the pairs apart.
    for (const std::string drawn : {"10", "42", "77", "38 6", "20 48", "11 99 90", "12 34 56", "80 08"}) {
        std::string number = drawn;
        std::erase(number, ' ');
        const cv::Mat cell = draw_digits_cell(font, drawn, cell_white(), 0, 70, 18);
        const PointsImage image = points_intensity(to_gray(cell), cell);
        EXPECT_EQ(find_digit_blobs(image.intensity, 0, image.intensity.rows - 1).size(),
                  static_cast<std::size_t>(std::count(drawn.begin(), drawn.end(), ' ') + 1))
            << drawn;
        EXPECT_EQ(matcher.read_points(to_gray(cell), cell), number) << drawn;
    }
}

TEST_F(DigitReadingTest, AGreyCellAloneIsReadWithDarkLevelsAsBackground) {
    const cv::Mat cell = draw_digits_cell(font, "2718", cell_white(), 1, 60, 18);
    cv::Mat gray = to_gray(cell);
    EXPECT_EQ(matcher.read_points(gray), "2718");
    // Levels at or below 110 are background: a faint smear does not become a digit.
    gray(cv::Rect(50, 4, 6, 10)).setTo(110);
    EXPECT_EQ(matcher.read_points(gray), "2718");
}

TEST_F(DigitReadingTest, SevenBlobsOrNoInkGiveNothing) {
    const cv::Mat seven = draw_digits_cell(font, "1234567", cell_white(), 2, 90, 18);
    EXPECT_FALSE(matcher.read_points(to_gray(seven), seven).has_value());
    const cv::Mat blank = draw_digits_cell(font, "", cell_white(), 1, 60, 18);
    EXPECT_FALSE(matcher.read_points(to_gray(blank), blank).has_value());
    const cv::Mat tiny = draw_digits_cell(font, "1", cell_white(), 1, 3, 18);
    EXPECT_FALSE(matcher.read_points(to_gray(tiny), tiny).has_value());
}

TEST_F(DigitReadingTest, AMissingDigitIsNeverReadWhileTheOthersAre) {
    // A pack without the 8: every other digit still reads, and an 8 never appears.
    testing::TempDir other;
    std::vector<StpkEntry> entries;
    for (const auto& d : testing::digit_texts()) {
        if (d == "8") continue;
        StpkEntry entry = font.make_entry(d, testing::DIGIT_GRID_W, testing::DIGIT_GRID_H);
        entry.grid = testing::digit_grid(font, d[0]);
        entries.push_back(entry);
    }
    testing::write_font_packs(other.path() / "stpk", font, {"Rifle"}, {}, {});
    testing::write_stpk_file(
        other.path() / "stpk" / "digits.stpk",
        testing::write_stpk(font.make_header(testing::DIGIT_GRID_W, testing::DIGIT_GRID_H), entries));
    FontMatcher partial({"Rifle"}, {}, {other.path() / "stpk", other.path() / "captured"});
    partial.pre_initialize();
    partial.calibrate(600);
    const cv::Mat cell = draw_digits_cell(font, "1290", cell_white(), 1, 60, 18);
    EXPECT_EQ(partial.read_points(to_gray(cell), cell), "1290");
    const cv::Mat eights = draw_digits_cell(font, "88", cell_white(), 1, 60, 18);
    const auto read = partial.read_points(to_gray(eights), eights);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->find('8'), std::string::npos);
}

TEST(DigitSplitting, NarrowBlobsStayWholeAndDeepSplitsStopAtEightPieces) {
    // Variants: a one-column bar; any bar of ink scores 3 sum(t) as a piece.
    cv::Mat bar = cv::Mat(5, 3, CV_8UC1, cv::Scalar(0));
    bar.col(2).setTo(15);
    const DigitMatcher matcher(Variants{{}, {bar}});
    // A solid 8-column blob is kept as it is.
    const cv::Mat eight = filled(5, 8, 15);
    std::vector<DigitBlob> out;
    split_digit_blob(out, {0, 7}, 0, eight, 0, 5, matcher, -1'000'000);
    EXPECT_EQ(out, (std::vector<DigitBlob>{{0, 7}}));
    // A 60-column blob split with any accepted score: three levels give at most eight pieces.
    const cv::Mat wide = filled(5, 60, 15);
    out.clear();
    split_digit_blob(out, {0, 59}, 0, wide, 0, 5, matcher, -1'000'000);
    EXPECT_LE(out.size(), 8u);
    EXPECT_GT(out.size(), 1u);
    EXPECT_EQ(out.front().x0, 0);
    EXPECT_EQ(out.back().x1, 59);
    for (std::size_t i = 1; i < out.size(); ++i) EXPECT_EQ(out[i].x0, out[i - 1].x1 + 1);
}

TEST(DigitSplitting, ANineOrTenColumnBlobScoringFiveHundredStaysWhole) {
    // The variant is the whole 9-column blob: it scores 3 sum(t) >= 500 and is never cut.
    const cv::Mat blob = filled(5, 9, 15);
    const DigitMatcher matcher(Variants{{blob}});
    ASSERT_GE(matcher.best_score(normalize_blob(blob, 0, 8, 0, 5, 9, 5)), MIN_UNSPLIT_SCORE);
    std::vector<DigitBlob> out;
    split_digit_blob(out, {0, 8}, 0, blob, 0, 5, matcher, -1'000'000);
    EXPECT_EQ(out, (std::vector<DigitBlob>{{0, 8}}));
}

}  // namespace
}  // namespace quillane
