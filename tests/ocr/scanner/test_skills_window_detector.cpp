/*
 * Runs the skills window detector on drawn frames through a fake window, capturer and platform.
 * The detector finds the "SKILLS" title by template, places the panel around it and derives the
 * table's regions from the title's position. A full detection caches bounds that quick_adjust then
 * follows from frame to frame, falling back to a search of the whole frame; the cache outlives a
 * miss until it is invalidated. Matches are published on the event bus, and DetectorHarness
 * collects those payloads. Image positions, positions within the panel and screen positions all
 * occur, so mind which one an expected number is in.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/config.h"
#include "core/event_bus.h"
#include "ocr/common/ocr_tracer.h"
#include "ocr/scanner/scanner_events.h"
#include "ocr/scanner/skills_window_detector.h"
#include "platform/game_window.h"
#include "support/fake_backend.h"
#include "support/fake_capturer.h"
#include "support/glyph_renderer.h"
#include "support/log_capture.h"
#include "support/skill_frames.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

constexpr WindowId DETECTOR_GAME = 7;

// The title's alpha plane: "SKILLS" in a 66 x 15 field, the letters' coverage above 0, the rest 0.
cv::Mat detector_title_alpha() {
    const testing::GlyphRenderer renderer(13);
    const cv::Mat ink = renderer.render("SKILLS");
    cv::Mat alpha(NATIVE_TEMPLATE_H, NATIVE_TEMPLATE_W, CV_8UC1, cv::Scalar(0));
    // Clipped to the field, since a rectangle reaching beyond either image would make OpenCV
    // throw. The copy then centres the letters.
    const int w = std::min(ink.cols, alpha.cols);
    const int h = std::min(ink.rows, alpha.rows);
    ink(cv::Rect(0, 0, w, h)).copyTo(alpha(cv::Rect((alpha.cols - w) / 2, (alpha.rows - h) / 2, w, h)));
    return alpha;
}

// A 1920 x 1080 frame of dim texture; the title (when placed) has its letters at `inside` and its
// background at `outside`, so the mask test's two means are exactly those values.
cv::Mat detector_frame(std::optional<cv::Point> title, int inside = 230, int outside = 40, int width = 1920,
                       int height = 1080) {
    cv::Mat gray(height, width, CV_8UC1);
    // A fixed seed gives the same texture in each call, so two frames differ only in their title.
    cv::RNG rng(12345);
    // The texture runs from 30 to 49, far below the 170 that the letters must reach, so it cannot
    // pass for a title.
    rng.fill(gray, cv::RNG::UNIFORM, 30, 50);
    if (title) {
        const cv::Mat alpha = detector_title_alpha();
        // The patch is a view into `gray` and not a copy, so painting it changes the frame.
        cv::Mat patch = gray(cv::Rect(title->x, title->y, alpha.cols, alpha.rows));
        // The whole field is filled first and the letters after it; the other way round the
        // background would wipe them out.
        patch.setTo(outside);
        patch.setTo(inside, alpha > 0);
    }
    cv::Mat bgr;
    cv::cvtColor(gray, bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

BgrFrame detector_frame_of(cv::Mat mat) { return share_frame(std::move(mat)); }

struct DetectorHarness {
    testing::TempDir dir;
    testing::FakeBackend platform;
    testing::FakeCapturer capturer;
    EventBus bus;
    SharedConfig config;
    std::vector<SkillsTemplateDebug> published;
    // Declared last and so destroyed first, while the capturer, platform, bus and configuration it
    // was given pointers to still exist.
    std::unique_ptr<SkillsWindowDetector> detector;

    explicit DetectorHarness(std::optional<cv::Mat> template_image = title_alpha_bgra(),
                             WindowGeometry game = {100, 50, 1920, 1080}) {
        platform.set_window(DETECTOR_GAME, {std::string(GAME_TITLE_PREFIX) + " (64-bit)", game});
        // Subscribed before the detector is built, so no payload can be missed. The handler keeps
        // `this`, so a harness must stay where it was created.
        bus.subscribe(EVENT_SKILLS_TEMPLATE_DEBUG, [this](const SkillsTemplateDebug& d) { published.push_back(d); });
        const std::string path = dir.file(TEMPLATE_FILE);
        // Without an image no file is written, and the detector gets a path to nothing. The image
        // has to be on disk before the detector is built.
        if (template_image) cv::imwrite(path, *template_image);
        detector = std::make_unique<SkillsWindowDetector>(
            SkillsWindowDetector::Options{&capturer, &platform, &bus, &config, nullptr, path});
    }

    static cv::Mat title_alpha_bgra() {
        const cv::Mat alpha = detector_title_alpha();
        // The colour planes are plain white, so the shape of the letters is in the alpha plane
        // alone.
        std::vector<cv::Mat> planes{cv::Mat(alpha.size(), CV_8UC1, cv::Scalar(255)),
                                    cv::Mat(alpha.size(), CV_8UC1, cv::Scalar(255)),
                                    cv::Mat(alpha.size(), CV_8UC1, cv::Scalar(255)), alpha};
        cv::Mat bgra;
        cv::merge(planes, bgra);
        return bgra;
    }

    std::optional<PixelRect> detect_on(cv::Mat frame) {
        // The frame must be set first, because detect() takes its picture from the capturer.
        capturer.set_frame(detector_frame_of(std::move(frame)));
        return detector->detect();
    }
};

TEST(SkillsWindowDetector, DetectFindsThePanelAndItsTenRegions) {
    DetectorHarness h;
    const auto bounds = h.detect_on(detector_frame(cv::Point(1000, 300)));
    // The panel is 880 x 416 with the title 404 from its left and 9 below its top; bounds are on
    // the screen, the game window's origin added.
    ASSERT_TRUE(bounds);
    // In the image the panel starts at 1000 - 404 = 596 and 300 - 9 = 291; the window's origin of
    // (100, 50) makes that (696, 341) on the screen.
    EXPECT_EQ(*bounds, (PixelRect{100 + 596, 50 + 291, 880, 416}));
    EXPECT_EQ(h.detector->title_match(), (PixelRect{404, 9, 66, 15}));
    EXPECT_EQ(h.detector->game_origin(), std::pair(100, 50));
    EXPECT_EQ(h.detector->game_hwnd(), DETECTOR_GAME);
    EXPECT_EQ(h.capturer.last_geometry(), (WindowGeometry{100, 50, 1920, 1080}));

    // Regions are kept as distances from the title and resolve to positions within the panel.
    // "total" lies (365, 384) from the title, which stands at (404, 9), and so resolves to (769,
    // 393).
    struct Region {
        const char* name;
        PixelRect rect;
    };
    for (const Region r : {Region{"first_row", {230, 80, 0, 0}}, Region{"total", {769, 393, 100, 12}},
                           Region{"indicator", {5, 45, 3, 16}}, Region{"name_column_offset", {404, 9, 249, 0}},
                           Region{"row_offset", {404, 34, 0, 22}}})
        EXPECT_EQ(h.detector->resolve_roi(r.name), r.rect) << r.name;
    EXPECT_FALSE(h.detector->resolve_roi("no_such_region"));
    // The name column starts at the first row's x and is as wide as its offset region: 230 + 249 =
    // 479. The rank bar starts 313 further right, at 543, and is 195 wide.
    EXPECT_EQ(h.detector->resolve_columns(), (ColumnRanges{{230, 479}, {543, 738}, {758, 852}}));
    EXPECT_EQ(h.detector->resolve_bars(), (BarRanges{{543, 738}, {758, 852}}));
    // The height is the row offset's h and the pitch its distance below the title, 34 - 9 = 25, so
    // 3 pixels separate two rows.
    EXPECT_EQ(h.detector->resolve_row_height(), 22);
    EXPECT_EQ(h.detector->resolve_row_pitch(), 25);
    EXPECT_EQ(h.detector->resolve_bar_offset(), std::pair(18, 4));
    // From the left of the first column to the right of the last, 852 - 230.
    EXPECT_EQ(h.detector->resolve_table_width(), 622);
    EXPECT_EQ(h.detector->resolve_table_height(), 300);
    EXPECT_EQ(h.detector->get_table_region(*bounds), (PixelRect{bounds->x + 230, bounds->y + 80, 622, 300}));

    // One matched payload: the title and panel on the screen, the three placed regions moved onto
    // the screen, the offset regions only scaled, the ranges on the screen.
    ASSERT_EQ(h.published.size(), 1u);
    const SkillsTemplateDebug& d = h.published[0];
    EXPECT_TRUE(d.matched);
    EXPECT_EQ(std::tie(d.x, d.y, d.w, d.h), std::tuple(1100, 350, 66, 15));
    EXPECT_GT(d.confidence, 0.8);  // the letters drawn flat against the template's soft edges
    EXPECT_EQ(d.panel, bounds);
    ASSERT_EQ(d.rois.size(), ROI_NAMES.size());
    // The first row at (230, 80) in the panel plus the panel's (696, 341). The offset region
    // checked next has no place of its own, so adding the panel's origin would spoil it.
    EXPECT_EQ(d.rois[0], (std::pair<std::string, PixelRect>{"first_row", {926, 421, 0, 0}}));
    EXPECT_EQ(d.rois[3], (std::pair<std::string, PixelRect>{"name_column_offset", {0, 0, 249, 0}}));
    EXPECT_EQ(d.col_ranges->name, (PixelRange{926, 1175}));
    EXPECT_EQ(d.table_width, 622);
    const Json json = Json(d);
    // In JSON the regions are keyed by name and written as [x, y, w, h]: 696 + 769 = 1465 and 341
    // + 393 = 734.
    EXPECT_EQ(json["rois"]["total"], Json::parse("[1465, 734, 100, 12]"));
}

TEST(SkillsWindowDetector, PanelsAtTheFrameEdges) {
    struct Case {
        const char* name;
        cv::Point title;
        std::optional<PixelRect> bounds;  // image positions (the game origin is 0, 0)
    };
    // The left case works out at 300 - 404 = -104, moved to 0 with the width kept. A title at y
    // 839 puts the top at 830 and leaves 1080 - 830 = 250 rows; at 841 just 248 are left. On the
    // right, 1920 - 1450 = 470 columns remain, and the title's 66 columns end exactly at the edge.
    const std::vector<Case> cases{
        {"left clipped to 0 keeps 880", {300, 300}, PixelRect{0, 291, 880, 416}},
        {"top clipped to 0", {1000, 4}, PixelRect{596, 0, 880, 416}},
        {"bottom cut to 250 is taken", {1000, 839}, PixelRect{596, 830, 880, 250}},
        {"bottom cut below 250 is refused", {1000, 841}, std::nullopt},
        {"right edge", {1854, 300}, PixelRect{1450, 291, 470, 416}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DetectorHarness h(DetectorHarness::title_alpha_bgra(), {0, 0, 1920, 1080});
        const cv::Mat frame = detector_frame(c.title);
        EXPECT_EQ(h.detect_on(frame), c.bounds);
        if (c.bounds) {
            // Clipping moves the panel but not the title, so the title's place within it changes:
            // in the left case it is 300 and not the usual 404. Regions derived from it therefore
            // stay on the right pixels.
            EXPECT_EQ(h.detector->title_match()->x, c.title.x - c.bounds->x);
        } else {
            ASSERT_EQ(h.published.size(), 1u);  // the no-match form, with the best score and place
            EXPECT_FALSE(h.published[0].matched);
            EXPECT_EQ(std::tie(h.published[0].x, h.published[0].y), std::tie(c.title.x, c.title.y));
            // Relocation refuses the same cut panel, so it cannot bring in bounds that a detection
            // would reject.
            EXPECT_FALSE(h.detector->quick_relocate(frame));
        }
    }
}

TEST(SkillsWindowDetector, MaskTestThresholdsPassExactly) {
    struct Case {
        int inside;
        int outside;
        // The two refused pairs break one condition each: 169/139 has the lead of 30 but a mean
        // that is one too low, 170/141 has the mean but a lead of 29.
        bool found;
    };
    // The inside mean must reach 170 and lead the outside by 30.
    for (const Case c : {Case{170, 140, true}, Case{169, 139, false}, Case{170, 141, false}, Case{255, 0, true}}) {
        SCOPED_TRACE(std::to_string(c.inside) + "/" + std::to_string(c.outside));
        DetectorHarness h;
        EXPECT_EQ(h.detect_on(detector_frame(cv::Point(900, 200), c.inside, c.outside)).has_value(), c.found);
    }
}

TEST(SkillsWindowDetector, FollowsShiftsAndForgetsOnlyWhenTold) {
    DetectorHarness h;
    const auto start = h.detect_on(detector_frame(cv::Point(1000, 300)));
    ASSERT_TRUE(start);
    // Drops the payload of the first detection, so the checks below count what the adjustments
    // publish.
    h.published.clear();

    // Unmoved: the cached bounds, nothing published.
    EXPECT_EQ(h.detector->quick_adjust(detector_frame(cv::Point(1000, 300))), start);
    EXPECT_TRUE(h.published.empty());

    // A 3 px shift is followed by the local match and published.
    const auto moved = h.detector->quick_adjust(detector_frame(cv::Point(1003, 297)));
    EXPECT_EQ(moved, (PixelRect{start->x + 3, start->y - 3, 880, 416}));
    EXPECT_EQ(h.detector->cached_bounds(), moved);
    ASSERT_EQ(h.published.size(), 1u);
    EXPECT_TRUE(h.published[0].matched);

    // Out of the search window: relocation over the whole frame.
    EXPECT_EQ(h.detector->quick_adjust(detector_frame(cv::Point(400, 600))), (PixelRect{100 + 0, 50 + 591, 880, 416}));

    // No title: adjust and relocate give nothing, detect keeps the old bounds until invalidated.
    const auto last = h.detector->cached_bounds();
    // A failed adjustment returns nothing but leaves the cached bounds alone, which is what detect
    // falls back on in the next line.
    EXPECT_FALSE(h.detector->quick_adjust(detector_frame(std::nullopt)));
    EXPECT_EQ(h.detect_on(detector_frame(std::nullopt)), last);
    // After this a miss is reported as a miss, since there are no old bounds left to return.
    h.detector->invalidate_cache();
    EXPECT_FALSE(h.detect_on(detector_frame(std::nullopt)));
    // The title match stays, so the regions still resolve.
    EXPECT_TRUE(h.detector->resolve_roi("first_row"));
}

TEST(SkillsWindowDetector, AdjustTakesAPanelThatDetectionRefuses) {
    DetectorHarness h(DetectorHarness::title_alpha_bgra(), {0, 0, 1920, 1080});
    // 1080 - 821 leaves 259 rows, just enough for a detection, which needs 250.
    ASSERT_EQ(h.detect_on(detector_frame(cv::Point(1000, 830))), (PixelRect{596, 821, 880, 259}));
    // Down by 8, then 8 more: the panel keeps its last clipped height and is cut at the bottom.
    EXPECT_EQ(h.detector->quick_adjust(detector_frame(cv::Point(1000, 838))), (PixelRect{596, 829, 880, 251}));
    const cv::Mat low = detector_frame(cv::Point(1000, 846));
    // 1080 - 837 = 243 rows are below the minimum, yet the local match takes them. Relocation
    // refuses this very frame, so the result must come from the local search.
    EXPECT_EQ(h.detector->quick_adjust(low), (PixelRect{596, 837, 880, 243}));
    EXPECT_FALSE(h.detector->quick_relocate(low));
    // Needed before the last check: with the cache in place, detect would answer the refusal with
    // the old bounds.
    h.detector->invalidate_cache();
    EXPECT_FALSE(h.detect_on(low));
}

TEST(SkillsWindowDetector, NoTemplateNoWindowOrABlackFrameFindNothing) {
    // Started before the first detector is built, so messages from its construction are caught as
    // well.
    testing::LogCapture logs;
    {
        DetectorHarness missing(std::nullopt);
        EXPECT_FALSE(missing.detector->has_template());
        EXPECT_FALSE(missing.detect_on(detector_frame(cv::Point(1000, 300))));
        EXPECT_FALSE(missing.detector->quick_relocate(detector_frame(cv::Point(1000, 300))));
        EXPECT_TRUE(logs.contains("Template not found"));
        EXPECT_TRUE(logs.contains("No template loaded — cannot detect skills window"));
    }
    {
        DetectorHarness h;
        // Removed after construction: the window is looked up for each detection, so a game that
        // closes later is noticed.
        h.platform.remove_window(DETECTOR_GAME);
        EXPECT_FALSE(h.detect_on(detector_frame(cv::Point(1000, 300))));
        EXPECT_TRUE(logs.contains("Game window not found (looking for 'Entropia Universe Client...')"));
        EXPECT_FALSE(h.detector->capture_game());
    }
    {
        DetectorHarness h;
        ASSERT_TRUE(h.detect_on(detector_frame(cv::Point(1000, 300))));
        const auto found = h.detector->cached_bounds();
        // All pixels at 1 still count as black, so the limit is not exactly zero. As with other
        // misses, the cached bounds are returned.
        EXPECT_EQ(h.detect_on(cv::Mat(1080, 1920, CV_8UC3, cv::Scalar(1, 1, 1))), found);
        EXPECT_TRUE(logs.contains("Captured image is black!"));
        // A frame no larger than the template: no match and no payload.
        h.published.clear();
        // Without this the bounds found earlier would come back and hide the result for the tiny
        // frame.
        h.detector->invalidate_cache();
        EXPECT_FALSE(h.detect_on(cv::Mat(15, 66, CV_8UC3, cv::Scalar(90, 90, 90))));
        EXPECT_TRUE(h.published.empty());
    }
    {
        // Without alpha the grey template matches without a mask test: a dim title is found.
        cv::Mat grey;
        cv::cvtColor(detector_title_alpha(), grey, cv::COLOR_GRAY2BGR);
        // Letters at 120 on 100 would fail the mask test twice, being below 170 and leading by
        // only 20. Finding them shows that the test is skipped for a template without alpha.
        DetectorHarness h(grey);
        EXPECT_TRUE(logs.contains("Template has no alpha channel, using grayscale"));
        EXPECT_TRUE(h.detect_on(detector_frame(cv::Point(1000, 300), 120, 100)));
    }
}

TEST(SkillsWindowDetector, VerifyLooksForTheTitleInThePanelsTopBand) {
    DetectorHarness h(DetectorHarness::title_alpha_bgra(), {0, 0, 1920, 1080});
    const cv::Mat frame = detector_frame(cv::Point(1000, 300));
    // The panel is given in image positions. Its top at 291 puts the title 9 rows down, inside the
    // band that is searched.
    EXPECT_TRUE(h.detector->quick_verify(frame, 596, 291, 880, 416));
    EXPECT_FALSE(h.detector->quick_verify(frame, 596, 500, 880, 416));   // the title lies above the band
    // 1200 + 880 = 2080 exceeds the frame's width of 1920.
    EXPECT_FALSE(h.detector->quick_verify(frame, 1200, 291, 880, 416));  // the panel leaves the image
    EXPECT_FALSE(h.detector->quick_verify(frame, 596, 291, 880, 100));   // a band lower than the title
}

TEST(SkillsWindowDetector, OverridesAndDerivedLayout) {
    DetectorHarness h;
    // Before any match: nothing resolves, and the fallbacks say so.
    testing::LogCapture logs;
    EXPECT_FALSE(h.detector->resolve_roi("first_row"));
    // Where resolve_roi returns nothing, these getters return a fixed fallback, so callers that do
    // not check must expect a height of 25, a top of 0 or empty ranges.
    EXPECT_EQ(h.detector->get_row_height(), 25);
    EXPECT_EQ(h.detector->get_table_top(), 0);
    EXPECT_EQ(h.detector->get_column_ranges(), ColumnRanges{});
    EXPECT_TRUE(logs.contains("get_row_height: no ROI resolved, template not matched yet"));
    h.detector->republish_roi_debug();
    EXPECT_TRUE(h.published.empty());

    ASSERT_TRUE(h.detect_on(detector_frame(cv::Point(1000, 300))));
    h.published.clear();
    // Three usable entries are mixed with faulty ones: a name that is no region, three numbers, a
    // fraction and a text. A faulty entry must be dropped alone, without taking the usable ones
    // with it.
    h.detector->set_roi_overrides(roi_overrides_from_json(Json::parse(R"({
        "row_offset": [0, 30, 0, 10],
        "bar_offset": [0, -3, 0, 0],
        "first_row": [-100, 60, 0, 0],
        "not_a_region": [1, 2, 3, 4],
        "total": [1, 2, 3],
        "indicator": [1, 2.5, 3, 4],
        "rank_bar": "wide"
    })")));
    EXPECT_TRUE(logs.contains("Scan region override 'total' skipped"));
    EXPECT_TRUE(logs.contains("Scan region override 'indicator' skipped"));
    EXPECT_TRUE(logs.contains("Scan region override 'rank_bar' skipped"));
    // A value of any size in the configuration is quoted shortened.
    roi_overrides_from_json(Json{{"total", std::string(1'000'000, 'w')}});
    EXPECT_TRUE(logs.contains("Scan region override 'total' skipped: not four whole numbers (\"www"));
    // The value quoted was a million characters long, so this bounds each log line and not just
    // the one checked above.
    for (const auto& line : logs.messages()) EXPECT_LT(line.size(), 1000u);
    EXPECT_EQ(h.detector->resolve_row_height(), 20);  // raised to 20
    EXPECT_EQ(h.detector->resolve_row_pitch(), 30);
    // The override holds no value above 0, yet the pair comes out as 0 and 1: like the row height,
    // it is raised to a floor.
    EXPECT_EQ(h.detector->resolve_bar_offset(), std::pair(0, 1));
    // The new offset counts from the title at (404, 9): 404 - 100 = 304 and 9 + 60 = 69.
    EXPECT_EQ(h.detector->resolve_roi("first_row"), (PixelRect{304, 69, 0, 0}));
    EXPECT_EQ(h.detector->resolve_columns()->name, (PixelRange{304, 553}));  // from the new first row
    // Bad entries keep their defaults; the others are untouched.
    EXPECT_EQ(h.detector->get_roi_pixels("total"), (PixelRect{365, 384, 100, 12}));
    // These are distances from the title, so x can be negative: -399 + 404 gives the 5 that the
    // region resolves to.
    EXPECT_EQ(h.detector->get_roi_pixels("indicator"), (PixelRect{-399, 36, 3, 16}));
    EXPECT_EQ(h.detector->get_roi_pixels("rank_bar"), (PixelRect{313, 0, 195, 0}));
    // An unknown name gives a zero rectangle here, whereas resolve_roi returns nothing.
    EXPECT_EQ(h.detector->get_roi_pixels("nothing"), PixelRect{});

    h.detector->republish_roi_debug();
    ASSERT_EQ(h.published.size(), 1u);
    // Republishing measures no new match, so the confidence is a plain 1.0.
    EXPECT_EQ(h.published[0].confidence, 1.0);
    EXPECT_EQ(h.published[0].row_pitch, 30);
    EXPECT_EQ(h.published[0].rois[9].second, (PixelRect{0, 30, 0, 10}));
}

TEST(SkillsWindowDetector, AllCategoriesNeedsMoreThanFifteenPercentOrange) {
    DetectorHarness h(DetectorHarness::title_alpha_bgra(), {0, 0, 1920, 1080});
    ASSERT_TRUE(h.detect_on(detector_frame(cv::Point(1000, 300))));
    // A 16 x 10 region: the strip is 20 x 10, 200 pixels, so 30 orange pixels are exactly 15 %.
    h.detector->set_roi_overrides({{"indicator", {-399, 36, 16, 10}}});
    // The title is matched and the override is valid, so the region resolves and may be
    // dereferenced. It lies within the panel, at 404 - 399 = 5 and 9 + 36 = 45.
    const auto strip = *h.detector->resolve_roi("indicator");
    for (const auto& [orange_pixels, selected] :
         std::vector<std::pair<int, bool>>{{28, false}, {30, false}, {32, true}}) {
        // Drawn anew for each count, since the strip is painted into the frame and would add up.
        cv::Mat frame = detector_frame(cv::Point(1000, 300));
        // Whole orange rows of 20, then the rest of the last row.
        const int x = 596 + strip.x;
        const int y = 291 + strip.y;
        // 30 pixels make one full row of 20 and 10 pixels of the next. 30 of 200 is exactly 15 %
        // and is not enough; 32 makes 16 % and is.
        testing::draw_orange_strip(frame, x, y, 20, orange_pixels / 20);
        if (orange_pixels % 20) testing::draw_orange_strip(frame, x, y + orange_pixels / 20, orange_pixels % 20, 1);
        EXPECT_EQ(h.detector->is_all_categories_selected(frame, 596, 291, 880, 416), selected) << orange_pixels;
    }
    // With the panel at x -500 the strip lies outside the image, which must give false and not a
    // read out of range.
    EXPECT_FALSE(h.detector->is_all_categories_selected(detector_frame(std::nullopt), -500, 291, 880, 416));
}

TEST(SkillsWindowDetector, DebugImagesOnlyWhileTracing) {
    DetectorHarness h;
    // The tracer gets a clock that stands still, so its times do not depend on when the test runs.
    auto tracer = std::make_shared<OcrTracer>(h.dir.path() / "ocr_trace", [] { return std::int64_t{1'000}; });
    h.detector->set_tracer(tracer);
    const auto image = h.dir.path() / "ocr_trace" / "debug_output" / "detection.png";
    ASSERT_TRUE(h.detect_on(detector_frame(cv::Point(1000, 300))));
    // Having a tracer is not enough; no image is written until it is enabled.
    EXPECT_FALSE(std::filesystem::exists(image));

    tracer->set_enabled(true);
    ASSERT_TRUE(h.detect_on(detector_frame(cv::Point(1000, 300))));
    EXPECT_TRUE(std::filesystem::exists(image));
    // The image has the size of the whole captured frame and is not cut to the panel.
    EXPECT_EQ(cv::imread(image.string()).size(), cv::Size(1920, 1080));
    tracer->set_enabled(false);
    EXPECT_NE(testing::read_file(tracer->log_path()).find("[DETECT] panel_found=(696, 341, 880, 416)"),
              std::string::npos);
}

TEST(SkillsWindowDetector, ForegroundFollowsThePlatform) {
    DetectorHarness h;
    h.platform.set_foreground(DETECTOR_GAME);
    EXPECT_TRUE(h.detector->is_game_foreground());
    // A window whose title lacks the game's prefix, so bringing it forward takes the focus from
    // the game.
    h.platform.set_window(9, {"Editor", {}});
    h.platform.set_foreground(9);
    EXPECT_FALSE(h.detector->is_game_foreground());
    // Where the platform cannot tell the focus, the game counts as being in front, even though the
    // editor was set as foreground. Otherwise scanning could not run on such a platform.
    h.platform.focus_detection = false;
    EXPECT_TRUE(h.detector->is_game_foreground());
}

}  // namespace
}  // namespace quillane
