/*
 * Converts between widget pixels and the fractions in which blur regions and the webcam overlay
 * are stored, and paints the base of the preview. display_rect() fits the picture into the widget,
 * and the rectangle it yields is what the other conversions measure against. For the overlay, a
 * handle name from handle_at() selects the fixed point in resize_anchor() and the measuring rule
 * in resize_scale(). Nothing is kept between calls, so callers must pass the same display
 * rectangle to both directions of a conversion.
 */
#include "ui/capture/preview_geometry.h"

#include <algorithm>
#include <cmath>

#include <QColor>
#include <QPainter>
#include <QPen>

#include "capture/capture_constants.h"
#include "gui_base/theme.h"

namespace quillane {
namespace {

double preview_clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

// a // b for whole numbers of either sign.
int preview_floor_div(int a, int b) { return static_cast<int>(std::floor(static_cast<double>(a) / b)); }

}  // namespace

double clamp_preview_aspect(double aspect) {
    // NaN has to be caught before std::clamp, which would hand it back unchanged; infinities also
    // take the default instead of a limit.
    if (!std::isfinite(aspect)) return DEFAULT_PREVIEW_ASPECT;
    return std::clamp(aspect, MIN_PREVIEW_ASPECT, MAX_PREVIEW_ASPECT);
}

QRect display_rect(QSize widget, double aspect) {
    // s is the picture's height in pixels, limited by the widget's width or its height. A widget
    // of 800x600 with aspect 2 gives min(400, 600) = 400, so the picture is 800x400 with 100
    // pixels free above and below.
    const double s = std::min(widget.width() / aspect, static_cast<double>(widget.height()));
    const int width = static_cast<int>(s * aspect);
    const int height = static_cast<int>(s);
    return {preview_floor_div(widget.width() - width, 2), preview_floor_div(widget.height() - height, 2), width,
            height};
}

// Points outside the display land on its nearest edge, so a drag may leave the picture; the lower
// bound of 1 avoids dividing by zero on an empty rectangle.
QPointF to_fractions(QPointF point, const QRect& display) {
    return {preview_clamp01((point.x() - display.left()) / std::max(1, display.width())),
            preview_clamp01((point.y() - display.top()) / std::max(1, display.height()))};
}

std::optional<BlurRegion> region_from_band(QPointF start, QPointF end, const QRect& display) {
    const QPointF a = to_fractions(start, display);
    const QPointF b = to_fractions(end, display);
    BlurRegion region{std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(b.x() - a.x()), std::abs(b.y() - a.y())};
    // Keeps x + w and y + h from passing 1 through floating-point rounding.
    region.w = std::min(region.w, 1.0 - region.x);
    region.h = std::min(region.h, 1.0 - region.y);
    // Both sides must exceed the minimum, so a plain click or a thin line makes no region.
    if (region.w > MIN_REGION_FRACTION && region.h > MIN_REGION_FRACTION) return region;
    return std::nullopt;
}

// Where regions overlap, the one earliest in the list wins; edges count as inside, and -1 means no
// hit.
int region_index_at(const std::vector<BlurRegion>& regions, QPointF fractions) {
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const auto& r = regions[i];
        if (r.x <= fractions.x() && fractions.x() <= r.x + r.w && r.y <= fractions.y() && fractions.y() <= r.y + r.h)
            return static_cast<int>(i);
    }
    return -1;
}

QRect region_widget_rect(const BlurRegion& region, const QRect& display) {
    return {display.left() + static_cast<int>(region.x * display.width()),
            display.top() + static_cast<int>(region.y * display.height()), static_cast<int>(region.w * display.width()),
            static_cast<int>(region.h * display.height())};
}

// Height over width of the cropped picture, the inverse of the aspect display_rect() takes. With
// webcam_aspect 0.5625, a crop of half the width and the full height gives 0.5625 / 0.5 = 1.125.
double crop_aspect(const WebcamCrop& crop, double webcam_aspect) {
    return crop.h * webcam_aspect / std::max(0.001, crop.w);
}

namespace {

// The overlay's x and y are fractions of the display and name its centre, not its top left corner.
QRectF centred_rect(const OverlayPlacement& overlay, const QRect& display, double width, double height) {
    const double cx = display.left() + overlay.x * display.width();
    const double cy = display.top() + overlay.y * display.height();
    return {cx - width / 2, cy - height / 2, width, height};
}

}  // namespace

QRectF visible_overlay_rect(const OverlayPlacement& overlay, const QRect& display) {
    const double width = display.width() * overlay.scale;
    return centred_rect(overlay, display, width, width * crop_aspect(overlay.crop, overlay.webcam_aspect));
}

QRectF full_overlay_rect(const OverlayPlacement& overlay, const QRect& display) {
    // scale measures the cropped part, so the whole webcam picture is wider by 1 / crop.w: at
    // display width 1000, scale 0.25 and crop.w 0.5 the visible part is 250 pixels wide and the
    // full one 500. Both rectangles share one centre, even when the crop is off-centre.
    const double width = display.width() * overlay.scale / std::max(0.001, overlay.crop.w);
    return centred_rect(overlay, display, width, width * overlay.webcam_aspect);
}

std::string_view handle_at(const QRectF& visible, QPointF point) {
    const QRect r = visible.toRect();
    const QPoint p = point.toPoint();
    constexpr int hs = HANDLE_SIZE;
    constexpr int half = HANDLE_SIZE / 2;
    // Corners come first and so win where areas overlap on a small overlay. The edge strips begin
    // a full handle size in from the corners, which leaves a small gap that belongs to no handle.
    const std::pair<std::string_view, QRect> handles[] = {
        {"tl", {r.left() - half, r.top() - half, hs, hs}},
        {"tr", {r.right() - half, r.top() - half, hs, hs}},
        {"bl", {r.left() - half, r.bottom() - half, hs, hs}},
        {"br", {r.right() - half, r.bottom() - half, hs, hs}},
        {"t", {r.left() + hs, r.top() - half, r.width() - 2 * hs, hs}},
        {"b", {r.left() + hs, r.bottom() - half, r.width() - 2 * hs, hs}},
        {"l", {r.left() - half, r.top() + hs, hs, r.height() - 2 * hs}},
        {"r", {r.right() - half, r.top() + hs, hs, r.height() - 2 * hs}},
    };
    for (const auto& [name, rect] : handles)
        if (rect.contains(p)) return name;
    return "";
}

// An empty name, as handle_at() returns for no hit, falls through to the cross cursor.
Qt::CursorShape handle_cursor(std::string_view handle) {
    if (handle == "tl" || handle == "br") return Qt::SizeFDiagCursor;
    if (handle == "tr" || handle == "bl") return Qt::SizeBDiagCursor;
    if (handle == "t" || handle == "b") return Qt::SizeVerCursor;
    if (handle == "l" || handle == "r") return Qt::SizeHorCursor;
    return Qt::CrossCursor;
}

// Gives the corner opposite the handle, or the middle of the opposite edge; any unlisted name is
// treated as "r".
QPointF resize_anchor(std::string_view handle, const QRectF& visible) {
    const double left = visible.left();
    const double top = visible.top();
    const double right = left + visible.width();
    const double bottom = top + visible.height();
    const double cx = left + visible.width() / 2;
    const double cy = top + visible.height() / 2;
    if (handle == "tl") return {right, bottom};
    if (handle == "tr") return {left, bottom};
    if (handle == "bl") return {right, top};
    if (handle == "br") return {left, top};
    if (handle == "t") return {cx, bottom};
    if (handle == "b") return {cx, top};
    if (handle == "l") return {right, cy};
    return {left, cy};
}

std::optional<double> resize_scale(std::string_view handle, QPointF pointer, QPointF anchor, const QRect& display,
                                   double crop_aspect) {
    const double width = display.width();
    if (width == 0) return std::nullopt;
    const double by_width = std::abs(pointer.x() - anchor.x()) / width;
    // Turns a height into the overlay width that would produce it, so both values are comparable
    // scales. With display width 1000 and crop_aspect 0.5, a pointer 300 across and 200 down from
    // the anchor gives 0.3 and 200 / 500 = 0.4; a corner takes 0.4, "r" takes 0.3, before
    // clamping.
    const double by_height = std::abs(pointer.y() - anchor.y()) / std::max(1e-9, width * crop_aspect);
    double scale = by_width;
    if (handle == "t" || handle == "b") scale = by_height;
    else if (handle.size() == 2) scale = std::max(by_width, by_height);
    return std::clamp(scale, WEBCAM_MIN_SCALE, WEBCAM_MAX_SCALE);
}

namespace {

// The middle line is tested on the unsnapped centre, so it wins over an edge that is close too.
double snap_axis(double centre, double half, double threshold) {
    if (std::abs(centre - 0.5) < threshold) return 0.5;
    if (std::abs(centre - half) < threshold) return half;
    if (std::abs(centre + half - 1) < threshold) return 1 - half;
    return centre;
}

}  // namespace

QPointF snap_overlay_centre(QPointF centre, double scale, double crop_aspect, const QRect& display) {
    if (display.width() == 0 || display.height() == 0) return centre;
    const double hw = scale / 2;
    // Half the overlay's height as a fraction of the display's height. On a 1600x800 display,
    // scale 0.25 and crop_aspect 0.5 make it 200 pixels high, so hh is 0.125 and the centre snaps
    // to 0.125 at the top or 0.875 at the bottom.
    const double hh = (display.width() * scale * crop_aspect) / (2.0 * display.height());
    // One pixel distance becomes a separate fraction per axis, so snapping feels equally strong
    // both ways on a display that is not square.
    const double tx = static_cast<double>(WEBCAM_SNAP_THRESHOLD) / std::max(1, display.width());
    const double ty = static_cast<double>(WEBCAM_SNAP_THRESHOLD) / std::max(1, display.height());
    return {snap_axis(centre.x(), hw, tx), snap_axis(centre.y(), hh, ty)};
}

WebcamCrop crop_from_band(QPointF start, QPointF end, const QRectF& full) {
    const double fw = std::max(1.0, full.width());
    const double fh = std::max(1.0, full.height());
    const auto relative = [&](QPointF p) {
        return QPointF(preview_clamp01((p.x() - full.left()) / fw), preview_clamp01((p.y() - full.top()) / fh));
    };
    const QPointF a = relative(start);
    const QPointF b = relative(end);
    WebcamCrop crop{std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(b.x() - a.x()), std::abs(b.y() - a.y())};
    crop.w = std::min(crop.w, 1.0 - crop.x);
    crop.h = std::min(crop.h, 1.0 - crop.y);
    // The minimum is in widget pixels, hence the division by the full rectangle's size. A band too
    // small on either side yields a default crop, not an empty result as in region_from_band().
    if (crop.w >= WEBCAM_MIN_CROP_PX / fw && crop.h >= WEBCAM_MIN_CROP_PX / fh) return crop;
    return WebcamCrop{};
}

// The 0.01 margin lets a nearly whole picture count as uncropped: x 0.005 with w 0.995 is not a
// crop.
bool crop_is_set(const WebcamCrop& crop) { return crop.x > 0.01 || crop.y > 0.01 || crop.w < 0.99 || crop.h < 0.99; }

void paint_preview_base(QPainter& painter, const QRect& widget, const QRect& display, const QImage& picture,
                        const std::vector<BlurRegion>& regions, const std::optional<QRectF>& band) {
    painter.fillRect(widget, QColor(0x11, 0x11, 0x11));
    // The picture is stretched to fill display, so its proportions hold only if display was made
    // with its aspect.
    if (!picture.isNull()) painter.drawImage(QRectF(display), picture);
    else painter.fillRect(display, QColor(0x1a, 0x1a, 0x1a));

    painter.setBrush(QColor(255, 80, 80, 80));
    painter.setPen(QPen(QColor(255, 80, 80, 200)));
    for (const auto& region : regions) painter.drawRect(region_widget_rect(region, display));

    if (band) {
        painter.setBrush(QColor(96, 176, 255, 40));
        painter.setPen(QPen(QColor(theme::ACCENT)));
        // A band dragged up or left has a negative size, which normalized() turns round.
        painter.drawRect(band->normalized());
    }
    // Without this, shapes the caller draws next would be filled with the last brush; the pen is
    // left as it is.
    painter.setBrush(Qt::NoBrush);
}

}  // namespace quillane
