/*
 * Lets the user resize a window by dragging a small child widget in its corner. A left press
 * stores the global cursor position and the window's size, each move computes the new size from
 * those two, and the release ends the drag and reports the result. press_ doubles as the sign that
 * a drag is running.
 */
#include "overlay/overlay_resize_grip.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace quillane {

OverlayResizeGrip::OverlayResizeGrip(QWidget& window, QSize minimum, std::function<QRect(QPoint)> area,
                                     std::function<void(QSize)> released, QColor stroke)
    : QWidget(&window),
      window_(window),
      minimum_(minimum),
      area_(std::move(area)),
      released_(std::move(released)),
      stroke_(stroke) {
    setFixedSize(SIZE, SIZE);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::SizeFDiagCursor);
}

void OverlayResizeGrip::place() {
    // A 300 by 200 window puts the grip at (282, 182). It is in no layout, so place() must be
    // called again whenever the window's size changes.
    move(window_.width() - SIZE - MARGIN, window_.height() - SIZE - MARGIN);
    raise();
}

void OverlayResizeGrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen{stroke_};
    pen.setWidthF(1.5);
    painter.setPen(pen);
    painter.drawLine(QPointF(14, 2), QPointF(2, 14));
    painter.drawLine(QPointF(14, 7), QPointF(7, 14));
    painter.drawLine(QPointF(14, 12), QPointF(12, 14));
}

void OverlayResizeGrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    press_ = event->globalPosition().toPoint();
    start_size_ = window_.size();
    event->accept();
}

void OverlayResizeGrip::mouseMoveEvent(QMouseEvent* event) {
    if (!press_ || !(event->buttons() & Qt::LeftButton)) return;
    // Measuring from the press and not from the last move keeps the clamping below from adding up
    // into drift.
    const QPoint moved = event->globalPosition().toPoint() - *press_;
    int width = start_size_.width() + moved.x();
    int height = start_size_.height() + moved.y();
    // The corner stays on the screen the window stands on, so the grip is always within reach;
    // the minimum wins on a screen smaller than it.
    const QPoint origin = window_.pos();
    if (area_) {
        const QRect area = area_(origin);
        if (area.isValid()) {
            // QRect::right() is the last column inside, hence the + 1: with right() at 1919 and
            // the window at x 1500, the width ends at 420.
            width = std::min(width, area.right() + 1 - origin.x());
            height = std::min(height, area.bottom() + 1 - origin.y());
        }
    }
    window_.resize(std::max(minimum_.width(), width), std::max(minimum_.height(), height));
    event->accept();
}

void OverlayResizeGrip::mouseReleaseEvent(QMouseEvent* event) {
    if (!press_ || event->button() != Qt::LeftButton) return;
    press_.reset();
    if (released_) released_(window_.size());
    event->accept();
}

}  // namespace quillane
