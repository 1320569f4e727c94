// Qt's raster engine's aliased polygon fill and antialiased cosmetic stroke, reproduced for
// opaque layers (see map_canvas_raster.h).
#include "ui/maps/kit/map_canvas_raster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QImage>
#include <QRgba64>

namespace quillane::map_raster {

Layer Layer::of(QImage& image) { return Layer{image.bits(), image.bytesPerLine(), image.width(), image.height()}; }

namespace {

// Blends one premultiplied colour over a run of count pixels: color plus each pixel times
// remaining (255 minus the colour's alpha) ÷ 255, as the engine's solid fill does.
void blend_run(std::uint32_t* d, int count, std::uint32_t color, std::uint32_t remaining) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(0x80);
    const __m128i factor = _mm_set1_epi16(static_cast<short>(remaining));
    const __m128i source = _mm_set1_epi32(static_cast<int>(color));
    for (; x + 4 <= count; x += 4) {
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
        __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(dv, zero), factor);
        __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(dv, zero), factor);
        lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), half), 8);
        hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), half), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_add_epi32(source, _mm_packus_epi16(lo, hi)));
    }
#endif
    for (; x < count; ++x) d[x] = color + byte_mul(d[x], remaining);
}

// Fills a polygon into an opaque layer as Qt's raster engine fills it without antialiasing (the
// odd-even rule, a pixel filled when its centre is inside), blended at the colour's alpha, but
// without the engine's per-call set-up, which costs more than the few hundred pixels of an area
// on screen. The arithmetic is the engine's: vertices rounded to 1/64 pixel, each edge stepped
// down the rows whose centres it spans in 16.16 fixed point, cut at the layer's left and right
// sides; so the same pixels are filled, in the same colour. at is the translation of the layer's
// painter; color is premultiplied.
class CentreFill {
public:
    void fill(const Layer& layer, const QPolygonF& polygon, QPointF at, QRgb color);

private:
    using Fixed = std::int64_t;  // 16.16
    struct Edge {
        Fixed x;
        Fixed delta;
        int top;
        int bottom;
    };
    struct Vertex {
        std::int64_t x;  // 26.6
        std::int64_t y;
    };
    void add_edge(Vertex a, Vertex b);
    // The part of an edge beyond one side becomes an upright edge on that side; true when nothing
    // of the edge is left to add.
    bool cut(Fixed& x, int& top, int& bottom, Fixed slope, Fixed side);

    std::vector<Vertex> vertices_;
    std::vector<Edge> edges_;
    std::vector<Edge*> active_;
    int top_ = 0;
    int bottom_ = 0;
    Fixed left_ = 0;
    Fixed right_ = 0;
};

bool CentreFill::cut(Fixed& x, int& top, int& bottom, Fixed slope, Fixed side) {
    const bool right = side == right_;
    if (x == side) {
        if ((slope > 0) ^ right) return false;
        edges_.push_back({side, 0, top, bottom});
        return true;
    }
    const Fixed last = x + slope * (bottom - top);
    if (last == side) {
        if ((slope < 0) ^ right) return false;
        edges_.push_back({side, 0, top, bottom});
        return true;
    }
    if ((last < side) ^ (x < side)) {
        const auto rows = static_cast<Fixed>(static_cast<double>(side - x) / (static_cast<double>(slope) / 65536.0));
        if ((x < side) ^ right) {
            const int height = static_cast<int>((rows + 1) >> 16);
            const int middle = top + height;
            edges_.push_back({side, 0, top, middle});
            if (middle == bottom) return true;
            x += slope * (height + 1);
            top = middle + 1;
        } else {
            const int height = static_cast<int>(rows >> 16);
            const int middle = top + height;
            if (middle != bottom) {
                edges_.push_back({side, 0, middle + 1, bottom});
                bottom = middle;
            }
        }
        return false;
    }
    if ((x < side) ^ right) {
        edges_.push_back({side, 0, top, bottom});
        return true;
    }
    return false;
}

void CentreFill::add_edge(Vertex a, Vertex b) {
    if (a.y > b.y) std::swap(a, b);
    int top = std::max(top_, static_cast<int>((a.y + 32) >> 6));
    int bottom = std::min(bottom_, static_cast<int>((b.y - 32) >> 6));
    if (top > bottom) return;
    const Fixed ax = 32768 + a.x * 1024;
    if (b.x == a.x) {
        edges_.push_back({std::clamp(ax, left_, right_), 0, top, bottom});
        return;
    }
    const double slope = static_cast<double>(b.x - a.x) / static_cast<double>(b.y - a.y);
    const auto slope_fixed = static_cast<Fixed>(slope * 65536.0);
    Fixed x = ax + ((slope_fixed * (Fixed{top} * 65536 + 32768 - a.y * 1024)) >> 16);
    // An edge inside both sides from its first row to its last has nothing to cut.
    const Fixed last = x + slope_fixed * (bottom - top);
    if (x <= left_ || last <= left_ || x >= right_ || last >= right_) {
        if (cut(x, top, bottom, slope_fixed, left_)) return;
        if (cut(x, top, bottom, slope_fixed, right_)) return;
    }
    edges_.push_back({x, slope_fixed, top, bottom});
}

void CentreFill::fill(const Layer& layer, const QPolygonF& polygon, QPointF at, QRgb color) {
    vertices_.clear();
    std::int64_t min_y = std::numeric_limits<std::int64_t>::max(), max_y = std::numeric_limits<std::int64_t>::min();
    for (const QPointF& p : polygon) {
        const Vertex v{qRound((p.x() + at.x()) * 64), qRound((p.y() + at.y()) * 64)};
        min_y = std::min(min_y, v.y);
        max_y = std::max(max_y, v.y);
        vertices_.push_back(v);
    }
    if (vertices_.size() < 3) return;
    if (polygon.first() != polygon.last()) vertices_.push_back(vertices_.front());
    top_ = std::max(0, static_cast<int>((min_y + 32) >> 6));
    bottom_ = std::min(layer.height - 1, static_cast<int>((max_y - 32) >> 6));
    if (top_ > bottom_) return;
    left_ = 0;
    right_ = Fixed{layer.width} * 65536;
    edges_.clear();
    for (std::size_t i = 0; i + 1 < vertices_.size(); ++i) add_edge(vertices_[i], vertices_[i + 1]);
    if (edges_.empty()) return;
    std::sort(edges_.begin(), edges_.end(), [](const Edge& a, const Edge& b) { return a.top < b.top; });

    const std::uint32_t remaining = 255 - qAlpha(color);
    std::size_t next = 0;
    active_.clear();
    for (int y = edges_.front().top; y <= bottom_ && (next < edges_.size() || !active_.empty()); ++y) {
        for (; next < edges_.size() && edges_[next].top == y; ++next) active_.push_back(&edges_[next]);
        // Insertion sort by x: the list is short and mostly sorted already.
        for (std::size_t i = 1; i < active_.size(); ++i) {
            Edge* e = active_[i];
            std::size_t j = i;
            for (; j > 0 && e->x < active_[j - 1]->x; --j) active_[j] = active_[j - 1];
            active_[j] = e;
        }
        auto* row = reinterpret_cast<std::uint32_t*>(layer.bits + y * layer.stride);
        int from = 0;
        bool inside = false;
        std::size_t kept = 0;
        for (Edge* e : active_) {
            // The cut keeps every x within the layer; held there all the same.
            const int x = static_cast<int>(std::clamp<Fixed>(e->x >> 16, 0, layer.width));
            if (inside) blend_run(row + from, x - from, color, remaining);
            from = x;
            inside = !inside;
            if (e->bottom != y) {
                e->x += e->delta;
                active_[kept++] = e;
            }
        }
        active_.resize(kept);
    }
}

// Antialiased one-pixel outlines drawn into an opaque layer as Qt's cosmetic stroker draws them
// when its painter is clipped to a rectangle (then it writes pixels itself): each segment cut to
// a pixel beyond the layer, its ends truncated to 1/64 pixel, stepped one pixel at a time along
// its longer axis in 16.16 fixed point, each step covering the two pixels across it in
// proportion, the end pixels by the part of them the segment spans. color is premultiplied.
class OutlineStroke {
public:
    OutlineStroke(const Layer& layer, std::uint32_t color) : layer_(layer), color_(color) {}

    // A closed polygon's outline, its vertices moved by at.
    void polygon(const QPolygonF& polygon, QPointF at) {
        const qsizetype n = polygon.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QPointF a = polygon[i] + at;
            const QPointF b = polygon[i + 1 < n ? i + 1 : 0] + at;
            segment(a.x(), a.y(), b.x(), b.y());
        }
    }

private:
    using Fixed = std::int64_t;  // 16.16

    // Blends the colour at coverage 255ths over the pixel, when it lies in the layer.
    void pixel(int x, int y, std::uint32_t coverage) {
        if (coverage == 0 || static_cast<unsigned>(x) >= static_cast<unsigned>(layer_.width) ||
            static_cast<unsigned>(y) >= static_cast<unsigned>(layer_.height))
            return;
        auto* d = reinterpret_cast<std::uint32_t*>(layer_.bits + y * layer_.stride) + x;
        const std::uint32_t s = byte_mul(color_, coverage);
        *d = s + byte_mul(*d, 255 - (s >> 24));
    }

    // The two pixels across one step along the major axis: the one the position lies in and the
    // next, each by its share; scale_64ths scales both for a step the segment spans in part.
    template <bool steep>
    void step_pixels(int major, Fixed minor, std::uint32_t scale_64ths) {
        const auto alpha = static_cast<std::uint32_t>((minor >> 8) & 0xff);
        const int across = static_cast<int>(minor >> 16);
        const std::uint32_t near = (255 - alpha) * scale_64ths >> 6, far = alpha * scale_64ths >> 6;
#if defined(__SSE2__)
        const int x = steep ? across : major, y = steep ? major : across;
        if (x >= 0 && y >= 0 && x + (steep ? 1 : 0) < layer_.width && y + (steep ? 0 : 1) < layer_.height) {
            auto* first = reinterpret_cast<std::uint32_t*>(layer_.bits + y * layer_.stride) + x;
            auto* second =
                steep ? first + 1 : reinterpret_cast<std::uint32_t*>(layer_.bits + (y + 1) * layer_.stride) + x;
            blend_pair(first, second, near, far);
            return;
        }
#endif
        if constexpr (steep) {
            pixel(across, major, near);
            pixel(across + 1, major, far);
        } else {
            pixel(major, across, near);
            pixel(major, across + 1, far);
        }
    }

#if defined(__SSE2__)
    // pixel() for two pixels at once, each channel in a 16-bit lane: the colour at each coverage,
    // then each pixel times 255 minus that alpha, ÷ 255, plus it. A zero coverage leaves its
    // pixel as it is.
    void blend_pair(std::uint32_t* first, std::uint32_t* second, std::uint32_t near, std::uint32_t far) const {
        const __m128i zero = _mm_setzero_si128();
        const __m128i half = _mm_set1_epi16(0x80);
        const auto div255 = [&](__m128i v) {
            return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), half), 8);
        };
        const auto n = static_cast<short>(near), f = static_cast<short>(far);
        const __m128i coverage = _mm_set_epi16(f, f, f, f, n, n, n, n);
        const __m128i colour = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(color_)), zero);
        const __m128i source = div255(_mm_mullo_epi16(colour, coverage));
        const __m128i alphas = _mm_shufflehi_epi16(_mm_shufflelo_epi16(source, 0xff), 0xff);
        const __m128i remaining = _mm_sub_epi16(_mm_set1_epi16(0xff), alphas);
        const __m128i pixels = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(*first)),
                                                  _mm_cvtsi32_si128(static_cast<int>(*second)));
        const __m128i kept = div255(_mm_mullo_epi16(_mm_unpacklo_epi8(pixels, zero), remaining));
        const __m128i blended = _mm_packus_epi16(_mm_add_epi16(source, kept), zero);
        *first = static_cast<std::uint32_t>(_mm_cvtsi128_si32(blended));
        *second = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(blended, 4)));
    }
#endif

    template <bool steep>
    void run(int major, int last, Fixed minor, Fixed step, int start_part, int end_part) {
        step_pixels<steep>(major, minor, static_cast<std::uint32_t>(start_part));
        minor += step;
        for (++major; major < last; ++major) {
            step_pixels<steep>(major, minor, 64);
            minor += step;
        }
        if (end_part) step_pixels<steep>(major, minor, static_cast<std::uint32_t>(end_part));
    }

    // The segment cut to a pixel beyond each side of the layer; false when nothing is left.
    bool cut(double& x1, double& y1, double& x2, double& y2) const {
        if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return false;
        const double xmin = -1, xmax = layer_.width + 1, ymin = -1, ymax = layer_.height + 1;
        if (x1 < xmin) {
            if (x2 <= xmin) return false;
            y1 += (y2 - y1) / (x2 - x1) * (xmin - x1);
            x1 = xmin;
        } else if (x1 > xmax) {
            if (x2 >= xmax) return false;
            y1 += (y2 - y1) / (x2 - x1) * (xmax - x1);
            x1 = xmax;
        }
        if (x2 < xmin) {
            y2 += (y2 - y1) / (x2 - x1) * (xmin - x2);
            x2 = xmin;
        } else if (x2 > xmax) {
            y2 += (y2 - y1) / (x2 - x1) * (xmax - x2);
            x2 = xmax;
        }
        if (y1 < ymin) {
            if (y2 <= ymin) return false;
            x1 += (x2 - x1) / (y2 - y1) * (ymin - y1);
            y1 = ymin;
        } else if (y1 > ymax) {
            if (y2 >= ymax) return false;
            x1 += (x2 - x1) / (y2 - y1) * (ymax - y1);
            y1 = ymax;
        }
        if (y2 < ymin) {
            x2 += (x2 - x1) / (y2 - y1) * (ymin - y2);
            y2 = ymin;
        } else if (y2 > ymax) {
            x2 += (x2 - x1) / (y2 - y1) * (ymax - y2);
            y2 = ymax;
        }
        return true;
    }

    void segment(double rx1, double ry1, double rx2, double ry2) {
        if (!cut(rx1, ry1, rx2, ry2)) return;
        int x1 = static_cast<int>(rx1 * 64.), y1 = static_cast<int>(ry1 * 64.);
        int x2 = static_cast<int>(rx2 * 64.), y2 = static_cast<int>(ry2 * 64.);
        const int dx = x2 - x1, dy = y2 - y1;
        // Along the longer axis: major runs over the pixels along it, minor is the 16.16 position
        // across it; the two pixels across each step share its coverage.
        const bool steep = std::abs(dx) < std::abs(dy);
        if (!steep && dx == 0) return;
        const Fixed step = steep ? Fixed{dx} * 65536 / dy : Fixed{dy} * 65536 / dx;
        int m1 = steep ? y1 : x1, m2 = steep ? y2 : x2;
        int n1 = steep ? x1 : y1;
        if (m1 > m2) {
            std::swap(m1, m2);
            n1 = steep ? x2 : y2;
        }
        Fixed minor = Fixed{n1 - 32} * 1024;
        minor -= (((m1 & 63) - 32) * step) >> 6;
        int major = m1 >> 6;
        const int last = m2 >> 6;
        int start_part = 0, end_part = 0;
        if (major == last) {
            start_part = m2 - m1;
        } else {
            start_part = 64 - (m1 & 63);
            end_part = m2 & 63;
        }
        if (steep) {
            run<true>(major, last, minor, step, start_part, end_part);
        } else {
            run<false>(major, last, minor, step, start_part, end_part);
        }
    }

    Layer layer_;
    std::uint32_t color_;
};

}  // namespace

QRgb engine_color(const QColor& color, double opacity) {
    const QRgba64 c = color.rgba64();
    const auto alpha = static_cast<unsigned>(std::clamp(opacity, 0.0, 1.0) * 256);
    const QRgba64 combined =
        QRgba64::fromRgba64(c.red(), c.green(), c.blue(), static_cast<quint16>((c.alpha() * alpha) >> 8));
    if (combined.alpha() == 0) return 0;
    return QColor(combined.premultiplied()).rgba();
}

void fill_polygon(const Layer& layer, const QPolygonF& polygon, QPointF at, QRgb color) {
    if (color == 0) return;
    thread_local CentreFill centre_fill;
    centre_fill.fill(layer, polygon, at, color);
}

void stroke_polygon(const Layer& layer, const QPolygonF& polygon, QPointF at, QRgb color) {
    OutlineStroke(layer, color).polygon(polygon, at);
}

}  // namespace quillane::map_raster
