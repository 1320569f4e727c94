/*
 * Shows a picture with blur regions over it and lets the mouse add and remove them. Setters and
 * mouse handlers only change the stored state and ask for a repaint; paintEvent then draws
 * everything from that state. Mouse points are in widget pixels and are converted through the
 * current display rectangle, so regions keep their place on the picture when the widget is
 * resized.
 */
#include "ui/capture/blur_region_canvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <opencv2/imgproc.hpp>

namespace quillane {

QImage rgb_image_from_bgr(const cv::Mat& picture) {
    if (picture.empty() || picture.type() != CV_8UC3) return {};
    cv::Mat rgb;
    cv::cvtColor(picture, rgb, cv::COLOR_BGR2RGB);
    // The QImage built on rgb.data only borrows the pixels, which are freed with rgb on return, so
    // the copy is what gives the caller an image of its own.
    return QImage(rgb.data, rgb.cols, rgb.rows, static_cast<qsizetype>(rgb.step), QImage::Format_RGB888).copy();
}

BlurRegionCanvas::BlurRegionCanvas(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::NoFocus);
    set_aspect_ratio(DEFAULT_PREVIEW_ASPECT);
}

void BlurRegionCanvas::set_aspect_ratio(double ratio) {
    aspect_ = clamp_preview_aspect(ratio);
    // Width is fixed and height derived: a ratio of 2.0 gives 640 by 320, and the clamp's limit of
    // 4.0 gives 640 by 160.
    setMinimumSize(BLUR_CANVAS_MIN_WIDTH, static_cast<int>(BLUR_CANVAS_MIN_WIDTH / aspect_));
    update();
}

void BlurRegionCanvas::set_frame(const BgrFrame& frame) {
    game_picture_ = frame ? rgb_image_from_bgr(*frame) : QImage();
    update();
}

void BlurRegionCanvas::set_background(const QImage& picture) {
    background_ = picture;
    update();
}

void BlurRegionCanvas::set_regions(std::vector<BlurRegion> regions) {
    regions_ = std::move(regions);
    update();
}

QRect BlurRegionCanvas::display_rect() const { return quillane::display_rect(size(), aspect_); }

void BlurRegionCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    std::optional<QRectF> band;
    if (band_start_ && band_current_) band = QRectF(*band_start_, *band_current_);
    paint_preview_base(painter, rect(), display_rect(), game_picture_.isNull() ? background_ : game_picture_, regions_,
                       band);
}

void BlurRegionCanvas::mousePressEvent(QMouseEvent* event) {
    const QPointF point = event->position();
    if (event->button() == Qt::LeftButton) {
        band_start_ = band_current_ = point;
    } else if (event->button() == Qt::RightButton) {
        const int index = region_index_at(regions_, to_fractions(point, display_rect()));
        if (index >= 0) regions_.erase(regions_.begin() + index);
    }
    update();
}

void BlurRegionCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (!band_start_) return;
    band_current_ = event->position();
    update();
}

void BlurRegionCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !band_start_) return;
    // A band that yields no region adds nothing, but the band is still cleared below.
    if (auto region = region_from_band(*band_start_, event->position(), display_rect())) regions_.push_back(*region);
    band_start_.reset();
    band_current_.reset();
    update();
}

}  // namespace quillane
