#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <vector>

#include "overlay/box_painting.h"
#include "support/overlay_test_application.h"

namespace quillane {
namespace {

// An image with a coloured background, painted through a translated painter.
template <class Paint>
QImage box_painted(Paint paint) {
    testing::overlay_test_application();
    QImage image(120, 90, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(10, 20, 30, 90));
    QPainter painter(&image);
    painter.translate(7, 5);
    paint(painter);
    return image;
}

const std::vector<QRect> PAINTED_BOXES = {
    {10, 10, 40, 8},  // wide
    {3, 2, 6, 80},    // taller than a band
    {20, 30, 0, 12},  // no width: a line
    {20, 30, 12, 0},  // no height
    {5, 5, 1, 1},    {5, 5, 1, 6}, {5, 5, 6, 1}, {5, 5, 2, 2}, {60, 40, -20, -9}, {0, 0, 0, 0},
};

// The frame is what a solid 1-pixel pen draws, pixel for pixel and with each pixel blended once.
TEST(BoxPainting, AFrameIsThePensOwnRectangle) {
    const QColor colour(0, 221, 102, 120);
    for (const QRect& box : PAINTED_BOXES) {
        const QImage pen = box_painted([&](QPainter& p) {
            p.setPen(QPen(colour, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(box);
        });
        const QImage frame = box_painted([&](QPainter& p) { frame_box(p, box, colour); });
        EXPECT_EQ(pen, frame) << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
    }
}

TEST(BoxPainting, AFillInBandsIsOneFill) {
    const QColor colour(255, 100, 100, 25);
    for (const QRect& box : {QRect(3, 2, 50, 80), QRect(0, 0, 1, 65), QRect(10, 10, 40, 8)}) {
        const QImage whole = box_painted([&](QPainter& p) { p.fillRect(box, colour); });
        EXPECT_EQ(whole, box_painted([&](QPainter& p) { fill_box(p, box, colour); }));
    }
    const QImage empty = box_painted([](QPainter&) {});
    EXPECT_EQ(empty, box_painted([&](QPainter& p) { fill_box(p, QRect(5, 5, 0, 9), colour); }));
}

// A dashed frame draws only pixels of the frame, each blended once, in runs of the pattern round
// it from a corner.
TEST(BoxPainting, ADashedFrameDrawsItsPatternRoundTheFrame) {
    const QColor colour(51, 153, 255, 180);
    const QImage empty = box_painted([](QPainter&) {});
    const QRgb once = box_painted([&](QPainter& p) { p.fillRect(QRect(0, 0, 1, 1), colour); }).pixel(7, 5);
    for (const QRect& box : PAINTED_BOXES) {
        const QImage frame = box_painted([&](QPainter& p) { frame_box(p, box, Qt::white); });
        for (const auto& [on, off] : {std::pair(4, 2), std::pair(1, 2)}) {
            const QImage dashed = box_painted([&](QPainter& p) { dashed_frame_box(p, box, colour, on, off); });
            int frame_pixels = 0, drawn = 0;
            for (int y = 0; y < empty.height(); ++y) {
                for (int x = 0; x < empty.width(); ++x) {
                    const bool in_frame = frame.pixel(x, y) != empty.pixel(x, y);
                    frame_pixels += in_frame ? 1 : 0;
                    if (dashed.pixel(x, y) == empty.pixel(x, y)) continue;
                    ++drawn;
                    EXPECT_TRUE(in_frame) << "outside the frame at " << x << "," << y;
                    EXPECT_EQ(dashed.pixel(x, y), once) << "blended once at " << x << "," << y;
                }
            }
            const int period = on + off;
            const int expected = frame_pixels / period * on + std::min(frame_pixels % period, on);
            EXPECT_EQ(drawn, expected) << box.width() << "x" << box.height() << " " << on << "/" << off;
        }
    }
}

}  // namespace
}  // namespace quillane
