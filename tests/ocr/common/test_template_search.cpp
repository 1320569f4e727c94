// The coarse-to-fine whole-frame search against the exhaustive one on the readers' fixtures: the
// market label in busy and plain scenes, the SKILLS title in game frames, at every offset within
// a coarse block, in frames without the element and in frames so busy that the search must give
// way to the exhaustive one. Any position the coarse pass loses, or a score it reports differently,
// changes what a detector finds.
#include "ocr/common/template_search.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <opencv2/imgproc.hpp>

#include "ocr/common/masked_template.h"
#include "support/hud_frames.h"
#include "support/market_window.h"
#include "support/skills_window.h"

namespace quillane {
namespace {

cv::Mat gray_of(const cv::Mat& bgr) {
    cv::Mat gray;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    return gray;
}

cv::Mat alpha_of(const cv::Mat& bgra) {
    cv::Mat alpha;
    // Channel 3 is alpha in BGRA order; the templates keep their shape there.
    cv::extractChannel(bgra, alpha, 3);
    return alpha;
}

// Runs both searches on one frame and requires the same hits in the same order, with scores equal
// to within 1e-5. The best match is compared in position only if the exhaustive best reaches the
// threshold. Below it the fast search may settle on another position, since it need not refine
// hopeless ones, but its score must stay under the threshold too.
void expect_same(const TemplateSearch& search, const cv::Mat& gray, double threshold, const std::string& name) {
    SCOPED_TRACE(name);
    const auto fast = search.at_least(gray, threshold);
    const auto every = search.at_least_exhaustive(gray, threshold);
    // Fatal, because the loop below indexes both lists together.
    ASSERT_EQ(fast.size(), every.size());
    for (std::size_t i = 0; i < fast.size(); ++i) {
        EXPECT_EQ(std::pair(fast[i].x, fast[i].y), std::pair(every[i].x, every[i].y));
        EXPECT_NEAR(fast[i].confidence, every[i].confidence, 1e-5);
    }
    const auto best = search.best(gray, threshold);
    const auto truth = search.best_exhaustive(gray);
    ASSERT_TRUE(best && truth);
    if (truth->confidence >= threshold) {
        EXPECT_EQ(std::pair(best->x, best->y), std::pair(truth->x, truth->y));
        EXPECT_NEAR(best->confidence, truth->confidence, 1e-5);
    } else {
        EXPECT_LT(best->confidence, threshold) << "nothing reaches the threshold, and the search must not say so";
    }
}

class MarketLabelSearch : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared: the label is drawn with the renderer
    // and the template is built from the label, so this order must stay.
    testing::GlyphRenderer renderer{testing::MARKET_FONT_PX, testing::market_font()};
    cv::Mat label = testing::market_label_bgra(renderer);
    MaskedTemplate tmpl = masked_template_from_image(label);
};

TEST_F(MarketLabelSearch, EveryOffsetWithinABlockGivesTheExhaustiveResults) {
    const TemplateSearch& search = tmpl.search;
    // With a factor of 1 there would be no coarse pass, and the comparison would prove nothing
    // about it.
    ASSERT_GT(search.factor(), 1) << "the label is searched coarse to fine";
    const int f = search.factor();
    struct Scene {
        cv::Size size;
        std::uint32_t seed;
    };
    for (const Scene scene : {Scene{{900, 600}, 3}, Scene{{1920, 1080}, 0}, Scene{{1920, 1080}, 7}}) {
        const cv::Size size = scene.size;
        for (int dy = 0; dy < f; ++dy) {
            for (int dx = 0; dx < f; ++dx) {
                cv::Mat frame = testing::market_scene(size.width, size.height, scene.seed);
                // dx and dy run from 0 to f - 1, so the label meets each position within a coarse
                // block once, whatever the fixed 101 and 57 are.
                testing::draw_market_window(frame, renderer, label, 101 + dx, 57 + dy);
                testing::MarketWindowContent faint;
                // A second, dimmer window in the same frame checks that a weaker label is treated
                // alike by both searches. Its column moves by 3 per step, so the two windows sit
                // differently within their blocks.
                faint.cell_style.brightness = 0.55;
                testing::draw_market_window(frame, renderer, label, size.width / 2 + 3 * dx, size.height / 3 + dy,
                                            faint);
                expect_same(search, gray_of(frame), 0.9,
                            fmt::format("{}x{} seed {} offset {},{}", size.width, size.height, scene.seed, dx, dy));
            }
        }
    }
}

TEST_F(MarketLabelSearch, FramesWithoutALabelAndFramesFullOfThem) {
    const TemplateSearch& search = tmpl.search;
    expect_same(search, gray_of(testing::market_scene(1920, 1080, 11)), 0.9, "no label");
    // Labels everywhere: most coarse positions ask to be looked at, and the exhaustive search answers.
    cv::Mat crowded = testing::market_scene(1280, 720, 5);
    for (int y = 0; y + label.rows < crowded.rows; y += label.rows + 3) {
        for (int x = 0; x + label.cols < crowded.cols; x += label.cols + 5) {
            // A view into the frame, not a copy, so painting the patch paints the frame.
            cv::Mat patch = crowded(cv::Rect(x, y, label.cols, label.rows));
            patch.setTo(cv::Scalar(30, 30, 30));
            // Paints light pixels wherever the label is not fully transparent, on the dark ground
            // set just before.
            patch.setTo(cv::Scalar(240, 240, 240), alpha_of(label) > 0);
        }
    }
    expect_same(search, gray_of(crowded), 0.9, "crowded");
}

TEST(SkillsTitleSearch, TheTitleInGameFramesAtEveryOffset) {
    const cv::Mat title = alpha_of(testing::SkillsWindowPainter::title_template_bgra());
    const TemplateSearch search(title);
    ASSERT_GT(search.factor(), 1) << "the title is searched coarse to fine";
    const int f = search.factor();
    const testing::SkillsWindowPainter painter;
    const auto pages = testing::SkillsWindowPainter::pages_of({"Aim", "Anatomy", "Athletics", "Courage"},
                                                              {"Newbie", "Inept", "Green"});
    // Every column and every row offset within a block, each once.
    for (int d = 0; d < f; ++d) {
        // Walks f pairs instead of all f x f, as full frames are costly to search. With f = 4 they
        // would be (0,1), (1,0), (2,3), (3,2). The rows are all covered as long as f is not a
        // multiple of 3.
        const int dx = d;
        const int dy = (d * 3 + 1) % f;
        const cv::Mat frame = painter.frame(pages[0], {500 + dx, 200 + dy}, {1920, 1080});
        expect_same(search, gray_of(frame), 0.7, fmt::format("panel offset {},{}", dx, dy));
    }
    expect_same(search, gray_of(testing::SkillsWindowPainter::empty_frame({1920, 1080})), 0.7, "no window");
}

TEST(HudTemplates, TheHeartOnTheHudAndATemplateTooSmallToShrink) {
    const TemplateSearch heart(alpha_of(testing::heart_template_bgra()));
    // The first two points differ in their offset within a block; the last lies 30 pixels from the
    // right and bottom edges, where a refinement window can run out of the frame.
    for (const cv::Point at : {cv::Point(700, 900), cv::Point(701, 903), cv::Point(1890, 1050)}) {
        const cv::Mat frame = testing::draw_hud({.width = 1920, .height = 1080, .heart_x = at.x, .heart_y = at.y});
        expect_same(heart, gray_of(frame), 0.9, fmt::format("heart at {},{}", at.x, at.y));
    }
    const TemplateSearch tiny(alpha_of(testing::simple_template_bgra(12, 8)));
    EXPECT_EQ(tiny.factor(), 1) << "a shape of a few pixels is searched exhaustively";
    // Compared all the same, so the path without a coarse pass is held to the same results.
    expect_same(tiny, gray_of(testing::draw_hud({.width = 1920, .height = 1080})), 0.9, "tiny");
}

}  // namespace
}  // namespace quillane
