#pragma once
// The small corner handle that resizes a frameless overlay: three diagonal strokes, a press and
// drag of the left button that grows or shrinks the window from its top-left corner, never below
// a minimum and never past the bottom-right of the screen area the window stands on, and a report
// of the size reached on release.
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>

namespace quillane {

class OverlayResizeGrip : public QWidget {
public:
    static constexpr int SIZE = 16;
    static constexpr int MARGIN = 2;

    // window: what the grip resizes (its parent); area: the available area of the screen holding
    // a point (none: no bound); released: called with the size after a drag ends; stroke: the
    // colour of its lines.
    OverlayResizeGrip(QWidget& window, QSize minimum, std::function<QRect(QPoint)> area,
                      std::function<void(QSize)> released, QColor stroke);

    // Puts the grip in the window's bottom-right corner, above the content.
    void place();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget& window_;
    QSize minimum_;
    std::function<QRect(QPoint)> area_;
    std::function<void(QSize)> released_;
    QColor stroke_;
    // The press that started the drag, and the window's size then.
    std::optional<QPoint> press_;
    QSize start_size_;
};

}  // namespace quillane
