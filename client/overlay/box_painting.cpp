#include "overlay/box_painting.h"

#include <QPainter>
#include <algorithm>

namespace quillane {
namespace {

// Below the raster engine's threshold for handing a blend to its pool.
constexpr int BAND_LINES = 64;

// The frame's corners, ordered, whatever the signs of r's width and height.
struct FrameEdges {
    int left, top, right, bottom;
};

FrameEdges frame_edges(const QRect& r) {
    const int x2 = r.x() + r.width(), y2 = r.y() + r.height();
    return {std::min(r.x(), x2), std::min(r.y(), y2), std::max(r.x(), x2), std::max(r.y(), y2)};
}

}  // namespace

void fill_box(QPainter& painter, const QRect& r, const QColor& colour) {
    if (r.width() <= 0 || r.height() <= 0) return;
    for (int y = r.top(); y <= r.bottom(); y += BAND_LINES)
        painter.fillRect(QRect(r.left(), y, r.width(), std::min(BAND_LINES, r.bottom() + 1 - y)), colour);
}

void frame_box(QPainter& painter, const QRect& r, const QColor& colour) {
    const auto [left, top, right, bottom] = frame_edges(r);
    if (left == right && top == bottom) return;  // the pen draws nothing
    const QRect line(QPoint(left, top), QPoint(right, bottom));
    if (left == right || top == bottom) {
        // The pen walks the line there and back: its inner pixels take the colour twice.
        fill_box(painter, line, colour);
        if (left == right) fill_box(painter, QRect(left, top + 1, 1, bottom - top - 1), colour);
        else fill_box(painter, QRect(left + 1, top, right - left - 1, 1), colour);
        return;
    }
    const int width = right - left + 1;
    fill_box(painter, QRect(left, top, width, 1), colour);
    fill_box(painter, QRect(left, bottom, width, 1), colour);
    fill_box(painter, QRect(left, top + 1, 1, bottom - top - 1), colour);
    fill_box(painter, QRect(right, top + 1, 1, bottom - top - 1), colour);
    // One pixel wide, the pen's walk meets itself at the top right corner.
    if (right - left == 1) fill_box(painter, QRect(right, top, 1, 1), colour);
}

void dashed_frame_box(QPainter& painter, const QRect& r, const QColor& colour, int on, int off) {
    if (on <= 0) return;
    if (off <= 0) return frame_box(painter, r, colour);
    const auto [left, top, right, bottom] = frame_edges(r);
    if (left == right && top == bottom) return;
    const int period = on + off;
    int step = 0;  // pixels walked round the frame so far
    // One side, pixel by pixel from (x, y) by (dx, dy), `count` pixels: the runs of drawn pixels
    // become one fill each.
    const auto side = [&](int x, int y, int dx, int dy, int count) {
        int run_start = -1;
        for (int i = 0; i <= count; ++i) {
            const bool drawn = i < count && (step + i) % period < on;
            if (drawn && run_start < 0) run_start = i;
            if (!drawn && run_start >= 0) {
                const int ax = x + dx * run_start, ay = y + dy * run_start;
                const int bx = x + dx * (i - 1), by = y + dy * (i - 1);
                fill_box(painter,
                         QRect(QPoint(std::min(ax, bx), std::min(ay, by)), QPoint(std::max(ax, bx), std::max(ay, by))),
                         colour);
                run_start = -1;
            }
        }
        step += count;
    };
    if (right == left || bottom == top) {
        // A line: walked once, each pixel blended once.
        if (bottom == top) side(left, top, 1, 0, right - left + 1);
        else side(left, top, 0, 1, bottom - top + 1);
        return;
    }
    side(left, top, 1, 0, right - left);       // top, left to right, without its last corner
    side(right, top, 0, 1, bottom - top);      // right, downwards
    side(right, bottom, -1, 0, right - left);  // bottom, right to left
    side(left, bottom, 0, -1, bottom - top);   // left, upwards
}

}  // namespace quillane
