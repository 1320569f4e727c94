#pragma once
// The video configuration's preview canvas: the latest game frame at the output's aspect, on which
// the user draws and deletes privacy blur regions and places, resizes and crops the webcam
// overlay. It holds the values being edited; every position is a fraction of the display
// rectangle, which stands for the whole output frame, as the capture pipeline reads them. It
// captures nothing itself: its dialog feeds it game frames, a background and webcam frames. GUI
// thread only; every setter repaints.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QImage>
#include <QPointF>
#include <QWidget>
#include <opencv2/core/mat.hpp>

#include "capture/capture_picture.h"
#include "capture/frame_effects.h"
#include "ocr/frames/bgr_frame.h"
#include "ui/capture/preview_geometry.h"

namespace quillane {

// Frames wider than these multiples of where they are shown are reduced at intake.
inline constexpr double GAME_FRAME_REDUCE_FACTOR = 1.2;
inline constexpr double WEBCAM_FRAME_REDUCE_FACTOR = 1.5;

class PreviewWidget : public QWidget {
    Q_OBJECT

public:
    enum class Mode { idle, drawing, dragging_webcam, resizing_webcam, cropping_webcam };

    explicit PreviewWidget(QWidget* parent = nullptr);

    void set_aspect_ratio(double ratio);
    double aspect_ratio() const { return aspect_; }
    // The shown game frame; one much wider than the display rectangle is reduced first. Null clears.
    void set_frame(const BgrFrame& frame);
    // Shown while no game frame is held; a null picture clears it.
    void set_background(const QImage& picture);

    const std::vector<BlurRegion>& regions() const { return regions_; }
    void set_regions(std::vector<BlurRegion> regions);

    std::pair<double, double> webcam_position() const { return {overlay_.x, overlay_.y}; }
    void set_webcam_position(double x, double y);
    double webcam_scale() const { return overlay_.scale; }
    void set_webcam_scale(double scale);
    WebcamCrop webcam_crop() const { return overlay_.crop; }
    void set_webcam_crop(const WebcamCrop& crop);
    bool webcam_enabled() const { return webcam_enabled_; }
    void set_webcam_enabled(bool enabled);
    // Three channels in blue, green, red (reduced when much wider than the overlay), or four
    // premultiplied blue, green, red, alpha bytes taken as they come: the caller sizes those.
    void set_webcam_frame(const cv::Mat& frame);

    // The visible overlay in widget pixels; the webcam tab pre-sizes chroma-keyed frames to its width.
    QRectF webcam_display_rect() const;
    QRectF webcam_full_rect() const;
    QRect display_rect() const;
    Mode mode() const { return mode_; }
    const QImage& game_picture() const { return game_picture_; }
    const QImage& webcam_picture() const { return webcam_picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void paint_overlay(QPainter& painter, const QRect& display);
    void paint_webcam_picture(QPainter& painter, const QRectF& target, const QRectF& source);
    QPointF overlay_centre_px() const;
    void drag_step(QPointF point, bool snap);

    double aspect_ = DEFAULT_PREVIEW_ASPECT;
    cv::Mat game_mat_;  // the pixels game_picture_ shows
    QImage game_picture_;
    QImage background_;
    std::vector<BlurRegion> regions_;
    bool webcam_enabled_ = false;
    cv::Mat webcam_mat_;  // the pixels webcam_picture_ shows
    QImage webcam_picture_;
    OverlayPlacement overlay_;
    Mode mode_ = Mode::idle;
    std::optional<QPointF> band_start_;
    std::optional<QPointF> band_current_;
    QPointF drag_offset_;
    std::string resize_handle_;
    QPointF resize_anchor_;
};

}  // namespace quillane
