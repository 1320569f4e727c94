// Painting and hit testing of the map canvas: areas under points under cluster markers, the
// layer filter with the selection and the search hits, and the tests that find the location or
// cluster under the pointer. Every conversion uses the view transform of the paint or test.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QSemaphore>
#include <QThreadPool>

#include "core/threads.h"
#include "maps/map_geometry.h"
#include "maps/map_markers.h"
#include "ui/maps/kit/map_canvas.h"
#include "ui/maps/kit/map_canvas_raster.h"

namespace quillane {

namespace {

using map_raster::over;

// How far beyond the canvas drawn geometry reaches before it is cut: wider than any glow, so the
// cut edges never show.
constexpr double DRAW_GUARD_PX = 64;

// Marker images are made per quarter pixel of offset on each axis (a centre is never more than an
// eighth of a pixel from where it is drawn), and at most this many are kept.
constexpr long MARKER_PHASES = 8;
constexpr std::size_t MAX_MARKER_IMAGES = 8192;
// How far an area's drawing (its glow and outline) reaches beyond its box, in canvas pixels, and
// the most bands of rows the map and its locations are painted in at once.
constexpr double AREA_REACH_PX = 16;
constexpr int MAX_PAINT_BANDS = 8;

const QColor DIMMED_PEN(170, 170, 170);
const QColor DIMMED_FILL(136, 136, 136);
const QColor SELECTED_FILL(255, 255, 0);
const QColor SELECTED_OUTLINE(255, 165, 0);
const QColor HOVERED_FILL(255, 165, 0);
const QColor HOVERED_OUTLINE(255, 255, 0);
const QColor TELEPORTER_OUTLINE(255, 0, 0);
const QColor CLUSTER_HOVER_PEN(255, 230, 0);
const QColor CLUSTER_CENTRE(20, 20, 20, 235);

QColor qcolor(const Rgb& c) { return QColor(c.r, c.g, c.b); }

// The key of a marker's look: the bytes of the values that decide its pixels, behind a tag for
// the kind of marker. Each of the thousands of markers of a paint looks its image up, so the key
// is made without formatting numbers as text.
class MarkerLook {
public:
    explicit MarkerLook(char kind) { bytes_.push_back(kind); }
    template <class T>
    MarkerLook& operator<<(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
        return *this;
    }
    MarkerLook& operator<<(const QColor& color) { return *this << color.rgba(); }
    MarkerLook& operator<<(const Rgb& color) { return *this << color.r << color.g << color.b; }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

void fill_only(QPainter& painter, const QColor& color, double opacity) {
    painter.setOpacity(opacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
}

void outline_only(QPainter& painter, const QColor& color, double width, double opacity) {
    painter.setOpacity(opacity);
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
}

// A fill at an opacity under an opaque outline, in one drawing call: a fill colour with that alpha
// blends as the opaque colour at that painter opacity, and the outline is drawn over the fill as
// a second call would draw it.
void fill_and_outline(QPainter& painter, QColor fill, double fill_opacity, const QColor& outline, double width) {
    fill.setAlphaF(static_cast<float>(fill_opacity));
    painter.setOpacity(1.0);
    QPen pen(outline, width);
    pen.setCosmetic(width <= 1);
    painter.setPen(pen);
    painter.setBrush(fill);
}

void draw_shape(QPainter& painter, MarkerShape shape, double x, double y, double r) {
    switch (shape) {
        case MarkerShape::Circle:
        case MarkerShape::Ring: painter.drawEllipse(QPointF(x, y), r, r); return;
        case MarkerShape::Square: painter.drawRect(QRectF(x - r, y - r, 2 * r, 2 * r)); return;
        case MarkerShape::RoundedSquare:
            painter.drawRoundedRect(QRectF(x - r, y - r, 2 * r, 2 * r), 0.35 * r, 0.35 * r);
            return;
        default: break;
    }
    QPolygonF polygon;
    for (const ImagePoint& corner : marker_corners(shape, x, y, r)) polygon << QPointF(corner.x, corner.y);
    painter.drawPolygon(polygon);
}

// Each row's span of pixels that are not fully transparent, [first, past last); an empty row's
// span is empty.
std::vector<std::pair<int, int>> drawn_spans(const QImage& image) {
    std::vector<std::pair<int, int>> spans(static_cast<std::size_t>(image.height()), {0, 0});
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        int first = 0, last = image.width();
        while (first < last && row[first] == 0) ++first;
        while (last > first && row[last - 1] == 0) --last;
        spans[static_cast<std::size_t>(y)] = {first, last};
    }
    return spans;
}

// Draws a premultiplied ARGB image at whole pixels over an opaque layer (whose pixels are
// premultiplied ARGB at full alpha) as a painter's drawImage at opacity 1 does, without its
// per-call cost: the markers are thousands of small images. Only each row's drawn span is read.
void blend_over(const map_raster::Layer& layer, const QImage& image, const std::vector<std::pair<int, int>>& spans,
                const QPoint& at) {
    const int y0 = std::max(0, at.y()), y1 = std::min(layer.height, at.y() + image.height());
    for (int y = y0; y < y1; ++y) {
        const auto [first, past] = spans[static_cast<std::size_t>(y - at.y())];
        const int x0 = std::max(0, at.x() + first), x1 = std::min(layer.width, at.x() + past);
        if (x0 >= x1) continue;
        auto* d = reinterpret_cast<std::uint32_t*>(layer.bits + y * layer.stride) + x0;
        const auto* s = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y - at.y())) + (x0 - at.x());
        const int count = x1 - x0;
        int x = 0;
#if defined(__SSE2__)
        // Four pixels at a time, each channel in a 16-bit lane: the same arithmetic as over(), whose
        // products and sums fit 16 bits. A transparent source leaves d as it is (d times 255 / 255
        // rounds back to d) and an opaque one replaces it, so neither needs a branch.
        const __m128i zero = _mm_setzero_si128();
        const __m128i half = _mm_set1_epi16(0x80);
        const __m128i all = _mm_set1_epi16(0xff);
        for (; x + 4 <= count; x += 4) {
            const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
            const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
            // 255 minus each source alpha, in every 16-bit lane of its pixel.
            __m128i alpha = _mm_srli_epi32(sv, 24);
            alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
            const __m128i lo_a = _mm_sub_epi16(all, _mm_unpacklo_epi32(alpha, alpha));
            const __m128i hi_a = _mm_sub_epi16(all, _mm_unpackhi_epi32(alpha, alpha));
            __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(dv, zero), lo_a);
            __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(dv, zero), hi_a);
            lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), half), 8);
            hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), half), 8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_add_epi32(sv, _mm_packus_epi16(lo, hi)));
        }
#endif
        for (; x < count; ++x)
            if (s[x] != 0) d[x] = over(s[x], d[x]);
    }
}

// The band layer a painter draws on and the painter's translation, when it is one (an image,
// moved only, clipped to itself).
std::optional<std::pair<map_raster::Layer, QPointF>> band_layer(QPainter& painter) {
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image) return std::nullopt;
    auto* layer = static_cast<QImage*>(device);
    if (layer->format() != QImage::Format_RGB32 && layer->format() != QImage::Format_ARGB32_Premultiplied)
        return std::nullopt;
    const QTransform& transform = painter.worldTransform();
    if (transform.type() > QTransform::TxTranslate) return std::nullopt;
    return std::pair{map_raster::Layer::of(*layer), QPointF(transform.dx(), transform.dy())};
}

// Draws an area polygon's antialiased one-pixel outline in an opaque colour into the band layer
// its painter draws on, as the painter would; false, with nothing drawn, as fill_in_layer.
bool outline_in_layer(QPainter& painter, const QPolygonF& polygon, const QColor& color) {
    if (polygon.size() <= 5 || color.alpha() != 255) return false;
    const auto layer = band_layer(painter);
    if (!layer) return false;
    map_raster::stroke_polygon(layer->first, polygon, layer->second, map_raster::engine_color(color, 1.0));
    return true;
}

// Fills an area's polygon into the band layer its painter draws on, as the painter would fill it
// without antialiasing at that opacity; false, with nothing drawn, when the painter is not on such
// a layer (an image, moved only, clipped to itself) or the polygon may be a rectangle, which the
// engine fills another way.
bool fill_in_layer(QPainter& painter, const QPolygonF& polygon, const QColor& color, double opacity) {
    if (polygon.size() <= 5) return false;
    const auto layer = band_layer(painter);
    if (!layer) return false;
    map_raster::fill_polygon(layer->first, polygon, layer->second, map_raster::engine_color(color, opacity));
    return true;
}

bool box_misses(const ImageBox& box, double x0, double y0, double x1, double y1) {
    return box.x1 < x0 || box.x0 > x1 || box.y1 < y0 || box.y0 > y1;
}

bool same_location(const MapLocation& location, const MapLocation* other) {
    if (!other) return false;
    if (&location == other) return true;
    return location.id && other->id && *location.id == *other->id;
}

}  // namespace

bool MapCanvas::is_selected(const MapLocation& location) const { return same_location(location, selected_); }

bool MapCanvas::is_hovered(const MapLocation& location) const { return same_location(location, hovered_); }

void MapCanvas::refresh_type_filter() {
    const MapLocations& list = *locations_;
    type_visible_.assign(list.size(), 0);
    for (std::size_t i = 0; i < list.size(); ++i)
        type_visible_[i] = visible_types_.count(list[i].draw_type()) || visible_types_.count(list[i].type);
}

void MapCanvas::refresh_search_flags() {
    const MapLocations& list = *locations_;
    search_hit_.assign(list.size(), 0);
    if (search_hits_.empty()) return;
    for (std::size_t i = 0; i < list.size(); ++i)
        search_hit_[i] = list[i].id && search_hits_.count(*list[i].id) ? 1 : 0;
}

bool MapCanvas::passes_filter(std::size_t index) const {
    if (type_visible_[index] || search_hit_[index]) return true;
    return selected_ && is_selected((*locations_)[index]);
}

const QPolygonF& MapCanvas::widget_polygon(std::size_t index) {
    if (widget_polygon_ready_[index]) return widget_polygons_[index];
    widget_polygon_ready_[index] = 1;
    const std::vector<ImagePoint>& vertices = (*locations_)[index].image.polygon;
    QPolygonF& polygon = widget_polygons_[index];
    if (vertices.size() < 3) return polygon;
    bool beyond = false;
    const double x0 = -DRAW_GUARD_PX, y0 = -DRAW_GUARD_PX;
    const double x1 = width() + DRAW_GUARD_PX, y1 = height() + DRAW_GUARD_PX;
    polygon.reserve(static_cast<qsizetype>(vertices.size()));
    for (const ImagePoint& v : vertices) {
        const QPointF p = transform_.to_widget(v);
        beyond = beyond || p.x() < x0 || p.x() > x1 || p.y() < y0 || p.y() > y1;
        polygon << p;
    }
    if (!beyond) return polygon;
    std::vector<ImagePoint> converted;
    converted.reserve(vertices.size());
    for (const QPointF& p : polygon) converted.push_back({p.x(), p.y()});
    polygon.clear();
    converted = clip_polygon(converted, x0, y0, x1, y1);
    if (converted.size() < 3) return polygon;
    for (const ImagePoint& p : converted) polygon << QPointF(p.x, p.y);
    return polygon;
}

void MapCanvas::paint_map(QPainter& painter, const MapTransform& transform, const QImage& level, const QRectF& source) {
    const auto draw_background = [&](QPainter& target) {
        target.fillRect(rect(), Qt::black);
        target.drawImage(QRectF(rect()), level, source);
    };
    transform_ = transform;
    const MapLocations& list = *locations_;
    // The polygons keep their storage from paint to paint.
    widget_polygons_.resize(list.size());
    for (QPolygonF& polygon : widget_polygons_) polygon.clear();
    widget_polygon_ready_.assign(list.size(), 0);
    clusters_.clear();
    clustered_ids_.clear();

    const double margin = CULL_MARGIN / transform.sx;
    const double cx0 = transform.left - margin;
    const double cy0 = transform.top - margin;
    const double cx1 = transform.left + width() / transform.sx + margin;
    const double cy1 = transform.top + height() / transform.sy + margin;
    const bool search_active = !search_hits_.empty();

    std::vector<std::size_t> areas;
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!passes_filter(i)) continue;
        const MapLocation& location = list[i];
        if (location.image.bbox && box_misses(*location.image.bbox, cx0, cy0, cx1, cy1)) continue;
        if (location.is_area()) {
            areas.push_back(i);
        } else {
            candidates.push_back(i);
        }
    }

    // The points that crowd together become clusters; the rest are drawn as they are.
    std::vector<std::size_t> points;
    const auto cluster_points = [&] {
        std::vector<std::size_t> clustered_points;
        std::vector<ImagePoint> positions;
        std::vector<int> priorities;
        for (std::size_t i : candidates) {
            const MapLocation& location = list[i];
            if (!location.image.point) continue;
            const QPointF p = transform.to_widget(*location.image.point);
            clustered_points.push_back(i);
            positions.push_back({p.x(), p.y()});
            priorities.push_back(cluster_priority(location.type));
        }
        for (const PointCluster& cluster : build_point_clusters(positions, priorities, CLUSTER_THRESHOLD)) {
            MapCluster& made = clusters_.emplace_back();
            made.x = cluster.x;
            made.y = cluster.y;
            for (std::size_t member : cluster.members) made.members.push_back(&list[clustered_points[member]]);
            if (made.members.size() < 2) continue;
            for (const MapLocation* member : made.members)
                if (member->id) clustered_ids_.insert(*member->id);
        }
        for (std::size_t i : candidates) {
            const MapLocation& location = list[i];
            if (!(location.id && clustered_ids_.count(*location.id))) points.push_back(i);
        }
    };
    const auto draw_markers = [&](QPainter& target) {
        for (std::size_t i : points) draw_location(target, i, search_active);
        for (std::size_t c = 0; c < clusters_.size(); ++c)
            if (clusters_[c].members.size() >= 2) draw_cluster(target, clusters_[c], hovered_cluster_ == c);
    };
    const QPaintDevice* device = painter.device();
    painting_direct_ = paint_path_ == PaintPath::Direct || (device && device->devicePixelRatio() != 1.0) ||
                       painter.worldTransform().type() > QTransform::TxTranslate;
    if (painting_direct_) {
        cluster_points();
        draw_background(painter);
        for (std::size_t i : areas) draw_location(painter, i, search_active);
        draw_markers(painter);
        painter.setOpacity(1.0);
        return;
    }

    // The areas' canvas polygons are made here, so the bands below only read the canvas.
    std::vector<std::pair<double, double>> area_rows;  // each area's reach in canvas rows
    area_rows.reserve(areas.size());
    for (std::size_t i : areas) {
        if (list[i].shape == LocationShape::Polygon) widget_polygon(i);
        const ImageBox box = list[i].image.bbox.value_or(ImageBox{-1e9, -1e9, 1e9, 1e9});
        area_rows.push_back({(box.y0 - transform.top) * transform.sy - AREA_REACH_PX,
                             (box.y1 - transform.top) * transform.sy + AREA_REACH_PX});
    }

    // Qt's raster engine hands every fill of more than about a hundred spans to its global pool
    // and waits for it, which for thousands of small antialiased shapes costs more in hand-offs
    // than in drawing; a painter that runs on a thread of that pool fills on that thread. So the
    // map and its locations are painted on that pool, one band of canvas rows per thread, each
    // into its own opaque layer, and the layers are copied to the canvas. First the bands draw
    // the map and the areas while this thread clusters the points and turns the markers into
    // images at whole pixels (made once per look); then, once both are done, the bands blend the
    // markers in. A band that finds no free pool thread is painted here. The bands only read the
    // canvas and the map image, and never what this thread makes meanwhile; this thread waits for
    // them before it goes on, and never makes them wait for it.
    const int band_count = std::clamp(QThreadPool::globalInstance()->maxThreadCount(), 1, MAX_PAINT_BANDS);
    const int band_height = (height() + band_count - 1) / band_count;
    layers_.resize(static_cast<std::size_t>(band_count));
    const auto band_rows = [&](int band) {
        const int top = band * band_height;
        return std::pair<int, int>{top, std::max(top, std::min(top + band_height, height()))};
    };
    const auto paint_band = [&](int band) {
        const auto [top, bottom] = band_rows(band);
        QImage& layer = layers_[static_cast<std::size_t>(band)];
        const QSize layer_size(width(), bottom - top);
        if (layer.size() != layer_size) layer = QImage(layer_size, QImage::Format_RGB32);
        if (layer.isNull()) return;
        QPainter layer_painter(&layer);
        layer_painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        layer_painter.translate(0, -top);
        // Under a rectangular clip Qt's cosmetic stroker writes the outlines' pixels straight into
        // the layer; without one it hands every pixel to the span blender as a span of its own.
        // The clip is the band itself, so nothing drawn changes.
        layer_painter.setClipRect(QRect(0, top, width(), bottom - top));
        draw_background(layer_painter);
        for (std::size_t k = 0; k < areas.size(); ++k)
            if (area_rows[k].second >= top && area_rows[k].first <= bottom)
                draw_location(layer_painter, areas[k], search_active);
    };
    const auto blend_band = [&](int band) {
        const auto [top, bottom] = band_rows(band);
        QImage& layer = layers_[static_cast<std::size_t>(band)];
        if (layer.isNull()) return;
        const map_raster::Layer pixels{layer.bits(), layer.bytesPerLine(), layer.width(), layer.height()};
        for (const MarkerDraw& marker : marker_draws_)
            if (marker.at.y() + static_cast<int>(marker.image->spans.size()) > top && marker.at.y() < bottom)
                blend_over(pixels, marker.image->image, marker.image->spans, marker.at - QPoint(0, top));
    };
    QSemaphore done;
    int started = 0;
    std::vector<int> here;  // the bands no pool thread took
    const auto start_bands = [&](const auto& work) {
        started = 0;
        here.clear();
        for (int band = 0; band < band_count; ++band) {
            // A pool thread is Qt's, not ours: the band runs under the guard of the program's own
            // threads, so a fault in it still leaves its name and stack in the fault log.
            if (band_count > 1 && QThreadPool::globalInstance()->tryStart([&work, &done, band] {
                    run_thread_body("map-paint", [&work, band] { work(band); });
                    done.release();
                })) {
                ++started;
            } else {
                here.push_back(band);
            }
        }
    };
    const auto finish_bands = [&](const auto& work) {
        for (int band : here) work(band);
        done.acquire(started);
    };

    start_bands(paint_band);
    cluster_points();
    marker_draws_.clear();
    if (marker_images_.size() >= MAX_MARKER_IMAGES) marker_images_.clear();
    draw_markers(painter);
    finish_bands(paint_band);
    start_bands(blend_band);
    finish_bands(blend_band);
    painter.setOpacity(1.0);
    for (int band = 0; band < band_count; ++band)
        painter.drawImage(QPointF(0, band * band_height), layers_[static_cast<std::size_t>(band)]);
}

void MapCanvas::set_paint_path(PaintPath path) {
    paint_path_ = path;
    marker_images_.clear();
    layers_.clear();
    update();
}

template <class Draw>
void MapCanvas::draw_marker(QPainter& painter, const std::string& look, const QPointF& centre, double reach,
                            Draw&& draw) {
    if (painting_direct_) {
        draw(painter, centre);
        return;
    }
    // The centre to a quarter pixel: the whole pixel the image goes on and the offset within it.
    const auto whole_and_phase = [](double v) {
        const long quarters = std::lround(v * MARKER_PHASES);
        const long whole = static_cast<long>(std::floor(static_cast<double>(quarters) / MARKER_PHASES));
        return std::pair<long, long>{whole, quarters - whole * MARKER_PHASES};
    };
    const auto [ix, px] = whole_and_phase(centre.x());
    const auto [iy, py] = whole_and_phase(centre.y());
    const int half = static_cast<int>(std::ceil(reach)) + 2;
    marker_key_ = look;
    marker_key_.push_back(static_cast<char>(px * MARKER_PHASES + py));
    auto found = marker_images_.find(marker_key_);
    if (found == marker_images_.end()) {
        QImage image(2 * half + 1, 2 * half + 1, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter image_painter(&image);
            image_painter.setRenderHint(QPainter::Antialiasing);
            draw(image_painter, QPointF(half + static_cast<double>(px) / MARKER_PHASES,
                                        half + static_cast<double>(py) / MARKER_PHASES));
        }
        std::vector<std::pair<int, int>> spans = drawn_spans(image);
        found = marker_images_.emplace(marker_key_, MarkerImage{std::move(image), std::move(spans)}).first;
    }
    marker_draws_.push_back({&found->second, QPoint(static_cast<int>(ix) - half, static_cast<int>(iy) - half)});
}

void MapCanvas::draw_location(QPainter& painter, std::size_t index, bool search_active) {
    const MapLocation& location = (*locations_)[index];
    const bool selected = is_selected(location);
    const bool hovered = is_hovered(location);
    const bool teleporter = location.draw_type() == "Teleporter";
    if (search_active && !search_hit_[index] && !selected && !hovered && !teleporter) {
        const auto dim = [](QPainter& target) {
            target.setOpacity(0.25);
            target.setPen(QPen(DIMMED_PEN, 1.5));
            target.setBrush(DIMMED_FILL);
        };
        if (location.is_area()) {
            dim(painter);
            draw_area_geometry(painter, index, 0);
        } else if (location.image.point) {
            static const MarkerLook DIMMED('d');
            draw_marker(painter, DIMMED.bytes(), transform_.to_widget(*location.image.point), DIMMED_POINT_HALF + 1,
                        [&](QPainter& target, const QPointF& p) {
                            dim(target);
                            target.drawRect(QRectF(p.x() - DIMMED_POINT_HALF, p.y() - DIMMED_POINT_HALF,
                                                   2 * DIMMED_POINT_HALF, 2 * DIMMED_POINT_HALF));
                        });
        }
        return;
    }
    if (location.is_area()) {
        draw_area(painter, index, selected, hovered);
    } else if (teleporter) {
        draw_teleporter(painter, location, selected, hovered);
    } else {
        draw_point(painter, location, selected, hovered);
    }
}

void MapCanvas::draw_area_geometry(QPainter& painter, std::size_t index, double extra) {
    const MapLocation& location = (*locations_)[index];
    const ImageGeometry& g = location.image;
    switch (location.shape) {
        case LocationShape::Circle: {
            if (!g.center) return;
            const double radius = g.radius * transform_.sx;
            if (!(radius > 0)) return;
            painter.drawEllipse(transform_.to_widget(*g.center), radius + extra, radius + extra);
            return;
        }
        case LocationShape::Rectangle: {
            if (!g.rect) return;
            const QPointF a = transform_.to_widget({g.rect->left, g.rect->top});
            const QPointF b = transform_.to_widget({g.rect->left + g.rect->width, g.rect->top + g.rect->height});
            QRectF shown = QRectF(a, b).normalized();
            if (shown.width() <= 0 || shown.height() <= 0) return;
            shown.adjust(-extra, -extra, extra, extra);
            const QRectF guard(-DRAW_GUARD_PX, -DRAW_GUARD_PX, width() + 2 * DRAW_GUARD_PX,
                               height() + 2 * DRAW_GUARD_PX);
            shown = shown.intersected(guard);
            if (!shown.isEmpty()) painter.drawRect(shown);
            return;
        }
        case LocationShape::Polygon: {
            const QPolygonF& polygon = widget_polygon(index);
            if (polygon.size() >= 3) painter.drawPolygon(polygon);
            return;
        }
        case LocationShape::Point: return;
    }
}

void MapCanvas::draw_area(QPainter& painter, std::size_t index, bool selected, bool hovered) {
    const MapLocation& location = (*locations_)[index];
    const bool mob_colored = location.mob && location.mob->color && location.draw_type() == "MobArea";
    const Rgb base = mob_colored ? *location.mob->color : area_color(location.draw_type());
    QColor fill = qcolor(base), outline = qcolor(base);
    double fill_opacity = 0.3, outline_width = 1;
    if (selected) {
        outline_only(painter, SELECTED_FILL, 14, 0.45);
        draw_area_geometry(painter, index, 4);
        fill = qcolor(lighten(base, 0.5));
        fill_opacity = 0.85;
        outline = qcolor(lighten(base, 0.7));
        outline_width = 5;
    } else if (hovered) {
        outline_only(painter, HOVERED_FILL, 8, 0.3);
        draw_area_geometry(painter, index, 4);
        fill = qcolor(lighten(base, 0.2));
        fill_opacity = 0.6;
        outline = qcolor(lighten(base, 0.4));
        outline_width = 3;
    }
    if (painting_direct_) {
        fill_and_outline(painter, fill, fill_opacity, outline, outline_width);
        draw_area_geometry(painter, index, 0);
        return;
    }
    // The opaque outline covers the fill's edge, where antialiasing would show: the fill is
    // filled by pixel centres (a third of the cost for small areas) and only the outline is
    // antialiased.
    if (location.shape != LocationShape::Polygon ||
        !fill_in_layer(painter, widget_polygon(index), fill, fill_opacity)) {
        fill_only(painter, fill, fill_opacity);
        painter.setRenderHint(QPainter::Antialiasing, false);
        draw_area_geometry(painter, index, 0);
        painter.setRenderHint(QPainter::Antialiasing, true);
    }
    if (location.shape == LocationShape::Polygon && outline_width <= 1 &&
        outline_in_layer(painter, widget_polygon(index), outline))
        return;
    fill_and_outline(painter, Qt::transparent, 0, outline, outline_width);
    painter.setBrush(Qt::NoBrush);
    draw_area_geometry(painter, index, 0);
}

void MapCanvas::draw_teleporter(QPainter& painter, const MapLocation& location, bool selected, bool hovered) {
    if (!location.image.point) return;
    const QPointF centre = transform_.to_widget(*location.image.point);
    const double radius = selected || hovered ? TELEPORTER_RADIUS_ACTIVE : TELEPORTER_RADIUS;
    QColor fill(0, 255, 255), outline = TELEPORTER_OUTLINE;
    double fill_opacity = 0.85, outline_width = 2;
    if (selected) {
        fill = SELECTED_FILL;
        outline = SELECTED_OUTLINE;
        fill_opacity = 1.0;
        outline_width = 4;
    } else if (hovered) {
        fill = HOVERED_FILL;
        outline = HOVERED_OUTLINE;
        outline_width = 4;
    }
    MarkerLook look('t');
    look << fill << fill_opacity << outline << outline_width << radius;
    draw_marker(painter, look.bytes(), centre, radius + outline_width, [&](QPainter& target, const QPointF& at) {
        fill_and_outline(target, fill, fill_opacity, outline, outline_width);
        target.drawEllipse(at, radius, radius);
    });
}

void MapCanvas::draw_point(QPainter& painter, const MapLocation& location, bool selected, bool hovered) {
    if (!location.image.point) return;
    const QPointF centre = transform_.to_widget(*location.image.point);
    const MarkerStyle style = marker_style(location.type);
    const double r = selected || hovered ? MARKER_RADIUS_ACTIVE : MARKER_RADIUS;
    const bool teleporter_type = location.type == "Teleporter";
    QColor fill = qcolor(style.color);
    QColor outline = teleporter_type ? TELEPORTER_OUTLINE : QColor(Qt::black);
    double fill_opacity = 0.9, outline_width = teleporter_type ? 2 : 1;
    if (selected) {
        fill = SELECTED_FILL;
        outline = SELECTED_OUTLINE;
        fill_opacity = 1.0;
        outline_width = 3;
    } else if (hovered) {
        fill = HOVERED_FILL;
        outline = HOVERED_OUTLINE;
        fill_opacity = 0.95;
        outline_width = 2;
    }
    MarkerLook look('p');
    look << style.shape << fill << fill_opacity << outline << outline_width << r;
    draw_marker(painter, look.bytes(), centre, 1.2 * r + outline_width, [&](QPainter& target, const QPointF& at) {
        fill_and_outline(target, fill, fill_opacity, outline, outline_width);
        draw_shape(target, style.shape, at.x(), at.y(), r);
        if (style.shape == MarkerShape::Ring) {
            const double dot = std::max(1.0, 0.45 * r);
            fill_only(target, fill, 1.0);
            target.drawEllipse(at, dot, dot);
        }
    });
}

void MapCanvas::draw_cluster(QPainter& painter, const MapCluster& cluster, bool hovered) {
    const double n = static_cast<double>(cluster.members.size());
    std::vector<std::pair<Rgb, int>> slices;
    for (const MapLocation* member : cluster.members) {
        const Rgb color = marker_style(member->type).color;
        auto found = std::find_if(slices.begin(), slices.end(), [&](const auto& s) { return s.first == color; });
        if (found == slices.end()) {
            slices.push_back({color, 1});
        } else {
            ++found->second;
        }
    }
    MarkerLook look(hovered ? 'C' : 'c');
    for (const auto& [color, count] : slices) look << color << count;
    const double R = CLUSTER_MARKER_RADIUS;
    draw_marker(painter, look.bytes(), QPointF(cluster.x, cluster.y), R + 2, [&](QPainter& target, const QPointF& at) {
        target.save();
        const QRectF box(at.x() - R, at.y() - R, 2 * R, 2 * R);
        target.setOpacity(hovered ? 1.0 : 0.92);
        target.setPen(hovered ? QPen(CLUSTER_HOVER_PEN, 2.5) : QPen(Qt::black, 1.5));
        // Qt's angles run counter-clockwise from 3 o'clock in sixteenths of a degree: the first
        // slice starts at 12 o'clock and each follows clockwise.
        double start_deg = 90;
        for (const auto& [color, count] : slices) {
            const double span = count / n * 360;
            target.setBrush(qcolor(color));
            target.drawPie(box, static_cast<int>(std::lround(start_deg * 16)),
                           -static_cast<int>(std::lround(span * 16)));
            start_deg -= span;
        }
        fill_only(target, CLUSTER_CENTRE, 1.0);
        target.drawEllipse(at, 0.55 * R, 0.55 * R);
        target.restore();
    });
    // The count at full opacity whatever the marker before it left, smoothly at its fractional
    // place as the canvas draws images.
    const CountLabel& label = count_label(cluster.members.size());
    const double label_reach = std::max(label.image.width(), label.image.height());
    draw_marker(painter, (MarkerLook('n') << cluster.members.size()).bytes(), QPointF(cluster.x, cluster.y),
                label_reach, [&](QPainter& target, const QPointF& at) {
                    target.setOpacity(1.0);
                    target.setRenderHint(QPainter::SmoothPixmapTransform);
                    target.drawImage(at - label.origin, label.image);
                });
}

// The count of a cluster in white, bold, 9-point type, drawn once per count: its advance is centred
// on the cluster and its baseline lies half a cap height below the centre. origin is the point of
// the image that goes on the cluster's centre.
const MapCanvas::CountLabel& MapCanvas::count_label(std::size_t count) {
    auto found = count_labels_.find(count);
    if (found != count_labels_.end()) return found->second;
    QFont font = this->font();
    font.setPointSize(9);
    font.setBold(true);
    const QFontMetricsF metrics(font);
    const QString text = QString::number(count);
    const QRectF bounds = metrics.boundingRect(text).adjusted(-2, -2, 2, 2);
    CountLabel label;
    label.image = QImage(bounds.size().toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    label.image.fill(Qt::transparent);
    // The text's baseline point within the image, and the cluster centre relative to it.
    const QPointF baseline(-bounds.left(), -bounds.top());
    {
        QPainter text_painter(&label.image);
        text_painter.setRenderHint(QPainter::Antialiasing);
        text_painter.setFont(font);
        text_painter.setPen(Qt::white);
        text_painter.drawText(baseline, text);
    }
    label.origin = baseline + QPointF(metrics.horizontalAdvance(text) / 2, -metrics.capHeight() / 2);
    return count_labels_.emplace(count, std::move(label)).first->second;
}

const MapCluster* MapCanvas::hit_test_cluster(const QPointF& position) const {
    for (const MapCluster& cluster : clusters_) {
        if (cluster.members.size() < 2) continue;
        if (std::hypot(position.x() - cluster.x, position.y() - cluster.y) <= CLUSTER_MARKER_RADIUS) return &cluster;
    }
    return nullptr;
}

const MapLocation* MapCanvas::hit_test(const QPointF& position) {
    if (height() <= 0 || width() <= 0) return nullptr;
    transform_ = current_transform();
    const MapTransform& t = transform_;
    const double wx = position.x(), wy = position.y();
    // The pointer in image pixels and the widest hit buffer there: a record whose box, grown by
    // it, misses the pointer cannot contain it.
    const double ix = t.left + wx / t.sx, iy = t.top + wy / t.sy;
    const double grow_x = TELEPORTER_HIT_BUFFER / t.sx, grow_y = TELEPORTER_HIT_BUFFER / t.sy;
    const MapLocations& list = *locations_;
    const MapLocation* best = nullptr;
    double best_measure = std::numeric_limits<double>::infinity();
    std::vector<ImagePoint> converted;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!passes_filter(i)) continue;
        const MapLocation& location = list[i];
        const ImageGeometry& g = location.image;
        if (!g.bbox) continue;  // nothing without geometry is hit
        if (ix < g.bbox->x0 - grow_x || ix > g.bbox->x1 + grow_x || iy < g.bbox->y0 - grow_y ||
            iy > g.bbox->y1 + grow_y)
            continue;
        double measure = std::numeric_limits<double>::infinity();
        switch (location.shape) {
            case LocationShape::Circle: {
                if (!g.center) continue;
                const QPointF c = t.to_widget(*g.center);
                const double radius = g.radius * t.sx;
                if (std::hypot(wx - c.x(), wy - c.y()) > radius) continue;
                measure = std::numbers::pi * radius * radius;
                break;
            }
            case LocationShape::Rectangle: {
                if (!g.rect) continue;
                const QPointF a = t.to_widget({g.rect->left, g.rect->top});
                const QPointF b = t.to_widget({g.rect->left + g.rect->width, g.rect->top + g.rect->height});
                if (wx < std::min(a.x(), b.x()) || wx > std::max(a.x(), b.x()) || wy < std::min(a.y(), b.y()) ||
                    wy > std::max(a.y(), b.y()))
                    continue;
                measure = std::abs((b.x() - a.x()) * (b.y() - a.y()));
                break;
            }
            case LocationShape::Polygon: {
                if (g.polygon.size() < 3) continue;
                converted.clear();
                for (const ImagePoint& v : g.polygon) {
                    const QPointF p = t.to_widget(v);
                    converted.push_back({p.x(), p.y()});
                }
                if (!point_in_polygon(wx, wy, converted)) continue;
                measure = polygon_area(converted);
                break;
            }
            case LocationShape::Point: {
                if (!g.point || (location.id && clustered_ids_.count(*location.id))) continue;
                const QPointF p = t.to_widget(*g.point);
                const double distance = std::hypot(wx - p.x(), wy - p.y());
                const double buffer = location.type == "Teleporter" ? TELEPORTER_HIT_BUFFER : POINT_HIT_BUFFER;
                if (distance > buffer) continue;
                measure = distance - 1000;
                break;
            }
        }
        if (measure < best_measure) {
            best_measure = measure;
            best = &location;
        }
    }
    return best;
}

}  // namespace quillane
