/*
 * Draws five-digit rows with known text, reads them back through ocr_radar_row and compares the
 * value and the confidence. The fixture loads one digit pack for its tests, while each of those
 * tests brings its own preparation cache, which the reader both fills and consults. The other
 * tests need no pack: they call the stages one by one on small hand-made images, from the colour
 * filter and the binarisation to the digit bounds and the text band. Their pixel counts and
 * columns are chosen to fall on either side of a limit.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ocr/radar/radar_digit_templates.h"
#include "ocr/radar/radar_row_reader.h"
#include "support/radar_rows.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::RadarRowStyle;

// One pack for the whole suite: DejaVu digits at 16, 22, 30 and 38.
class RadarRow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<testing::TempDir>();
        testing::write_radar_pack(dir_->path() / "radar_digits.stpk");
        // The pack has to be on disk before the templates are built from its path.
        templates_ = std::make_unique<RadarDigitTemplates>(dir_->path() / "radar_digits.stpk");
    }
    static void TearDownTestSuite() {
        // Released in reverse order of creation, so the templates go before the directory that
        // holds their pack.
        templates_.reset();
        dir_.reset();
    }

    // Reads a whole crop as the "lon" row. A test that plants an entry in the cache must build the
    // same key as the one passed here, or the reader will not find it.
    static std::optional<RadarRowReading> read(const cv::Mat& bgr, const RadarRowStyle& style, bool fast,
                                               RadarPrepCache& cache, int template_size = 0) {
        cv::Mat grey;
        cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
        // Without an explicit size the template is twice the drawn font, in step with the doubled
        // pitch: 15 px asks for size 30 and 19 px for 38, both in the pack.
        const int size = template_size > 0 ? template_size : style.font_px * 2;
        return ocr_radar_row(*templates_, grey, bgr, 2 * testing::radar_row_pitch(style), 10, size, fast, cache,
                             {"lon", 0, bgr.cols, 0, bgr.rows, 10});
    }

    static std::unique_ptr<testing::TempDir> dir_;
    static std::unique_ptr<RadarDigitTemplates> templates_;
};
std::unique_ptr<testing::TempDir> RadarRow::dir_;
std::unique_ptr<RadarDigitTemplates> RadarRow::templates_;

TEST_F(RadarRow, RenderedRowsReadBackOnDarkAndBrightScenes) {
    struct Case {
        std::string digits;
        RadarRowStyle style;
        // A number, so a leading zero is lost: "07348" reads as 7348.
        int value;
        bool fast_too;  // small bright rows read right only with the full sweep and tie-breaks
    };
    const std::vector<Case> cases{
        {"12345", {}, 12345, true},
        {"67890", {}, 67890, true},
        {"31415", {.letter_spacing = -1}, 31415, true},
        {"35296", {.font_px = 15}, 35296, true},
        {"52096", {.bright = true}, 52096, true},
        {"80613", {.font_px = 15, .bright = true}, 80613, false},
        {"07348", {.font_px = 19, .bright = true}, 7348, false},
    };
    for (const auto& c : cases) {
        const cv::Mat crop = testing::draw_radar_row(c.digits, c.style);
        for (bool fast : {false, true}) {
            if (fast && !c.fast_too) continue;
            // A fresh cache for each mode: the fast pass cannot reuse what the full pass prepared,
            // and the size check below counts the entries of one reading.
            RadarPrepCache cache;
            const auto reading = read(crop, c.style, fast, cache);
            ASSERT_TRUE(reading) << c.digits << (fast ? " fast" : " full");
            EXPECT_EQ(reading->value, c.value) << c.digits << (fast ? " fast" : " full");
            EXPECT_GT(reading->confidence, 0.38) << c.digits;
            // The weakest digit may not score above the row as a whole.
            EXPECT_LE(reading->lowest_digit_score, reading->confidence);
            EXPECT_EQ(cache.size(), 1u);
        }
    }
}

TEST_F(RadarRow, RowsThatAreNotFiveDigitsOrTooDarkGiveNone) {
    RadarPrepCache cache;
    EXPECT_FALSE(read(testing::draw_radar_row("1234"), {}, false, cache));
    // Six digits: the run of five with the most even spacing is read, as a row reads no more.
    cache.clear();
    const auto six = read(testing::draw_radar_row("123456"), {}, false, cache);
    ASSERT_TRUE(six);
    // The digits are drawn at one even spacing, so dropping the first or the last leaves an
    // equally good run and either value is accepted.
    EXPECT_TRUE(six->value == 12345 || six->value == 23456) << six->value;

    // Fewer than three bright pixels per row: rejected before any preparation.
    cv::Mat dim = testing::draw_radar_row("12345");
    // The comparison gives a mask for each channel. Whatever is above 200 drops to 190, so the
    // digits keep their shape and lose only their brightness.
    dim.setTo(cv::Scalar(190, 190, 190), dim > 200);
    // Emptied first, so that the check for an empty cache speaks of this call alone.
    cache.clear();
    EXPECT_FALSE(read(dim, {}, false, cache));
    EXPECT_TRUE(cache.empty());

    // Without pack sizes there is nothing to read with.
    testing::TempDir empty;
    // A pack path that does not exist must still give a usable object, one without sizes, and not
    // throw.
    RadarDigitTemplates none(empty.path() / "absent.stpk");
    const cv::Mat crop = testing::draw_radar_row("12345");
    cv::Mat grey;
    cv::cvtColor(crop, grey, cv::COLOR_BGR2GRAY);
    EXPECT_FALSE(ocr_radar_row(none, grey, crop, 14, 10, 22, false, cache, {"lat", 0, 1, 0, 1, 10}));
}

TEST_F(RadarRow, ThePreparationIsTakenFromTheCallersCache) {
    const cv::Mat crop = testing::draw_radar_row("12345");
    RadarPrepCache cache;
    // Field for field the key that read() builds for this crop.
    const RadarPrepKey key{"lon", 0, crop.cols, 0, crop.rows, 10};
    // A cached preparation without text stands in for the crop's own.
    cache[key] = RadarRowPrep{cv::Mat::zeros(crop.rows * 2, crop.cols * 2, CV_8UC1), 2, 10};
    // The crop itself is readable, as the last line of the test shows, so a failure here can only
    // come from the blank cached image being used.
    EXPECT_FALSE(read(crop, {}, true, cache));
    cache.clear();
    EXPECT_TRUE(read(crop, {}, true, cache));
}

TEST(RadarRowPreparation, TheColourFilterKeepsEnoughTextOrStepsAside) {
    // 40 text pixels; coloured pixels are bright in grey.
    const auto scene = [](int coloured, int white) {
        cv::Mat bgr(10, 20, CV_8UC3, cv::Scalar(20, 20, 20));
        // White fills rows from the top left and colour fills the bottom row from the left, so
        // with these counts the two never overlap: pixel (0, 0) is white and (9, 0) coloured in
        // each case.
        for (int i = 0; i < white; ++i) bgr.at<cv::Vec3b>(i / 20, i % 20) = {250, 250, 250};
        for (int i = 0; i < coloured; ++i) bgr.at<cv::Vec3b>(9 - i / 20, i % 20) = {0, 255, 255};
        return bgr;
    };
    struct Case {
        const char* name;
        int coloured;
        int white;
        bool shadow;
        bool filtered;
    };
    // Six coloured of 46 lit pixels is 13 %, ten of 50 is 20 %. Two of 22 is only 9 %, but just 20
    // white pixels would remain, so the filter steps aside.
    const std::vector<Case> cases{
        {"a few specks", 6, 40, false, true},
        {"more than 15 % coloured", 10, 40, false, false},
        {"fewer than 24 left", 2, 20, false, false},
        {"shadow mode always filters", 20, 40, true, true},
    };
    for (const auto& c : cases) {
        const cv::Mat bgr = scene(c.coloured, c.white);
        cv::Mat grey;
        cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
        const cv::Mat out = filter_row_colour(grey, bgr, 10, c.shadow);
        // A filtered pixel becomes 0; left alone, this yellow one keeps a grey of about 226.
        EXPECT_EQ(out.at<std::uint8_t>(9, 0) == 0, c.filtered) << c.name;
        EXPECT_GT(out.at<std::uint8_t>(0, 0), 200) << c.name;
    }
}

TEST(RadarRowPreparation, TheStrictImageMustKeepMostLitCells) {
    struct Case {
        const char* name;
        int strong;
        int weak;
        bool shadow;
        bool strict;
    };
    // With 90 strong and 10 weak cells the strict image keeps 90 of 100 and is used. In shadow
    // mode 240 lies below the level of 250, so nothing strict is left and the looser image with
    // all 100 cells is returned.
    const std::vector<Case> cases{
        {"strict keeps 90 %", 90, 10, false, true},
        {"strict keeps 80 %", 80, 20, false, false},
        {"fewer than 24", 20, 0, false, false},
        {"shadow level is 250", 90, 10, true, false},
    };
    for (const auto& c : cases) {
        cv::Mat intensity = cv::Mat::zeros(10, 20, CV_8UC1);
        for (int i = 0; i < c.strong; ++i) intensity.at<std::uint8_t>(i / 20, i % 20) = 240;
        // Weak cells fill from the bottom right, away from the strong ones, so the lit count tells
        // which of the two images came back.
        for (int i = 0; i < c.weak; ++i) intensity.at<std::uint8_t>(9 - i / 20, 19 - i % 20) = 150;
        const cv::Mat binary = binarize_row(intensity, c.shadow);
        const int lit = cv::countNonZero(binary);
        EXPECT_EQ(lit, c.strict ? c.strong : c.strong + c.weak) << c.name;
    }
}

// A region of blobs, each a full-height block of its columns.
cv::Mat region_of(int width, int height, const std::vector<ColumnBound>& blobs) {
    cv::Mat region = cv::Mat::zeros(height, width, CV_8UC1);
    // Column bounds include both ends while cv::Range leaves out its end, hence the + 1: {1, 6} is
    // six columns wide.
    for (const auto& b : blobs) region(cv::Range(0, height), cv::Range(b.x0, b.x1 + 1)).setTo(15);
    return region;
}

// Sums each column into one double: a filled column of a region 12 rows high gives 12 * 15 = 180,
// an empty one 0.
std::vector<double> profile_of(const cv::Mat& region) {
    cv::Mat sums;
    cv::reduce(region, sums, 0, cv::REDUCE_SUM, CV_64F);
    return {sums.begin<double>(), sums.end<double>()};
}

TEST(RadarRowSegmentation, FiveValidBlobsAreTakenAsTheyStand) {
    // Uneven spacing that a spacing score would not like.
    const std::vector<ColumnBound> blobs{{1, 6}, {9, 14}, {22, 27}, {30, 35}, {45, 50}};
    // The starts lie 8, 13, 8 and 15 columns apart, but each blob is 6 wide, within the 4 to 12
    // allowed, so the five are returned unchanged.
    const cv::Mat region = region_of(54, 12, blobs);
    EXPECT_EQ(find_digit_splits(region, profile_of(region), 5, 10.0, 4, 12), blobs);

    // Six blobs: the run with the even spacing wins.
    const std::vector<ColumnBound> six{{1, 6}, {20, 25}, {30, 35}, {40, 45}, {50, 55}, {60, 65}};
    // The first gap is 19 columns and the other four are 10, the expected pitch, so the first blob
    // is the one dropped.
    EXPECT_EQ(pick_blob_run(six, 5, 10.0), (std::vector<ColumnBound>(six.begin() + 1, six.end())));
    // Four blobs hold no run of five, and the answer is empty, not a shorter run.
    EXPECT_TRUE(pick_blob_run(std::vector<ColumnBound>(six.begin(), six.begin() + 4), 5, 10.0).empty());
}

TEST(RadarRowSegmentation, TheValleyLayoutSnapsToBlobsWithinPointSixPitch) {
    // Three digits and a speck too narrow for one: the valley layout lays the five bounds.
    const std::vector<ColumnBound> blobs{{0, 5}, {10, 15}, {24, 25}, {36, 41}};
    const cv::Mat region = region_of(44, 12, blobs);
    const auto bounds = find_digit_splits(region, profile_of(region), 5, 10.0, 4, 12);
    ASSERT_EQ(bounds.size(), 5u);
    EXPECT_EQ(bounds[0], blobs[0]);
    EXPECT_EQ(bounds[1], blobs[1]);
    // The fourth valley bound (27-36) lies 0.7 pitch from the last digit: it stays a valley bound,
    // and the fifth (37-41) takes the digit.
    EXPECT_LE(bounds[3].x1, 36);
    // Between centres: 31.5 to 38.5 is 7 columns, 0.7 of the pitch of 10 and too far to snap; 39
    // to 38.5 is 0.05 and snaps.
    EXPECT_EQ(bounds[4], blobs[3]);
    // The least width also holds for bounds laid over ground without a digit.
    for (const auto& b : bounds) EXPECT_GE(b.width(), 4);
}

TEST(RadarRowSegmentation, TrimmingStopsAtTheLeastWidthAndTighteningFindsTheDigit) {
    // A one-column "1" in a bound eight columns wide.
    std::vector<int> densities(12, 0);
    densities[5] = 10;
    const std::vector<double> profile(densities.begin(), densities.end());
    // Only column 5 of the bound 2 to 9 has ink, so the sides are trimmed until three columns
    // remain. Where those three begin is left open, as long as they include column 5.
    const ColumnBound trimmed = trim_blob_bounds(densities, profile, 2, 9, 3, 10);
    EXPECT_EQ(trimmed.width(), 3);
    EXPECT_LE(trimmed.x0, 5);
    EXPECT_GE(trimmed.x1, 5);
    // Too wide: the window with the most ink.
    EXPECT_EQ(trim_blob_bounds(std::vector<int>(12, 5), {1, 1, 1, 1, 1, 1, 9, 9, 9, 1, 1, 1}, 0, 11, 3, 3),
              (ColumnBound{6, 8}));

    // A digit and the edge of its neighbour.
    cv::Mat binary = cv::Mat::zeros(12, 20, CV_8UC1);
    binary(cv::Range(2, 10), cv::Range(4, 9)).setTo(15);
    binary(cv::Range(2, 10), cv::Range(11, 12)).setTo(15);
    // Columns 3 to 12 contain both shapes; the digit has 40 cells and the sliver of its neighbour
    // 8, so the bound closes on the digit.
    EXPECT_EQ(tighten_blob_to_component(binary, 1, 10, 3, 12, 8), (ColumnBound{4, 8}));
    // There is no ink in columns 14 to 18, and the bound comes back as given.
    EXPECT_EQ(tighten_blob_to_component(binary, 1, 10, 14, 18, 8), (ColumnBound{14, 18}));
}

TEST(RadarRowSegmentation, TheBandFollowsTheDigitsNotStraySpecks) {
    cv::Mat binary = cv::Mat::zeros(20, 30, CV_8UC1);
    binary(cv::Range(6, 15), cv::Range(3, 8)).setTo(15);
    binary(cv::Range(6, 15), cv::Range(10, 15)).setTo(15);
    binary.at<std::uint8_t>(1, 20) = 15;
    // The pair is top and height: digit rows 6 to 14 with one row of margin on each side start at
    // 5 and span 11. The speck in row 1 does not pull the top up.
    EXPECT_EQ(refine_text_band(binary, 0, 20, 4), (std::pair{5, 11}));
    // These two rows hold nothing but the speck, so the band is left as it was.
    EXPECT_EQ(refine_text_band(binary, 0, 2, 4), (std::pair{0, 2}));

    // With no template sets to measure, both estimates fall back to fixed or pitch-based widths.
    const std::vector<RadarTemplateSet> none;
    EXPECT_EQ(estimate_nominal_digit_widths(none), (std::pair{3, 8}));
    EXPECT_EQ(estimate_digit_width_range(none, 10.0), (std::pair{2, 11}));
}

}  // namespace
}  // namespace quillane
