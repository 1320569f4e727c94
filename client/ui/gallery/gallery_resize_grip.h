#pragma once
// The gallery overlay's corner handle: three diagonal strokes; a left drag resizes the overlay
// from its top-left corner, never below its minimum and never past the bottom-right of the screen
// area it stands on; the release reports the size reached.
#include <functional>
#include <optional>

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace quillane {

class GalleryResizeGrip : public QWidget {
public:
    static constexpr int SIZE = 16;
    static constexpr int MARGIN = 2;

    GalleryResizeGrip(QWidget& window, QSize minimum, std::function<QRect(QPoint)> area,
                      std::function<void(QSize)> released);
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
    std::optional<QPoint> press_;
    QSize start_size_;
};

}  // namespace quillane
