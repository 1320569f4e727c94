#pragma once
// Drawing into an opaque 32-bit layer (RGB32 or premultiplied ARGB32 at full alpha) exactly as
// Qt's raster engine draws there, pixel for pixel, without the engine's set-up per call: the map
// canvas's thousands of small areas cost more in that set-up than in pixels. The arithmetic is
// the engine's own (Qt 6's aliased scan converter and antialiased cosmetic stroker), so what the
// canvas shows does not change. Plain image work, safe on any thread for distinct layers.
#include <cstdint>

#include <QColor>
#include <QPointF>
#include <QPolygonF>
#include <QRgb>

class QImage;

namespace quillane::map_raster {

// The pixels of a layer.
struct Layer {
    uchar* bits;
    qsizetype stride;
    int width;
    int height;
    static Layer of(QImage& image);
};

// Each channel of d times a ÷ 255, rounded as Qt's raster engine rounds.
inline std::uint32_t byte_mul(std::uint32_t d, std::uint32_t a) {
    std::uint32_t t = (d & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    std::uint32_t u = ((d >> 8) & 0xff00ff) * a;
    u = (u + ((u >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return t | u;
}

// Qt's premultiplied "source over" of one pixel, to the bit: d times (255 − the source's alpha)
// ÷ 255, plus s.
inline std::uint32_t over(std::uint32_t s, std::uint32_t d) {
    const std::uint32_t a = 255 - (s >> 24);
    if (a == 0) return s;
    return s + byte_mul(d, a);
}

// The premultiplied colour Qt's raster engine fills and strokes with for a colour at a painter
// opacity (the opacity as the engine keeps it, in 256ths, applied to the 16-bit alpha); 0 when
// nothing would be drawn.
QRgb engine_color(const QColor& color, double opacity);

// Fills a polygon, its vertices moved by at, as the engine fills it without antialiasing: the
// odd-even rule, a pixel filled when its centre is inside, color blended over at its alpha.
// The engine fills a polygon that is a rectangle another way, so callers keep those for it.
void fill_polygon(const Layer& layer, const QPolygonF& polygon, QPointF at, QRgb color);

// The closed outline of a polygon, its vertices moved by at, as the engine's antialiased
// one-pixel cosmetic pen draws it under a rectangular clip: color (premultiplied, opaque) at
// each pixel's coverage.
void stroke_polygon(const Layer& layer, const QPolygonF& polygon, QPointF at, QRgb color);

}  // namespace quillane::map_raster
