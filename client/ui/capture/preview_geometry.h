#pragma once
// The arithmetic and the shared painting of the capture preview canvases: the display rectangle
// (the whole output frame at the output's aspect), widget points as fractions of it, blur regions
// drawn and picked on it, and the webcam overlay's rectangles, handles, snapping and resizing.
// Pure functions of their arguments, so the canvases and their tests share one definition.
#include <optional>
#include <string_view>
#include <vector>

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

#include "capture/capture_picture.h"
#include "capture/frame_effects.h"

class QPainter;

namespace quillane {

inline constexpr double DEFAULT_PREVIEW_ASPECT = 16.0 / 9.0;
inline constexpr double MIN_PREVIEW_ASPECT = 0.5;
inline constexpr double MAX_PREVIEW_ASPECT = 4.0;
// Side of the overlay's handle squares, in widget pixels.
inline constexpr int HANDLE_SIZE = 10;
// A drawn region is kept only when wider and higher than this fraction of the canvas.
inline constexpr double MIN_REGION_FRACTION = 0.01;
// Before the first webcam frame: height over width of a 4:3 camera.
inline constexpr double DEFAULT_WEBCAM_ASPECT = 0.75;

double clamp_preview_aspect(double aspect);

// The largest rectangle of the aspect that fits the widget, centred.
QRect display_rect(QSize widget, double aspect);
// A widget point as fractions of the display rectangle, each clamped to 0..1.
QPointF to_fractions(QPointF point, const QRect& display);

// The region spanned by two widget points, cut at the canvas border; none when it is 1 % or less
// of the canvas in either direction.
std::optional<BlurRegion> region_from_band(QPointF start, QPointF end, const QRect& display);
// The first region in list order that contains the fractions point, or -1.
int region_index_at(const std::vector<BlurRegion>& regions, QPointF fractions);
// A region's rectangle in widget pixels.
QRect region_widget_rect(const BlurRegion& region, const QRect& display);

// Height over width of the visible (cropped) overlay.
double crop_aspect(const WebcamCrop& crop, double webcam_aspect);

struct OverlayPlacement {
    double x = 0;  // centre, fractions of the display rectangle
    double y = 0;
    double scale = 0;  // visible width over display width
    WebcamCrop crop;
    double webcam_aspect = DEFAULT_WEBCAM_ASPECT;  // height over width of the webcam picture
};

// The visible overlay in widget pixels.
QRectF visible_overlay_rect(const OverlayPlacement& overlay, const QRect& display);
// The whole webcam frame at the size at which the current crop is shown, same centre.
QRectF full_overlay_rect(const OverlayPlacement& overlay, const QRect& display);

// The handle under a point of the visible rectangle ("tl", "tr", "bl", "br", "t", "b", "l", "r"),
// or "" for none.
std::string_view handle_at(const QRectF& visible, QPointF point);
Qt::CursorShape handle_cursor(std::string_view handle);
// The point opposite a handle, fixed for a resize.
QPointF resize_anchor(std::string_view handle, const QRectF& visible);
// The scale while a handle is dragged about a fixed centre, clamped to the webcam limits; none when
// the display has no width.
std::optional<double> resize_scale(std::string_view handle, QPointF pointer, QPointF anchor, const QRect& display,
                                   double crop_aspect);
// The overlay centre after snapping its edges to the borders and its centre to the middle lines.
QPointF snap_overlay_centre(QPointF centre, double scale, double crop_aspect, const QRect& display);
// The crop a Shift-drag over the full overlay rectangle gives: the band in fractions of the whole
// webcam frame, or the whole frame when the band is under WEBCAM_MIN_CROP_PX either way.
WebcamCrop crop_from_band(QPointF start, QPointF end, const QRectF& full);
bool crop_is_set(const WebcamCrop& crop);

// What both canvases paint before their own layers: the #111111 surround, the game picture (else
// the background, else #1a1a1a) stretched to the display rectangle, the regions, and the rubber
// band while one is drawn.
void paint_preview_base(QPainter& painter, const QRect& widget, const QRect& display, const QImage& picture,
                        const std::vector<BlurRegion>& regions, const std::optional<QRectF>& band);

}  // namespace quillane
