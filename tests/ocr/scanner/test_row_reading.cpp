/*
 * Checks how a bar image becomes a fill percentage, and how a table image is cut into rows and
 * columns and turned into black-and-white forms. The bar tests draw synthetic bars from one share
 * per column, so the expected percentage follows from the drawn shares alone. The cutting tests
 * compare data pointers, which shows that a strip shares the pixels of its source image. The
 * black-and-white tests put one bright rectangle on a dark ground and probe or count its pixels.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "ocr/common/ocr_tracer.h"
#include "ocr/scanner/image_preprocessor.h"
#include "ocr/scanner/progress_bar_reader.h"
#include "support/skill_frames.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::draw_bar;
using testing::draw_bar_filled;

// Expands (count, share) runs into one share per bar column: {47, 1.0}, {1, 0.15}, {46, 0.0} gives
// 94 columns. A count must not be negative, because it is cast to size_t.
std::vector<double> shares_of(std::initializer_list<std::pair<int, double>> runs) {
    std::vector<double> shares;
    for (auto [count, share] : runs) shares.insert(shares.end(), static_cast<std::size_t>(count), share);
    return shares;
}

// The result is boundary / width * 100, where the boundary is the end of the first filled stretch
// plus a fraction for a weak column right after it. With 47 full columns of 94 and one at 0.15,
// the boundary is 47 + 0.15 / 0.3 = 47.5, which gives 50.53.
TEST(ProgressBarReader, FillBoundaryFromTheLeftUpToTheFirstGap) {
    struct Case {
        const char* name;
        cv::Mat bar;
        double percent;
    };
    const std::vector<Case> cases{
        {"full", draw_bar_filled(94, 94), 100.0},
        {"empty", draw_bar_filled(94, 0), 0.0},
        {"half", draw_bar_filled(100, 50), 50.0},
        {"leading gaps are passed over", draw_bar({0, 0, 1, 1}), 100.0},
        {"a filled column after the gap does not count", draw_bar({1, 1, 0, 1}), 50.0},
        {"partial column adds share / 0.3", draw_bar(shares_of({{47, 1.0}, {1, 0.15}, {46, 0.0}}), 20), 50.53},
        {"a share of exactly 0.3 counts as filled", draw_bar({1, 0.3, 0, 0}, 10), 50.0},
        {"a share under 0.3 is the fraction", draw_bar({1, 0.2, 0, 0}, 10), 41.67},
        {"one pixel wide", draw_bar_filled(1, 1), 0.0},
        {"absent", cv::Mat(), 0.0},
    };
    const ProgressBarReader reader;
    // The comparison tolerates only a few units in the last place, so the expected values hold
    // only for a result rounded to two decimals: (1 + 0.2 / 0.3) / 4 is 41.666..., expected as
    // 41.67.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(reader.read_progress(c.bar), c.percent) << c.name;
}

TEST(ProgressBarReader, OnlyTealWithinHueSaturationAndValueIsFill) {
    const ProgressBarReader reader;
    cv::Mat orange = draw_bar_filled(40, 0);
    testing::draw_orange_strip(orange, 0, 0, 40, 4);
    EXPECT_EQ(reader.read_progress(orange), 0.0) << "orange strip";

    struct Case {
        int hue, sat, val;
        bool fill;
    };
    // Each limit is probed on both sides: hue 70 and 95 pass while 69 and 96 fail, saturation 50
    // passes and 49 fails, value 80 passes and 79 fails.
    const std::vector<Case> cases{{70, 200, 200, true},  {95, 200, 200, true}, {69, 200, 200, false},
                                  {96, 200, 200, false}, {80, 50, 80, true},   {80, 49, 200, false},
                                  {80, 200, 79, false}};
    for (const auto& c : cases) {
        cv::Mat hsv(4, 10, CV_8UC3, cv::Scalar(c.hue, c.sat, c.val));
        cv::Mat bgr;
        cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
        // The BGR round trip moves hue and value a little; check what the reader will see.
        cv::Mat back;
        cv::cvtColor(bgr, back, cv::COLOR_BGR2HSV);
        const auto seen = back.at<cv::Vec3b>(0, 0);
        const bool expect = seen[0] >= 70 && seen[0] <= 95 && seen[1] >= 50 && seen[2] >= 80;
        ASSERT_EQ(expect, c.fill) << "colour round trip changed the case " << c.hue << "/" << c.sat << "/" << c.val;
        EXPECT_EQ(reader.read_progress(bgr), c.fill ? 100.0 : 0.0) << c.hue << "/" << c.sat << "/" << c.val;
    }
}

TEST(ProgressBarReader, TracesTheFillAndBoundary) {
    // Declared first so that the folder outlives the tracer that writes into it; locals are
    // destroyed in reverse order.
    testing::TempDir home;
    auto tracer = std::make_shared<OcrTracer>(home.path() / "ocr_trace", nullptr);
    tracer->set_enabled(true);
    ProgressBarReader reader;
    reader.set_tracer(tracer);
    reader.read_progress(draw_bar(shares_of({{47, 1.0}, {1, 0.15}, {46, 0.0}}), 20));
    tracer->set_enabled(false);
    EXPECT_NE(testing::read_file(tracer->log_path()).find("[BAR] fill=50.53% boundary=47.5/94"), std::string::npos);
}

TEST(ImagePreprocessor, RowsAtThePitchAsViewsLastShortRowDropped) {
    struct Case {
        const char* name;
        int table_height, row_height, pitch;
        std::vector<int> starts;
    };
    // A row is kept only if it fits whole: at height 25 and pitch 25 in 70 pixels, a third row
    // would need 50 + 25 = 75. A pitch of 0 or less falls back to the row height.
    const std::vector<Case> cases{
        {"native layout", 300, 22, 25, {0, 25, 50, 75, 100, 125, 150, 175, 200, 225, 250, 275}},
        {"pitch 0: back to back", 100, 25, 0, {0, 25, 50, 75}},
        {"negative pitch: back to back", 60, 20, -3, {0, 20, 40}},
        {"short last row dropped", 70, 25, 25, {0, 25}},
        {"lower than one row", 21, 22, 25, {}},
    };
    const ImagePreprocessor pre;
    for (const auto& c : cases) {
        cv::Mat table(c.table_height, 40, CV_8UC3, cv::Scalar(1, 2, 3));
        const auto rows = pre.extract_rows(table, c.row_height, c.pitch);
        ASSERT_EQ(rows.size(), c.starts.size()) << c.name;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].rows, c.row_height) << c.name;
            EXPECT_EQ(rows[i].cols, 40) << c.name;
            EXPECT_EQ(rows[i].data, table.ptr(c.starts[i])) << c.name << ": row " << i << " is not a view at its start";
        }
    }
}

TEST(ImagePreprocessor, ColumnsAndBlackAndWhiteForms) {
    const ImagePreprocessor pre;
    cv::Mat row(10, 50, CV_8UC3, cv::Scalar(0, 0, 0));
    const auto strips = pre.extract_columns(row, {{30, 50}, {0, 10}});
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(strips[0].cols, 20);
    // Columns 30 to 50 start 30 pixels into the row at 3 bytes each, and the strips keep the order
    // in which the ranges were passed.
    EXPECT_EQ(strips[0].data, row.ptr(0) + 30 * 3);
    EXPECT_EQ(strips[1].cols, 10);

    cv::Mat text(10, 20, CV_8UC3, cv::Scalar(20, 20, 20));
    cv::rectangle(text, cv::Rect(5, 2, 6, 6), cv::Scalar(200, 200, 200), cv::FILLED);
    const cv::Mat light = pre.preprocess_light_text_dark_bg(text);
    EXPECT_EQ(light.size(), cv::Size(40, 20));
    // The light-text form is twice the size, so row 8, column 14 comes from source row 4, column
    // 7, inside the rectangle, while (1, 1) comes from the dark corner.
    EXPECT_EQ(light.at<std::uint8_t>(8, 14), 255);
    EXPECT_EQ(light.at<std::uint8_t>(1, 1), 0);
    const cv::Mat match = pre.preprocess_for_template_matching(text);
    EXPECT_EQ(match.size(), text.size());
    // The matching form keeps the scale, so exactly the 6 x 6 rectangle stays non-zero.
    EXPECT_EQ(cv::countNonZero(match), 36);
    cv::Mat gray;
    cv::cvtColor(text, gray, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(cv::countNonZero(pre.preprocess_for_template_matching(gray)), 36) << "a gray image is taken as it is";
    const cv::Mat ocr = pre.preprocess_for_ocr(text, 1.0);
    EXPECT_EQ(ocr.size(), text.size());
    EXPECT_EQ(ocr.type(), CV_8UC1);
}

}  // namespace
}  // namespace quillane
