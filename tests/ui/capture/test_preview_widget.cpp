/*
 * Checks the capture preview canvas: first the geometry helpers on plain numbers, then a live
 * widget that is driven by hand-made mouse events and read back through its state or its painted
 * pixels. send_mouse() delivers an event before it returns, and drag() and right_click() are built
 * on it, so a test can look at the canvas straight after a call or stop halfway through a gesture.
 * The fixture gives each widget test a fresh canvas of 640 by 360, and centre_overlay() puts the
 * webcam overlay at a known place. The pixel numbers in the widget tests are worked out from these
 * sizes.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <opencv2/core.hpp>

#include "capture/capture_constants.h"
#include "gui_base/theme.h"
#include "ui/capture/preview_geometry.h"
#include "ui/capture/preview_widget.h"

namespace quillane {
namespace {

// One mouse event with the buttons and modifiers a real session would carry (QTest's moves carry
// no modifiers).
void send_mouse(QWidget& widget, QEvent::Type type, QPoint point, Qt::MouseButton button,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Qt reports the buttons held after the event, so a release of the only button holds none; a
    // move, in turn, names no changed button.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : button;
    QMouseEvent event(type, QPointF(point), QPointF(widget.mapToGlobal(point)), changed, held, modifiers);
    QApplication::sendEvent(&widget, &event);
}

// The move is a single jump from start to end, and the modifiers stay held through the release.
void drag(QWidget& widget, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    send_mouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, modifiers);
    send_mouse(widget, QEvent::MouseMove, to, Qt::LeftButton, modifiers);
    send_mouse(widget, QEvent::MouseButtonRelease, to, Qt::LeftButton, modifiers);
}

void right_click(QWidget& widget, QPoint point) {
    send_mouse(widget, QEvent::MouseButtonPress, point, Qt::RightButton);
    send_mouse(widget, QEvent::MouseButtonRelease, point, Qt::RightButton);
}

// cv::Mat takes the rows before the columns, and the colour is in blue, green, red order.
BgrFrame preview_solid_frame(int width, int height, cv::Scalar bgr) {
    return share_frame(cv::Mat(height, width, CV_8UC3, bgr));
}

QImage render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    // Magenta is not among the expected colours, so a pixel the widget leaves unpainted fails its
    // colour check.
    image.fill(Qt::magenta);
    widget.render(&image);
    return image;
}

// Within 2 of each channel: antialiasing and blending round.
::testing::AssertionResult near_colour(QColor actual, QColor expected) {
    if (std::abs(actual.red() - expected.red()) <= 2 && std::abs(actual.green() - expected.green()) <= 2 &&
        std::abs(actual.blue() - expected.blue()) <= 2)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.name().toStdString() << " is not " << expected.name().toStdString();
}

// Blends top by its alpha onto base, which counts as opaque. For (255, 80, 80) at alpha 80 over
// (30, 200, 10), a is about 0.314 and the result is (101, 162, 32).
QColor over(QColor top, QColor base) {
    const double a = top.alpha() / 255.0;
    return QColor(static_cast<int>(std::lround(top.red() * a + base.red() * (1 - a))),
                  static_cast<int>(std::lround(top.green() * a + base.green() * (1 - a))),
                  static_cast<int>(std::lround(top.blue() * a + base.blue() * (1 - a))));
}

TEST(PreviewGeometry, DisplayRectangleIsTheLargestCentredRectangleOfTheAspect) {
    struct Case {
        QSize widget;
        double aspect;
        QRect expected;
    };
    // At 4:3 a height of 450 allows a width of 600, which leaves 100 on each side of 800. At 500
    // wide the height is 375, and half of the spare 75 is cut to 37; the one spare pixel of 601
    // likewise gives an offset of 0.
    const std::vector<Case> cases{
        {{800, 450}, 16.0 / 9.0, {0, 0, 800, 450}}, {{800, 450}, 4.0 / 3.0, {100, 0, 600, 450}},
        {{840, 450}, 2.4, {0, 50, 840, 350}},  // 21:9 monitors are 2.37 to 2.4 wide
        {{601, 450}, 4.0 / 3.0, {0, 0, 600, 450}},  {{500, 450}, 4.0 / 3.0, {0, 37, 500, 375}},
    };
    for (const auto& c : cases) EXPECT_EQ(display_rect(c.widget, c.aspect), c.expected) << c.aspect;
    EXPECT_EQ(clamp_preview_aspect(9.0), 4.0);
    EXPECT_EQ(clamp_preview_aspect(0.1), 0.5);
    // Points outside the rectangle are clamped: x is (-30 - 100) / 600, below 0, and y is 500 /
    // 450, above 1. The next point lies inside, with (400 - 100) / 600 = 0.5.
    EXPECT_EQ(to_fractions(QPointF(-30, 500), QRect(100, 0, 600, 450)), QPointF(0, 1));
    EXPECT_EQ(to_fractions(QPointF(400, 225), QRect(100, 0, 600, 450)), QPointF(0.5, 0.5));
}

TEST(PreviewGeometry, HandlesAreTestedCornersFirstAndNameTheirCursors) {
    const QRectF visible(256, 132, 128, 96);  // integer rect: right 383, bottom 227
    struct Case {
        QPointF point;
        std::string_view handle;
        Qt::CursorShape cursor;
    };
    // (387, 231) is 4 px beyond the corner both ways and still takes it, while (262, 137) is 6 and
    // 5 px inside and takes nothing. A point on a corner also lies on two edges, so the corners
    // have to be tested first.
    const std::vector<Case> cases{
        {{256, 132}, "tl", Qt::SizeFDiagCursor}, {{383, 132}, "tr", Qt::SizeBDiagCursor},
        {{256, 227}, "bl", Qt::SizeBDiagCursor}, {{387, 231}, "br", Qt::SizeFDiagCursor},
        {{320, 128}, "t", Qt::SizeVerCursor},    {{320, 231}, "b", Qt::SizeVerCursor},
        {{252, 180}, "l", Qt::SizeHorCursor},    {{386, 180}, "r", Qt::SizeHorCursor},
        {{320, 180}, "", Qt::CrossCursor},       {{262, 137}, "", Qt::CrossCursor},
        {{240, 180}, "", Qt::CrossCursor},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(handle_at(visible, c.point), c.handle) << c.point.x() << "," << c.point.y();
        EXPECT_EQ(handle_cursor(c.handle), c.cursor);
    }
    // Anchors use the real edges, 256 + 128 = 384 and 132 + 96 = 228, not the integer 383 and 227.
    // A corner is anchored at the opposite corner, an edge at the middle of the opposite edge.
    EXPECT_EQ(resize_anchor("tl", visible), QPointF(384, 228));
    EXPECT_EQ(resize_anchor("b", visible), QPointF(320, 132));
    EXPECT_EQ(resize_anchor("l", visible), QPointF(384, 180));
}

// A 640 by 360 canvas at 16:9: the display rectangle is the whole widget.
class PreviewWidgetTest : public ::testing::Test {
protected:
    PreviewWidgetTest() {
        canvas.resize(640, 360);
        canvas.show();
    }
    // Overlay in the middle: 128 by 96 at (256, 132) before the first webcam frame.
    void centre_overlay() {
        // The position is the overlay's centre in fractions of the display rectangle, and the
        // starting width of 128 is 0.2 of 640.
        canvas.set_webcam_enabled(true);
        canvas.set_webcam_position(0.5, 0.5);
    }
    PreviewWidget canvas;
};

TEST_F(PreviewWidgetTest, DraggedRegionsKeepOnlyMoreThanOnePercentAndAreCutAtTheBorder) {
    ASSERT_EQ(canvas.display_rect(), QRect(0, 0, 640, 360));
    drag(canvas, {100, 100}, {106, 200});  // 6 px of 640: under 1 %
    drag(canvas, {100, 100}, {200, 103});  // 3 px of 360
    EXPECT_TRUE(canvas.regions().empty());
    // Both sides have to pass: 8 / 640 is 1.25 % and 5 / 360 is 1.39 %. The drag before was 100 px
    // wide but only 0.83 % high, so it was dropped.
    drag(canvas, {100, 100}, {108, 105});
    ASSERT_EQ(canvas.regions().size(), 1u);
    drag(canvas, {700, 400}, {480, 270});  // from outside, up and left
    ASSERT_EQ(canvas.regions().size(), 2u);
    // The start is pulled in to (640, 360) and the corners are put in order, so the region begins
    // at 480 / 640 and 270 / 360, both 0.75, and ends on the border.
    const BlurRegion cut = canvas.regions()[1];
    EXPECT_DOUBLE_EQ(cut.x, 0.75);
    EXPECT_DOUBLE_EQ(cut.y, 0.75);
    EXPECT_DOUBLE_EQ(cut.x + cut.w, 1.0);
    EXPECT_DOUBLE_EQ(cut.y + cut.h, 1.0);
    EXPECT_EQ(canvas.mode(), PreviewWidget::Mode::idle);
}

TEST_F(PreviewWidgetTest, RightClickRemovesTheEarliestContainingRegionOrResetsTheCropInsideTheOverlay) {
    canvas.set_regions({{0.1, 0.1, 0.3, 0.3}, {0.2, 0.2, 0.3, 0.3}, {0.45, 0.4, 0.1, 0.2}});
    right_click(canvas, {192, 108});  // (0.3, 0.3): in the first two
    ASSERT_EQ(canvas.regions().size(), 2u);
    EXPECT_DOUBLE_EQ(canvas.regions()[0].x, 0.2) << "the earlier one went";
    right_click(canvas, {20, 20});
    EXPECT_EQ(canvas.regions().size(), 2u) << "nothing there";

    centre_overlay();
    canvas.set_webcam_crop({0.1, 0.1, 0.5, 0.5});
    right_click(canvas, {320, 180});  // the overlay lies over the third region
    EXPECT_EQ(canvas.regions().size(), 2u);
    EXPECT_DOUBLE_EQ(canvas.webcam_crop().w, 1.0);
    EXPECT_DOUBLE_EQ(canvas.webcam_crop().x, 0.0);

    canvas.set_webcam_enabled(false);  // its place is canvas again
    right_click(canvas, {320, 180});
    EXPECT_EQ(canvas.regions().size(), 1u);
    // With the overlay off, a drag over its old place draws a region; 40 px is 6.25 % of the width
    // and 11 % of the height.
    drag(canvas, {300, 160}, {340, 200});
    EXPECT_EQ(canvas.regions().size(), 2u);
    EXPECT_EQ(canvas.webcam_position(), std::make_pair(0.5, 0.5)) << "no drag while disabled";
}

TEST_F(PreviewWidgetTest, ShiftDragCropsRelativeToTheWholeFrameAndAShiftClickResetsIt) {
    centre_overlay();
    ASSERT_EQ(canvas.webcam_full_rect(), QRectF(256, 132, 128, 96));
    // The offsets are (288 - 256) / 128 and (156 - 132) / 96, both 0.25, and the dragged 64 by 48
    // px is half of the overlay each way.
    drag(canvas, {288, 156}, {352, 204}, Qt::ShiftModifier);  // the middle half each way
    const WebcamCrop crop = canvas.webcam_crop();
    EXPECT_DOUBLE_EQ(crop.x, 0.25);
    EXPECT_DOUBLE_EQ(crop.y, 0.25);
    EXPECT_DOUBLE_EQ(crop.w, 0.5);
    EXPECT_DOUBLE_EQ(crop.h, 0.5);
    // The cropped part keeps its 128 px, so the whole frame around it grows to 128 / 0.5 = 256.
    EXPECT_DOUBLE_EQ(canvas.webcam_display_rect().width(), 128) << "the visible width stays the scale";
    EXPECT_DOUBLE_EQ(canvas.webcam_full_rect().width(), 256);

    drag(canvas, {300, 170}, {300, 170}, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(canvas.webcam_crop().w, 1.0);
    EXPECT_DOUBLE_EQ(canvas.webcam_crop().h, 1.0);
    canvas.set_webcam_crop({0.25, 0.25, 0.5, 0.5});
    drag(canvas, {300, 170}, {310, 200}, Qt::ShiftModifier);  // 10 px wide on the 256 px full frame
    EXPECT_DOUBLE_EQ(canvas.webcam_crop().w, 1.0) << "under 20 px resets";
}

TEST_F(PreviewWidgetTest, ANewWebcamAspectKeepsTheOverlayWidth) {
    centre_overlay();
    canvas.set_webcam_frame(cv::Mat(480, 640, CV_8UC3, cv::Scalar(1, 2, 3)));
    EXPECT_DOUBLE_EQ(canvas.webcam_display_rect().width(), 128);
    EXPECT_DOUBLE_EQ(canvas.webcam_display_rect().height(), 96);
    EXPECT_EQ(canvas.webcam_picture().width(), 128) << "reduced to the overlay width";
    // Only the height follows the new aspect: 128 * 360 / 640 = 72.
    canvas.set_webcam_frame(cv::Mat(360, 640, CV_8UC3, cv::Scalar(1, 2, 3)));
    EXPECT_DOUBLE_EQ(canvas.webcam_display_rect().width(), 128);
    EXPECT_DOUBLE_EQ(canvas.webcam_display_rect().height(), 72);
}

TEST_F(PreviewWidgetTest, TheRightEdgeResizesAboutTheCentreAndStopsAtTheLimits) {
    centre_overlay();
    send_mouse(canvas, QEvent::MouseButtonPress, {383, 180}, Qt::LeftButton);
    ASSERT_EQ(canvas.mode(), PreviewWidget::Mode::resizing_webcam);
    EXPECT_EQ(canvas.cursor().shape(), Qt::SizeHorCursor);
    // The width is measured from the left edge as it was at the press, 420 - 256 = 164, and spread
    // evenly about the centre, from 238 to 402. Measuring from the left edge as it moves would add
    // up with each event.
    send_mouse(canvas, QEvent::MouseMove, {420, 180}, Qt::LeftButton);
    QRectF visible = canvas.webcam_display_rect();
    EXPECT_NEAR(visible.width(), 420 - 256, 1e-9) << "pointer to the left edge at the press";
    EXPECT_NEAR(visible.center().x(), 320, 1e-9);
    EXPECT_NEAR(visible.left(), 320 - 82.0, 1e-9) << "the left edge moved outward too";
    // Here the pointer is 4 px from that fixed edge, and at 900 it is 644 px away, wider than the
    // canvas, so the two moves reach the two limits.
    send_mouse(canvas, QEvent::MouseMove, {260, 180}, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(canvas.webcam_scale(), WEBCAM_MIN_SCALE);
    send_mouse(canvas, QEvent::MouseMove, {900, 180}, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(canvas.webcam_scale(), WEBCAM_MAX_SCALE);
    send_mouse(canvas, QEvent::MouseButtonRelease, {900, 180}, Qt::LeftButton);
    EXPECT_EQ(canvas.mode(), PreviewWidget::Mode::idle);
    EXPECT_EQ(canvas.webcam_position(), std::make_pair(0.5, 0.5));
}

TEST_F(PreviewWidgetTest, DraggingSnapsEdgesWithinFifteenPixelsTheCentreLineWinsAndAltTurnsItOff) {
    centre_overlay();
    struct Case {
        QPoint to;
        Qt::KeyboardModifiers modifiers;
        double x, y;
    };
    // Pressed at the centre (320, 180): the centre follows the pointer.
    const std::vector<Case> cases{
        {{74, 100}, Qt::NoModifier, 0.1, 100.0 / 360},  // left edge 10 px from the border
        {{74, 100}, Qt::AltModifier, 74.0 / 640, 100.0 / 360},
        {{560, 100}, Qt::NoModifier, 0.875, 100.0 / 360},  // right edge 16 px away: no snap
        {{575, 100}, Qt::NoModifier, 0.9, 100.0 / 360},    // 1 px away
        {{330, 172}, Qt::NoModifier, 0.5, 0.5},            // near both middle lines
        {{330, 172}, Qt::AltModifier, 330.0 / 640, 172.0 / 360},
        {{-40, 500}, Qt::NoModifier, 0.0, 1.0},  // the centre reaches the border
    };
    for (const auto& c : cases) {
        // The previous case left the overlay elsewhere, where the press at the centre of the
        // canvas could miss it.
        canvas.set_webcam_position(0.5, 0.5);
        send_mouse(canvas, QEvent::MouseButtonPress, {320, 180}, Qt::LeftButton);
        ASSERT_EQ(canvas.mode(), PreviewWidget::Mode::dragging_webcam);
        send_mouse(canvas, QEvent::MouseMove, c.to, Qt::LeftButton, c.modifiers);
        send_mouse(canvas, QEvent::MouseButtonRelease, c.to, Qt::LeftButton, c.modifiers);
        // The overlay is 128 by 96, so its left edge lies 64 px from its centre. With the pointer
        // at 74 that edge is 10 px from the border and snaps, giving 64 / 640 = 0.1. At 560 the
        // right edge is at 624, 16 px short, and x stays 560 / 640 = 0.875. At y = 100 the top
        // edge is 52 px down, too far to snap.
        const auto [x, y] = canvas.webcam_position();
        EXPECT_DOUBLE_EQ(x, c.x) << c.to.x();
        EXPECT_DOUBLE_EQ(y, c.y) << c.to.y();
    }
    EXPECT_EQ(canvas.cursor().shape(), Qt::OpenHandCursor);
}

TEST_F(PreviewWidgetTest, TheCentreLineWinsOverANearEdge) {
    // A tall visible overlay: its half height is 0.45 of the canvas, so a centre near the middle
    // is also near the top-edge snap.
    centre_overlay();
    // The width is 0.6 * 640 = 384. The crop makes the whole frame 384 / 0.8 = 480 wide and so 360
    // high, of which 0.9 is visible: 324.
    canvas.set_webcam_scale(0.6);
    canvas.set_webcam_crop({0.1, 0.05, 0.8, 0.9});
    ASSERT_NEAR(canvas.webcam_display_rect().height(), 324, 1e-9);
    // At 173 the centre is 7 px from the middle line and the top edge is 173 - 162 = 11 px from
    // the border. Both are within 15 px, and the middle line is taken.
    drag(canvas, {320, 180}, {320, 173});
    EXPECT_DOUBLE_EQ(canvas.webcam_position().second, 0.5);
    // At 0.43 the centre is 25 px from the middle line, out of reach, but the top edge is 7 px
    // over the border, so the edge snap to 0.45 applies. The 0.84375 is height by width, 324 /
    // 384.
    EXPECT_NEAR(snap_overlay_centre({0.5, 0.43}, 0.6, 0.84375, QRect(0, 0, 640, 360)).y(), 0.45, 1e-12);
}

TEST_F(PreviewWidgetTest, FramesAreReducedAtIntakeAndPremultipliedOnesTakenAsTheyCome) {
    // The limit is 1.2 * 640 = 768 px: a picture 1920 wide is reduced to the canvas, while one 760
    // wide keeps its size.
    canvas.set_frame(preview_solid_frame(1920, 1080, {0, 0, 0}));
    EXPECT_EQ(canvas.game_picture().size(), QSize(640, 360));
    canvas.set_frame(preview_solid_frame(760, 300, {0, 0, 0}));
    EXPECT_EQ(canvas.game_picture().size(), QSize(760, 300)) << "not wider than 1.2 times";

    centre_overlay();
    cv::Mat premultiplied(300, 400, CV_8UC4, cv::Scalar(40, 20, 10, 128));
    canvas.set_webcam_frame(premultiplied);
    EXPECT_EQ(canvas.webcam_picture().size(), QSize(400, 300));
    EXPECT_EQ(canvas.webcam_picture().format(), QImage::Format_ARGB32_Premultiplied);
    // Reads the stored word itself, anew on each call, so the check after the source is
    // overwritten sees the canvas's current pixels.
    const auto raw = [&] { return reinterpret_cast<const QRgb*>(canvas.webcam_picture().constScanLine(5))[5]; };
    EXPECT_EQ(raw(), qRgba(10, 20, 40, 128)) << "blue, green, red, alpha bytes unchanged";
    // If the canvas only wrapped the matrix's memory, this would clear its picture too.
    premultiplied.setTo(cv::Scalar(0, 0, 0, 0));
    EXPECT_EQ(raw(), qRgba(10, 20, 40, 128)) << "the canvas keeps its own pixels";
    EXPECT_DOUBLE_EQ(canvas.webcam_display_rect().height(), 96);
}

TEST_F(PreviewWidgetTest, PaintsSurroundPictureRegionsAndOverlayInOrder) {
    canvas.set_aspect_ratio(4.0 / 3.0);  // display rectangle (80, 0) 480 by 360
    QImage image = render(canvas);
    EXPECT_EQ(QColor(image.pixel(10, 10)), QColor(0x11, 0x11, 0x11));
    EXPECT_EQ(QColor(image.pixel(300, 100)), QColor(0x1a, 0x1a, 0x1a));

    QImage background(8, 6, QImage::Format_RGB32);
    background.fill(QColor(0, 0, 200));
    canvas.set_background(background);
    EXPECT_EQ(QColor(render(canvas).pixel(300, 100)), QColor(0, 0, 200));

    const QColor game(30, 200, 10);
    canvas.set_frame(preview_solid_frame(64, 48, {10, 200, 30}));
    canvas.set_regions({{0.0, 0.0, 0.5, 0.5}});
    canvas.set_webcam_enabled(true);
    canvas.set_webcam_position(0.75, 0.75);  // overlay 96 by 72 centred at (440, 270)
    // The region covers x 80 to 320 and y 0 to 180, the overlay x 392 to 488 and y 234 to 306. So
    // (300, 200) shows the bare picture, (150, 90) the region's tint and (400, 290) the
    // placeholder away from the handles.
    image = render(canvas);
    EXPECT_EQ(QColor(image.pixel(300, 200)), game) << "the game picture wins over the background";
    EXPECT_TRUE(near_colour(image.pixel(150, 90), over(QColor(255, 80, 80, 80), game)));
    EXPECT_TRUE(near_colour(image.pixel(400, 290), over(QColor(60, 60, 60, 180), game))) << "placeholder";
    EXPECT_EQ(QColor(image.pixel(392, 234)), QColor(theme::ACCENT)) << "corner handle";
    EXPECT_EQ(QColor(image.pixel(440, 236)), QColor(theme::ACCENT)) << "edge midpoint handle";
    EXPECT_EQ(QColor(image.pixel(10, 10)), QColor(0x11, 0x11, 0x11));

    // While dragging: the dashed middle lines, faint over the picture.
    send_mouse(canvas, QEvent::MouseButtonPress, {440, 270}, Qt::LeftButton);
    image = render(canvas);
    bool guide = false;
    // The upright middle line is at 80 + 480 / 2 = 320. It is dashed, so one pixel could fall into
    // a gap and a stretch of the column is searched; these rows lie below the region, and the
    // overlay starts further right.
    for (int y = 190; y < 350 && !guide; ++y) guide = QColor(image.pixel(320, y)) != game;
    EXPECT_TRUE(guide);
    send_mouse(canvas, QEvent::MouseButtonRelease, {440, 270}, Qt::LeftButton);
}

TEST_F(PreviewWidgetTest, CroppingShowsTheWholeFrameWithTheOutsideShaded) {
    centre_overlay();
    cv::Mat webcam(480, 640, CV_8UC3, cv::Scalar(0, 255, 0));
    canvas.set_webcam_frame(webcam);
    canvas.set_webcam_crop({0.5, 0.0, 0.5, 1.0});  // the right half: full rectangle 256 by 192
    send_mouse(canvas, QEvent::MouseButtonPress, {320, 180}, Qt::LeftButton, Qt::ShiftModifier);
    ASSERT_EQ(canvas.mode(), PreviewWidget::Mode::cropping_webcam);
    const QRectF full = canvas.webcam_full_rect();
    ASSERT_EQ(full, QRectF(192, 84, 256, 192));
    const QImage image = render(canvas);
    // The whole frame is centred on the overlay's position and spans x 192 to 448, so the kept
    // right half begins at 320. No move has come yet, so the crop set before still applies. The
    // shade turns green 255 into 135.
    EXPECT_TRUE(near_colour(image.pixel(220, 180), over(QColor(0, 0, 0, 120), QColor(0, 255, 0)))) << "outside";
    EXPECT_TRUE(near_colour(image.pixel(400, 180), QColor(0, 255, 0))) << "inside the crop";
    send_mouse(canvas, QEvent::MouseButtonRelease, {320, 180}, Qt::LeftButton, Qt::ShiftModifier);
}

TEST_F(PreviewWidgetTest, HoverCursorsFollowTheHandlesAndShift) {
    centre_overlay();
    struct Case {
        QPoint point;
        Qt::KeyboardModifiers modifiers;
        Qt::CursorShape cursor;
    };
    const std::vector<Case> cases{{{256, 132}, Qt::NoModifier, Qt::SizeFDiagCursor},
                                  {{320, 180}, Qt::NoModifier, Qt::OpenHandCursor},
                                  {{320, 180}, Qt::ShiftModifier, Qt::CrossCursor},
                                  {{20, 20}, Qt::NoModifier, Qt::CrossCursor}};
    for (const auto& c : cases) {
        // With no button held this is plain hovering. Qt drops such moves for a widget without
        // mouse tracking, so the case also depends on the canvas having it on.
        send_mouse(canvas, QEvent::MouseMove, c.point, Qt::NoButton, c.modifiers);
        EXPECT_EQ(canvas.cursor().shape(), c.cursor) << c.point.x();
    }
}

}  // namespace
}  // namespace quillane
