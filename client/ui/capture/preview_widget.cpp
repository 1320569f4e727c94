/*
 * Turns mouse input and incoming pictures into an editable preview, and paints the result. The
 * overlay's position, size and crop live in overlay_ as fractions, and the pixel rectangles are
 * worked out from them and the widget's current size when needed, so resizing the widget needs no
 * handling of its own. A left press picks a mode, moves update the overlay or the rubber band
 * according to that mode, and the release commits the band and returns to idle. Painting reads the
 * same mode to choose between the normal overlay, the crop view and the guide lines.
 */
#include "ui/capture/preview_widget.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <opencv2/imgproc.hpp>

#include "capture/capture_constants.h"
#include "gui_base/theme.h"

namespace quillane {
namespace {

// The frame resized (bicubic) to width, rows in proportion, when wider than factor × width.
cv::Mat reduce_to_width(const cv::Mat& frame, int width, double factor) {
    // The returned matrix shares the frame's pixels here, so a caller that needs its own must
    // copy. With width 960 and factor 1.2 the limit is 1152: a frame 1100 wide passes through, one
    // of 1920 x 1080 becomes 960 x 540.
    if (width <= 0 || frame.cols <= factor * width) return frame;
    cv::Mat reduced;
    // The division truncates, so a very flat frame can come out at 0 rows; the max below keeps at
    // least one, as a resize to an empty size fails.
    const int rows = static_cast<int>(static_cast<double>(frame.rows) * width / frame.cols);
    cv::resize(frame, reduced, cv::Size(width, std::max(1, rows)), 0, 0, cv::INTER_CUBIC);
    return reduced;
}

// Wraps the pixels without copying them: the matrix must keep its buffer for as long as the image
// is used, which is why the widget stores each matrix beside its picture. The step is passed
// because matrix rows may be padded.
QImage preview_image_over(const cv::Mat& mat, QImage::Format format) {
    return QImage(mat.data, mat.cols, mat.rows, static_cast<qsizetype>(mat.step), format);
}

void paint_webcam_placeholder(QPainter& painter, const QRectF& target) {
    painter.fillRect(target, QColor(60, 60, 60, 180));
    painter.setPen(QColor(200, 200, 200));
    painter.drawText(target, Qt::AlignCenter, "Webcam");
}

}  // namespace

// Mouse tracking delivers moves with no button held, which the hover cursors depend on. The opaque
// paint attribute stops Qt from clearing the background first, so painting has to cover the whole
// widget; the surround in paint_preview_base does that.
PreviewWidget::PreviewWidget(QWidget* parent) : QWidget(parent) {
    overlay_.x = WEBCAM_DEFAULT_POS_X;
    overlay_.y = WEBCAM_DEFAULT_POS_Y;
    overlay_.scale = WEBCAM_OVERLAY_SCALE;
    setMinimumSize(480, 270);
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PreviewWidget::set_aspect_ratio(double ratio) {
    aspect_ = clamp_preview_aspect(ratio);
    update();
}

// The size is chosen for the display rectangle at this moment. After the widget grows, the held
// picture is stretched until the next frame arrives. A frame that needs no reduction is shared
// with the caller, not copied.
void PreviewWidget::set_frame(const BgrFrame& frame) {
    if (!frame || frame->empty()) {
        game_mat_ = cv::Mat();
        game_picture_ = QImage();
    } else {
        game_mat_ = reduce_to_width(*frame, display_rect().width(), GAME_FRAME_REDUCE_FACTOR);
        game_picture_ = preview_image_over(game_mat_, QImage::Format_BGR888);
    }
    update();
}

void PreviewWidget::set_background(const QImage& picture) {
    background_ = picture;
    update();
}

void PreviewWidget::set_regions(std::vector<BlurRegion> regions) {
    regions_ = std::move(regions);
    update();
}

// Only the centre is held within the display rectangle, so part of the overlay may reach over its
// border.
void PreviewWidget::set_webcam_position(double x, double y) {
    overlay_.x = std::clamp(x, 0.0, 1.0);
    overlay_.y = std::clamp(y, 0.0, 1.0);
    update();
}

void PreviewWidget::set_webcam_scale(double scale) {
    overlay_.scale = std::clamp(scale, WEBCAM_MIN_SCALE, WEBCAM_MAX_SCALE);
    update();
}

void PreviewWidget::set_webcam_crop(const WebcamCrop& crop) {
    overlay_.crop = crop;
    update();
}

void PreviewWidget::set_webcam_enabled(bool enabled) {
    webcam_enabled_ = enabled;
    update();
}

// An empty frame leaves the last picture in place, and also keeps the aspect division below from
// meeting zero columns.
void PreviewWidget::set_webcam_frame(const cv::Mat& frame) {
    if (frame.empty()) return;
    // The camera may fill the caller's matrix again: the canvas keeps pixels of its own.
    if (frame.channels() == 4) {
        webcam_mat_ = frame.clone();
        webcam_picture_ = preview_image_over(webcam_mat_, QImage::Format_ARGB32_Premultiplied);
    } else {
        const int width = std::max(1, static_cast<int>(webcam_display_rect().width()));
        webcam_mat_ = reduce_to_width(frame, width, WEBCAM_FRAME_REDUCE_FACTOR);
        // Equal data pointers mean that nothing was reduced and the matrix still shares the
        // caller's pixels; a reduced one already has its own.
        if (webcam_mat_.data == frame.data) webcam_mat_ = frame.clone();
        webcam_picture_ = preview_image_over(webcam_mat_, QImage::Format_BGR888);
    }
    // Rows over columns, so 640 x 480 gives 0.75. The overlay's height follows from this, and a
    // camera of another shape changes the overlay at its first frame.
    overlay_.webcam_aspect = static_cast<double>(webcam_mat_.rows) / webcam_mat_.cols;
    update();
}

QRect PreviewWidget::display_rect() const { return quillane::display_rect(size(), aspect_); }

QRectF PreviewWidget::webcam_display_rect() const { return visible_overlay_rect(overlay_, display_rect()); }

QRectF PreviewWidget::webcam_full_rect() const { return full_overlay_rect(overlay_, display_rect()); }

QPointF PreviewWidget::overlay_centre_px() const {
    const QRect dr = display_rect();
    return {dr.left() + overlay_.x * dr.width(), dr.top() + overlay_.y * dr.height()};
}

void PreviewWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect dr = display_rect();
    std::optional<QRectF> band;
    // Limited to drawing a region: a crop also uses the two band points, but paint_overlay draws
    // that one, cut to the webcam rectangle.
    if (mode_ == Mode::drawing && band_start_ && band_current_) band = QRectF(*band_start_, *band_current_);
    paint_preview_base(painter, rect(), dr, game_picture_.isNull() ? background_ : game_picture_, regions_, band);
    if (webcam_enabled_) paint_overlay(painter, dr);
    if (mode_ == Mode::dragging_webcam) {
        QPen guide(QColor(255, 255, 255, 40));
        guide.setStyle(Qt::DashLine);
        painter.setPen(guide);
        // The middle lines that the overlay's centre snaps to while it is dragged.
        const int cx = dr.left() + dr.width() / 2;
        const int cy = dr.top() + dr.height() / 2;
        painter.drawLine(cx, dr.top(), cx, dr.top() + dr.height());
        painter.drawLine(dr.left(), cy, dr.left() + dr.width(), cy);
    }
}

void PreviewWidget::paint_webcam_picture(QPainter& painter, const QRectF& target, const QRectF& source) {
    if (webcam_picture_.isNull()) paint_webcam_placeholder(painter, target);
    else painter.drawImage(target, webcam_picture_, source);
}

// While cropping, the whole webcam frame is shown with the current crop marked on it, and the
// function returns before the handles. Otherwise only the cropped part is drawn, with its eight
// handles.
void PreviewWidget::paint_overlay(QPainter& painter, const QRect& display) {
    const QColor accent(theme::ACCENT);
    const double pw = webcam_picture_.width();
    const double ph = webcam_picture_.height();
    painter.setBrush(Qt::NoBrush);
    if (mode_ == Mode::cropping_webcam) {
        const QRectF full = full_overlay_rect(overlay_, display);
        paint_webcam_picture(painter, full, QRectF(0, 0, pw, ph));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(accent, 2));
        painter.drawRect(full);
        const WebcamCrop& crop = overlay_.crop;
        if (crop_is_set(crop)) {
            // Crop fractions laid over the full rectangle: with its left edge at 100 and a width
            // of 400, a crop of x 0.25 and w 0.5 runs from 200 to 400.
            const QRectF inner(full.left() + crop.x * full.width(), full.top() + crop.y * full.height(),
                               crop.w * full.width(), crop.h * full.height());
            const QColor shade(0, 0, 0, 120);
            // Four strips, above, below, left and right of the crop. They do not overlap, since
            // the translucent shade would come out darker where two met.
            painter.fillRect(QRectF(full.left(), full.top(), full.width(), inner.top() - full.top()), shade);
            painter.fillRect(QRectF(full.left(), inner.bottom(), full.width(), full.bottom() - inner.bottom()), shade);
            painter.fillRect(QRectF(full.left(), inner.top(), inner.left() - full.left(), inner.height()), shade);
            painter.fillRect(QRectF(inner.right(), inner.top(), full.right() - inner.right(), inner.height()), shade);
            QPen dashed(QColor(255, 200, 50), 2);
            dashed.setStyle(Qt::DashLine);
            painter.setPen(dashed);
            painter.drawRect(inner);
        }
        if (band_start_ && band_current_) {
            // A drag up or to the left gives a negative size, so the band is normalized before it
            // is cut to the webcam frame.
            const QRectF band = QRectF(*band_start_, *band_current_).normalized().intersected(full);
            if (band.isEmpty()) return;
            painter.setPen(QPen(QColor(255, 200, 50, 200), 2));
            painter.setBrush(QColor(255, 200, 50, 30));
            painter.drawRect(band);
            painter.setBrush(Qt::NoBrush);
        }
        return;
    }
    const QRectF visible = visible_overlay_rect(overlay_, display);
    const WebcamCrop& crop = overlay_.crop;
    // The source rectangle is in pixels of the stored picture: 640 columns with x 0.25 and w 0.5
    // give columns 160 to 480. Without a picture the placeholder ignores it.
    paint_webcam_picture(painter, visible, QRectF(crop.x * pw, crop.y * ph, crop.w * pw, crop.h * ph));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(accent, 2));
    painter.drawRect(visible);
    const QRect r = visible.toRect();
    const int half = HANDLE_SIZE / 2;
    const QPoint points[] = {
        r.topLeft(),     QPoint(r.center().x(), r.top()),    r.topRight(),   QPoint(r.right(), r.center().y()),
        r.bottomRight(), QPoint(r.center().x(), r.bottom()), r.bottomLeft(), QPoint(r.left(), r.center().y())};
    for (const QPoint& p : points)
        painter.fillRect(QRect(p.x() - half, p.y() - half, HANDLE_SIZE, HANDLE_SIZE), accent);
}

// The webcam overlay lies above the regions, so it gets the click first: a right click on it
// resets the crop even where a region lies beneath. A left click tries the handles before the
// body, because they overlap its edges.
void PreviewWidget::mousePressEvent(QMouseEvent* event) {
    const QPointF point = event->position();
    if (event->button() == Qt::RightButton) {
        if (webcam_enabled_ && webcam_display_rect().contains(point)) {
            overlay_.crop = WebcamCrop{};
        } else {
            const int index = region_index_at(regions_, to_fractions(point, display_rect()));
            if (index >= 0) regions_.erase(regions_.begin() + index);
        }
        update();
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    const QRectF visible = webcam_display_rect();
    const std::string_view handle = webcam_enabled_ ? handle_at(visible, point) : std::string_view();
    if (!handle.empty()) {
        resize_handle_ = std::string(handle);
        // Taken once at the press, because the visible rectangle changes with each resize step.
        resize_anchor_ = resize_anchor(handle, visible);
        setCursor(handle_cursor(handle));
        mode_ = Mode::resizing_webcam;
    } else if (webcam_enabled_ && visible.contains(point)) {
        if (event->modifiers() & Qt::ShiftModifier) {
            band_start_ = band_current_ = point;
            mode_ = Mode::cropping_webcam;
        } else {
            // Keeps the grabbed spot under the pointer. Pressed at 320 with the centre at 300, the
            // offset is 20, so a move to 350 puts the centre at 330 instead of jumping to the
            // pointer.
            drag_offset_ = point - overlay_centre_px();
            setCursor(Qt::ClosedHandCursor);
            mode_ = Mode::dragging_webcam;
        }
    } else {
        band_start_ = band_current_ = point;
        mode_ = Mode::drawing;
    }
    update();
}

void PreviewWidget::drag_step(QPointF point, bool snap) {
    const QRect dr = display_rect();
    if (dr.width() == 0 || dr.height() == 0) return;
    QPointF centre = to_fractions(point - drag_offset_, dr);
    if (snap)
        centre = snap_overlay_centre(centre, overlay_.scale, crop_aspect(overlay_.crop, overlay_.webcam_aspect), dr);
    overlay_.x = centre.x();
    overlay_.y = centre.y();
    update();
}

void PreviewWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPointF point = event->position();
    switch (mode_) {
        // Alt is read at each move, so snapping can be switched off and on in the middle of a
        // drag.
        case Mode::dragging_webcam: drag_step(point, !(event->modifiers() & Qt::AltModifier)); return;
        case Mode::resizing_webcam:
            if (auto scale = resize_scale(resize_handle_, point, resize_anchor_, display_rect(),
                                          crop_aspect(overlay_.crop, overlay_.webcam_aspect))) {
                overlay_.scale = *scale;
                update();
            }
            return;
        case Mode::drawing:
        case Mode::cropping_webcam:
            band_current_ = point;
            update();
            return;
        case Mode::idle: break;
    }
    if (!webcam_enabled_) {
        setCursor(Qt::CrossCursor);
        return;
    }
    const QRectF visible = webcam_display_rect();
    const std::string_view handle = handle_at(visible, point);
    // With no button down, the cursor announces what a left press would do here, testing in the
    // same order as mousePressEvent.
    if (!handle.empty()) setCursor(handle_cursor(handle));
    else if (visible.contains(point))
        setCursor((event->modifiers() & Qt::ShiftModifier) ? Qt::CrossCursor : Qt::OpenHandCursor);
    else setCursor(Qt::CrossCursor);
}

void PreviewWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPointF point = event->position();
    switch (mode_) {
        case Mode::drawing:
            if (band_start_) {
                // A click without a drag spans no area, so region_from_band gives nothing and no
                // region is added.
                if (auto region = region_from_band(*band_start_, point, display_rect())) regions_.push_back(*region);
            }
            break;
        case Mode::cropping_webcam:
            // The band is measured against the full rectangle under the old crop, the one on
            // screen during the drag, so it must be computed before the crop is replaced. A
            // Shift-click without a drag gives the whole frame again.
            if (band_start_) overlay_.crop = crop_from_band(*band_start_, point, webcam_full_rect());
            break;
        case Mode::dragging_webcam: setCursor(Qt::OpenHandCursor); break;
        case Mode::resizing_webcam: resize_handle_.clear(); break;
        case Mode::idle: break;
    }
    mode_ = Mode::idle;
    band_start_.reset();
    band_current_.reset();
    update();
}

}  // namespace quillane
