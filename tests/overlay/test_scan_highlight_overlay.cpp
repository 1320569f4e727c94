/*
 * Feeds scan debug events to the highlight overlay and checks both its state and the pixels it
 * paints. A harness puts a fake game window in front, builds the overlay on its own bus and
 * config, and polls the focus once. Events published through the harness are delivered at once by
 * running the Qt event loop; those put straight on the bus wait for the next run, at the latest in
 * paint(). Painting goes into a transparent image, so a pixel with any alpha was drawn by the
 * overlay. The text formatting functions are checked directly, without a widget.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include "core/build_info.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "ocr/detectors/detector_events.h"
#include "ocr/scanner/scanner_events.h"
#include "overlay/scan_highlight_overlay.h"
#include "platform/game_window.h"
#include "support/fake_backend.h"
#include "support/overlay_test_application.h"

namespace quillane {
namespace {

// Has to differ from 0, which a test below sets as the foreground to put the game behind.
constexpr WindowId HIGHLIGHT_GAME = 21;

// The overlay is declared last, so it is destroyed before the config, bus and platform it was
// built with.
struct HighlightHarness {
    testing::FakeBackend platform;
    EventBus bus;
    SharedConfig config;
    std::unique_ptr<ScanHighlightOverlay> overlay;

    // The overlay is built in the body, not as a plain member, because the application, the debug
    // setting and the game window must be in place first. The closing poll lets it see the game in
    // front before a test publishes anything.
    explicit HighlightHarness(bool debug = true) {
        testing::overlay_test_application();
        config.set(&AppConfig::scan_overlay_debug, debug);
        platform.focus_detection = true;
        platform.set_window(HIGHLIGHT_GAME, {std::string(GAME_TITLE_PREFIX) + " (64-bit)", {0, 0, 800, 600}});
        platform.set_foreground(HIGHLIGHT_GAME);
        overlay = std::make_unique<ScanHighlightOverlay>(config, bus, nullptr, &platform);
        overlay->poll_focus();
    }
    ~HighlightHarness() { overlay->stop(); }

    // Lets the queued handlers run, then paints the overlay into an image of its size.
    QImage paint() {
        QCoreApplication::processEvents();
        QImage image(overlay->size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised memory, and drawn_in() relies on untouched pixels
        // having zero alpha.
        image.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, which could otherwise count as
        // drawn pixels.
        overlay->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
    void publish(const Event<Json>& event, Json payload) {
        bus.publish(event, std::move(payload));
        QCoreApplication::processEvents();
    }
};

// Whether any pixel of the rectangle is drawn.
bool drawn_in(const QImage& image, const QRect& area) {
    // The area is clamped to the image, so one wholly outside gives false. QRect's bottom and
    // right are inclusive, hence the <= in both loops.
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) return true;
    return false;
}

// The template box is 66 by 15 at (300, 100). The first row starts at y 200 with a pitch of 20, so
// row n belongs at 200 + 20 * n.
Json template_payload(bool matched, double confidence) {
    return Json{{"x", 300},
                {"y", 100},
                {"w", 66},
                {"h", 15},
                {"confidence", confidence},
                {"matched", matched},
                {"rois", {{"first_row", Json::array({100, 200, 500, 22})}}},
                {"table_width", 500},
                {"row_pitch", 20}};
}

TEST(ScanHighlightOverlay, CellValuesAndConfidencesAreFormattedAsTheWindowShowsThem) {
    struct Case {
        Json value;
        bool sales;
        const char* mode;
        const char* expected;
    };
    // Sales are scaled to k or M with four significant digits, so 1234567 gives 1.235M, and tiny
    // amounts use an exponent, though a plain 0 stays 0. An empty mode formats like percent, null
    // becomes a dash, and text passes through unchanged.
    for (const Case& c :
         {Case{1234567, true, "percent", "1.235M"}, Case{0.004, true, "percent", "4.00e-03"},
          Case{12345, true, "percent", "12.35k"}, Case{123.456, false, "percent", "123.5%"},
          Case{123.456, false, "", "123.5%"}, Case{250000, false, "absolute", "2.5e+05+"},
          Case{0, true, "percent", "0"}, Case{nullptr, false, "percent", "—"}, Case{"N/A", true, "percent", "N/A"}})
        EXPECT_EQ(format_cell_value(c.value, c.sales, c.mode), c.expected) << c.value.dump();
    // The alternative reading is shown at 0.93 but not at 0.96, so the cutoff lies between them.
    EXPECT_EQ(cell_confidence_text(0.93, "8"), "93% '8'");
    EXPECT_EQ(cell_confidence_text(0.96, "8"), "96%");
    EXPECT_EQ(cell_confidence_text(0.5, std::nullopt), "50%");
}

TEST(ScanHighlightOverlay, AMatchedRowIsDrawnAtItsIndexTimesThePitchBelowTheFirstRow) {
    HighlightHarness h;
    // Goes straight on the bus; the publish on the next line runs the event loop, so the template
    // is known before the row arrives.
    h.bus.publish(EVENT_SKILLS_TEMPLATE_DEBUG.name, template_payload(true, 0.9));
    h.publish(EVENT_DEBUG_REGIONS, Json{{"table", Json::array({100, 200, 500, 264})}});
    // Its own y says elsewhere: the template's first row and pitch win.
    h.publish(EVENT_DEBUG_ROW, Json{{"type", "matched"}, {"row_idx", 3}, {"y", 500}, {"h", 18}});
    h.publish(EVENT_DEBUG_ROW, Json{{"type", "pagination"}, {"raw_text", "1/2"}});
    EXPECT_EQ(h.overlay->matched_row_count(), 1u) << "other kinds are not rows";
    EXPECT_TRUE(h.overlay->isVisible()) << "regions show the overlay while the game is in front";
    const QImage image = h.paint();
    // Row 3 starts at 200 + 3 * 20 = 260, and 9 more pixels reach the middle of its height of 18.
    const QRgb fill = image.pixel(300, 200 + 60 + 9);
    EXPECT_GT(qGreen(fill), qRed(fill)) << "the row's green fill, 60 px below the first row";
    EXPECT_GT(qAlpha(fill), 0);
    EXPECT_FALSE(drawn_in(image, QRect(200, 500, 100, 18))) << "nothing at the row's own y";
    EXPECT_TRUE(drawn_in(image, QRect(86, 260, 14, 18))) << "the check mark left of the row";

    h.publish(EVENT_DEBUG_REGIONS, Json{{"table", Json::array({100, 200, 500, 264})}});
    EXPECT_EQ(h.overlay->matched_row_count(), 0u) << "new regions clear the rows";
}

TEST(ScanHighlightOverlay, ATemplateBelowHalfConfidenceDrawsNothingAndAboveItARedNoMatch) {
    struct Case {
        double confidence;
        bool drawn;
    };
    // The two confidences lie just either side of one half, and each gets a fresh harness so
    // nothing drawn for one can show in the other.
    for (const Case c : {Case{0.45, false}, Case{0.55, true}}) {
        HighlightHarness h;
        h.bus.publish(EVENT_SKILLS_TEMPLATE_DEBUG.name, template_payload(false, c.confidence));
        const QImage image = h.paint();
        // One pixel wider and taller than the 66 by 15 box, to take in an outline drawn at x + w
        // and y + h.
        EXPECT_EQ(drawn_in(image, QRect(300, 100, 67, 16)), c.drawn) << c.confidence;
        if (c.drawn) {
            const QRgb edge = image.pixel(300, 108);
            EXPECT_GT(qRed(edge), qBlue(edge)) << "red when not matched";
        }
    }
}

// Each payload has a wrong type in a different place: the rectangle, the row index and height, the
// window position and its data, and finally an array where an object is expected. A fully
// transparent image shows that none was drawn from a guessed default.
TEST(ScanHighlightOverlay, MissingOrMistypedFieldsDrawNothingForThatItem) {
    HighlightHarness h;
    h.publish(EVENT_DEBUG_REGIONS, Json{{"table", "not a rectangle"}});
    h.publish(EVENT_DEBUG_ROW, Json{{"type", "matched"}, {"row_idx", "three"}, {"y", 300}, {"h", "tall"}});
    h.publish(EVENT_MARKET_PRICE_DEBUG, Json{{"x", "a"}, {"y", 10}, {"data", 5}, {"tick_seq", 1}});
    h.bus.publish(EVENT_SKILLS_TEMPLATE_DEBUG.name, Json::array({1, 2}));
    const QImage image = h.paint();
    EXPECT_FALSE(drawn_in(image, image.rect()));
}

TEST(ScanHighlightOverlay, ANewTickReplacesTheMarketWindowsAndTheCompletionHidesAfterADelay) {
    HighlightHarness h;
    const auto window = [](int x, int seq) {
        return Json{{"x", x},
                    {"y", 300},
                    {"w", 60},
                    {"h", 14},
                    {"confidence", 0.9},
                    {"tick_seq", seq},
                    {"data", {{"item_name", "Sweat"}, {"sales_1d", 1234567}}}};
    };
    // Two windows with tick 7 are kept side by side; the one with tick 8 then drops both, so the
    // count goes from 2 to 1.
    h.publish(EVENT_MARKET_PRICE_DEBUG, window(100, 7));
    h.publish(EVENT_MARKET_PRICE_DEBUG, window(400, 7));
    EXPECT_EQ(h.overlay->market_window_count(), 2u);
    h.publish(EVENT_MARKET_PRICE_DEBUG, window(700, 8));
    EXPECT_EQ(h.overlay->market_window_count(), 1u);
    const QImage image = h.paint();
    EXPECT_TRUE(drawn_in(image, QRect(700, 300, 61, 15)));
    EXPECT_FALSE(drawn_in(image, QRect(100, 300, 61, 15)));

    h.publish(EVENT_DEBUG_REGIONS, Json{{"table", Json::array({100, 200, 500, 264})}});
    // The harness helper takes only Json events, so this typed result is published directly and
    // the event loop is run by hand.
    h.bus.publish(EVENT_OCR_COMPLETE, SkillScanResult{});
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.overlay->hide_timer_active());
    h.publish(EVENT_DEBUG_REGIONS, Json{{"table", Json::array({100, 200, 500, 264})}});
    EXPECT_FALSE(h.overlay->hide_timer_active()) << "new regions cancel the auto-hide";
}

TEST(ScanHighlightOverlay, TheOverlayFollowsTheGameFocusAndRadarNeedsADevelopmentBuild) {
    HighlightHarness h;
    h.platform.set_foreground(0);
    h.overlay->poll_focus();
    // The regions arrive while the game is behind. They are kept, so the poll after the game
    // returns shows the overlay without a new event.
    h.publish(EVENT_DEBUG_REGIONS, Json{{"table", Json::array({100, 200, 500, 264})}});
    EXPECT_FALSE(h.overlay->isVisible()) << "hidden while the game is behind";
    h.platform.set_foreground(HIGHLIGHT_GAME);
    h.overlay->poll_focus();
    EXPECT_TRUE(h.overlay->isVisible()) << "shown on the next poll with content";

    h.config.set(&AppConfig::radar_enabled, true);
    h.bus.publish_shared(EVENT_CONFIG_CHANGED, config_changed_record(h.config));
    QCoreApplication::processEvents();
    // The setting alone is not enough: the expected value is true in a development build and false
    // in any other, so the test holds for both.
    EXPECT_EQ(h.overlay->radar_subscribed(), is_dev_build());
}

}  // namespace
}  // namespace quillane
