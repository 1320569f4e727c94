#pragma once
// The blur region dialog's canvas: the preview canvas reduced to its blur-region layer. Same
// display rectangle, drawing (left drag) and deletion (right press) of regions and the same
// painting of picture, background, regions and rubber band; no webcam layer, no focus of its own,
// the cross cursor throughout, and a minimum of 640 pixels wide at the current aspect. GUI thread
// only; every setter repaints.
#include <optional>
#include <vector>

#include <QImage>
#include <QPointF>
#include <QWidget>

#include "capture/capture_picture.h"
#include "ocr/frames/bgr_frame.h"
#include "ui/capture/preview_geometry.h"

namespace quillane {

inline constexpr int BLUR_CANVAS_MIN_WIDTH = 640;

class BlurRegionCanvas : public QWidget {
    Q_OBJECT

public:
    explicit BlurRegionCanvas(QWidget* parent = nullptr);

    // Clamped to 0.5..4.0; the minimum height follows.
    void set_aspect_ratio(double ratio);
    double aspect_ratio() const { return aspect_; }
    // Shown at full size, turned from blue-green-red into red-green-blue. Null clears.
    void set_frame(const BgrFrame& frame);
    // A red-green-blue picture shown while no frame is held; a null picture clears it.
    void set_background(const QImage& picture);
    const QImage& background() const { return background_; }
    const QImage& game_picture() const { return game_picture_; }

    const std::vector<BlurRegion>& regions() const { return regions_; }
    void set_regions(std::vector<BlurRegion> regions);
    bool drawing() const { return band_start_.has_value(); }
    QRect display_rect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double aspect_ = DEFAULT_PREVIEW_ASPECT;
    QImage game_picture_;
    QImage background_;
    std::vector<BlurRegion> regions_;
    std::optional<QPointF> band_start_;  // set while drawing
    std::optional<QPointF> band_current_;
};

// A blue-green-red picture as a red-green-blue image of its own.
QImage rgb_image_from_bgr(const cv::Mat& picture);

}  // namespace quillane
