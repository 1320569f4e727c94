// Painting and hit testing of the map canvas: areas under points under cluster markers, the
// layer filter with the selection and the search hits, and the tests that find the location or
// cluster under the pointer. Every conversion uses the view transform of the paint or test.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "maps/map_geometry.h"
#include "maps/map_markers.h"
#include "ui/widgets/map_canvas.h"

namespace quillane {

namespace {

// How far beyond the canvas drawn geometry reaches before it is cut: wider than any glow, so the
// cut edges never show.
constexpr double DRAW_GUARD_PX = 64;

// Selection and hover use the same yellow and orange with the roles swapped: selected is yellow
// inside orange, hovered is orange inside yellow.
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

// Only sets the painter up; the caller draws the shape next. The opacity stays in force until
// another call changes it.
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
    // A cosmetic pen keeps its width whatever the painter's scale, so thin outlines stay thin.
    pen.setCosmetic(width <= 1);
    painter.setPen(pen);
    painter.setBrush(fill);
}

// r is the radius of a circle and half the side of a square, so the shapes share one size. A ring
// gets only its outer disc here; draw_point adds the dot.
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

// The comparisons are strict, so boxes that merely touch do not miss, and a point's box of zero
// size is kept when it lies exactly on the border.
bool box_misses(const ImageBox& box, double x0, double y0, double x1, double y1) {
    return box.x1 < x0 || box.x0 > x1 || box.y1 < y0 || box.y0 > y1;
}

// Equal ids make two records the same location even at different addresses. A record without an id
// matches only itself.
bool same_location(const MapLocation& location, const MapLocation* other) {
    if (!other) return false;
    if (&location == other) return true;
    return location.id && other->id && *location.id == *other->id;
}

}  // namespace

bool MapCanvas::is_selected(const MapLocation& location) const { return same_location(location, selected_); }

bool MapCanvas::is_hovered(const MapLocation& location) const { return same_location(location, hovered_); }

// Writes one flag per location, by index. passes_filter reads the flags unchecked, so they must be
// rebuilt whenever the list or the set of visible types changes. A location shows when either its
// drawn type or its own type is switched on.
void MapCanvas::refresh_type_filter() {
    const MapLocations& list = *locations_;
    type_visible_.assign(list.size(), 0);
    for (std::size_t i = 0; i < list.size(); ++i)
        type_visible_[i] = visible_types_.count(list[i].draw_type()) || visible_types_.count(list[i].type);
}

// Like the type flags, these must match the list in length, so they are sized even without a
// search. A location without an id is never a hit.
void MapCanvas::refresh_search_flags() {
    const MapLocations& list = *locations_;
    search_hit_.assign(list.size(), 0);
    if (search_hits_.empty()) return;
    for (std::size_t i = 0; i < list.size(); ++i)
        search_hit_[i] = list[i].id && search_hits_.count(*list[i].id) ? 1 : 0;
}

// A search hit and the selected location stay visible even when their type is switched off.
bool MapCanvas::passes_filter(std::size_t index) const {
    if (type_visible_[index] || search_hit_[index]) return true;
    return selected_ && is_selected((*locations_)[index]);
}

// Converts an area's outline to widget pixels on first use and keeps it until paint_locations
// resets the cache. A selected or hovered polygon is drawn twice in one paint, for the glow and
// for the area, and is converted once.
const QPolygonF& MapCanvas::widget_polygon(std::size_t index) {
    if (widget_polygon_ready_[index]) return widget_polygons_[index];
    // Marked ready before the early returns, so an outline with too few corners is remembered as
    // empty and not tried again.
    widget_polygon_ready_[index] = 1;
    const std::vector<ImagePoint>& vertices = (*locations_)[index].image.polygon;
    QPolygonF& polygon = widget_polygons_[index];
    if (vertices.size() < 3) return polygon;
    std::vector<ImagePoint> converted;
    converted.reserve(vertices.size());
    bool beyond = false;
    const double x0 = -DRAW_GUARD_PX, y0 = -DRAW_GUARD_PX;
    const double x1 = width() + DRAW_GUARD_PX, y1 = height() + DRAW_GUARD_PX;
    for (const ImagePoint& v : vertices) {
        const QPointF p = transform_.to_widget(v);
        // Only an outline with a corner outside the guard is clipped. On a canvas 800 wide, the
        // guard runs from x = -64 to 864.
        beyond = beyond || p.x() < x0 || p.x() > x1 || p.y() < y0 || p.y() > y1;
        converted.push_back({p.x(), p.y()});
    }
    if (beyond) converted = clip_polygon(converted, x0, y0, x1, y1);
    // Clipping can remove the whole outline; the cached polygon then stays empty and
    // draw_area_geometry draws nothing.
    if (converted.size() < 3) return polygon;
    polygon.reserve(static_cast<qsizetype>(converted.size()));
    for (const ImagePoint& p : converted) polygon << QPointF(p.x, p.y);
    return polygon;
}

// Paints in passes, because the order decides what lies on top: areas first, then points outside
// clusters, then cluster markers. It also refills clusters_ and clustered_ids_, which the hit
// tests read afterwards, so these describe the last paint. The clusters hold pointers into the
// location list and must not outlive it.
void MapCanvas::paint_locations(QPainter& painter, const MapTransform& transform) {
    // Stored first, since the drawing helpers convert through transform_ and not through the
    // argument.
    transform_ = transform;
    const MapLocations& list = *locations_;
    widget_polygons_.assign(list.size(), QPolygonF());
    widget_polygon_ready_.assign(list.size(), 0);
    clusters_.clear();
    clustered_ids_.clear();

    // The culling box is in image pixels, so the margin is divided by the scale: at a scale of 2
    // it covers half as many image pixels and still the same width on screen.
    const double margin = CULL_MARGIN / transform.sx;
    const double cx0 = transform.left - margin;
    const double cy0 = transform.top - margin;
    const double cx1 = transform.left + width() / transform.sx + margin;
    const double cy1 = transform.top + height() / transform.sy + margin;
    const bool search_active = !search_hits_.empty();

    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!passes_filter(i)) continue;
        const MapLocation& location = list[i];
        // A location without a box is not culled here; the later steps test the geometry they need
        // themselves.
        if (location.image.bbox && box_misses(*location.image.bbox, cx0, cy0, cx1, cy1)) continue;
        if (location.is_area()) {
            draw_location(painter, i, search_active);
        } else {
            candidates.push_back(i);
        }
    }

    // These three lists run in parallel. Cluster members are indexes into positions, and
    // clustered_points leads from there back to the index in the location list.
    std::vector<std::size_t> clustered_points;
    std::vector<ImagePoint> positions;
    std::vector<int> priorities;
    for (std::size_t i : candidates) {
        const MapLocation& location = list[i];
        if (!location.image.point) continue;
        // Points are grouped by their distance in widget pixels, so clusters break up as the user
        // zooms in.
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
        // A group of one stays in clusters_ but is no marker: its point is drawn as usual, and
        // both the drawing loop below and hit_test_cluster pass over it.
        if (made.members.size() < 2) continue;
        for (const MapLocation* member : made.members)
            if (member->id) clustered_ids_.insert(*member->id);
    }

    for (std::size_t i : candidates) {
        const MapLocation& location = list[i];
        // The cluster's marker stands for this point, so it gets no marker of its own.
        if (location.id && clustered_ids_.count(*location.id)) continue;
        draw_location(painter, i, search_active);
    }
    for (std::size_t c = 0; c < clusters_.size(); ++c)
        if (clusters_[c].members.size() >= 2) draw_cluster(painter, clusters_[c], hovered_cluster_ == c);
    // The helpers leave their own opacity set, which would otherwise carry over to whatever is
    // painted next.
    painter.setOpacity(1.0);
}

void MapCanvas::draw_location(QPainter& painter, std::size_t index, bool search_active) {
    const MapLocation& location = (*locations_)[index];
    const bool selected = is_selected(location);
    const bool hovered = is_hovered(location);
    const bool teleporter = location.draw_type() == "Teleporter";
    // During a search everything recedes except the hits, the selection, the hovered location and
    // teleporters.
    if (search_active && !search_hit_[index] && !selected && !hovered && !teleporter) {
        painter.setOpacity(0.25);
        painter.setPen(QPen(DIMMED_PEN, 1.5));
        painter.setBrush(DIMMED_FILL);
        if (location.is_area()) {
            draw_area_geometry(painter, index, 0);
        } else if (location.image.point) {
            // A dimmed point is a small plain square whatever its type, so its usual marker shape
            // is not looked up.
            const QPointF p = transform_.to_widget(*location.image.point);
            painter.drawRect(QRectF(p.x() - DIMMED_POINT_HALF, p.y() - DIMMED_POINT_HALF, 2 * DIMMED_POINT_HALF,
                                    2 * DIMMED_POINT_HALF));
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

// Draws the bare shape with the pen and brush the caller has set. extra grows circles and
// rectangles by that many widget pixels for the glow: a radius of 10 image pixels at a scale of 3
// is drawn as 30, and as 34 with an extra of 4. Polygons ignore it, so their glow comes from the
// wide pen alone.
void MapCanvas::draw_area_geometry(QPainter& painter, std::size_t index, double extra) {
    const MapLocation& location = (*locations_)[index];
    const ImageGeometry& g = location.image;
    switch (location.shape) {
        case LocationShape::Circle: {
            if (!g.center) return;
            const double radius = g.radius * transform_.sx;
            // Written as a negation so that a radius that is not a number is turned away along
            // with zero and negative ones.
            if (!(radius > 0)) return;
            painter.drawEllipse(transform_.to_widget(*g.center), radius + extra, radius + extra);
            return;
        }
        case LocationShape::Rectangle: {
            if (!g.rect) return;
            const QPointF a = transform_.to_widget({g.rect->left, g.rect->top});
            const QPointF b = transform_.to_widget({g.rect->left + g.rect->width, g.rect->top + g.rect->height});
            // Normalizing lets a rectangle with a negative width or height be drawn too.
            QRectF shown = QRectF(a, b).normalized();
            if (shown.width() <= 0 || shown.height() <= 0) return;
            shown.adjust(-extra, -extra, extra, extra);
            const QRectF guard(-DRAW_GUARD_PX, -DRAW_GUARD_PX, width() + 2 * DRAW_GUARD_PX,
                               height() + 2 * DRAW_GUARD_PX);
            // At high zoom a rectangle can be far larger than the canvas. Cutting it to the guard
            // keeps the drawn size bounded, with the cut edges out of sight.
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
    // A mob's own colour counts only while the location is drawn as a mob area; otherwise the
    // colour follows the drawn type.
    const bool mob_colored = location.mob && location.mob->color && location.draw_type() == "MobArea";
    const Rgb base = mob_colored ? *location.mob->color : area_color(location.draw_type());
    // Selection wins over hover when both apply. Either one draws the shape twice: a wide,
    // translucent outline as the glow, then the area over it in a lightened colour.
    if (selected) {
        outline_only(painter, SELECTED_FILL, 14, 0.45);
        // For a circle or rectangle the glow reaches 4 + 14 / 2 = 11 pixels beyond the edge, well
        // inside the 64-pixel guard. The hover glow below reaches 4 + 8 / 2 = 8.
        draw_area_geometry(painter, index, 4);
        fill_and_outline(painter, qcolor(lighten(base, 0.5)), 0.85, qcolor(lighten(base, 0.7)), 5);
    } else if (hovered) {
        outline_only(painter, HOVERED_FILL, 8, 0.3);
        draw_area_geometry(painter, index, 4);
        fill_and_outline(painter, qcolor(lighten(base, 0.2)), 0.6, qcolor(lighten(base, 0.4)), 3);
    } else {
        fill_and_outline(painter, qcolor(base), 0.3, qcolor(base), 1);
    }
    draw_area_geometry(painter, index, 0);
}

void MapCanvas::draw_teleporter(QPainter& painter, const MapLocation& location, bool selected, bool hovered) {
    if (!location.image.point) return;
    const QPointF centre = transform_.to_widget(*location.image.point);
    const double radius = selected || hovered ? TELEPORTER_RADIUS_ACTIVE : TELEPORTER_RADIUS;
    QColor fill(0, 255, 255), outline = TELEPORTER_OUTLINE;
    double fill_opacity = 0.85, outline_width = 2;
    // Selection is tested first, so a teleporter both selected and hovered looks selected. Hover
    // keeps the default fill opacity of 0.85.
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
    fill_and_outline(painter, fill, fill_opacity, outline, outline_width);
    painter.drawEllipse(centre, radius, radius);
}

void MapCanvas::draw_point(QPainter& painter, const MapLocation& location, bool selected, bool hovered) {
    if (!location.image.point) return;
    const QPointF centre = transform_.to_widget(*location.image.point);
    const MarkerStyle style = marker_style(location.type);
    const double r = selected || hovered ? MARKER_RADIUS_ACTIVE : MARKER_RADIUS;
    // Locations drawn as teleporters go to draw_teleporter. This covers one whose own type is
    // Teleporter but whose drawn type differs; it keeps the red outline as its mark.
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
    fill_and_outline(painter, fill, fill_opacity, outline, outline_width);
    draw_shape(painter, style.shape, centre.x(), centre.y(), r);
    if (style.shape == MarkerShape::Ring) {
        // The dot scales with the marker but never falls below one pixel: a radius of 10 gives
        // 4.5, and a radius of 2 gives 1 instead of 0.9.
        const double dot = std::max(1.0, 0.45 * r);
        fill_only(painter, fill, 1.0);
        painter.drawEllipse(centre, dot, dot);
    }
}

// Draws a pie with one slice per marker colour, sized by its share of the members, then a dark
// disc that leaves a ring and carries the count. The painter's state is saved around it because
// pen, brush and opacity all change.
void MapCanvas::draw_cluster(QPainter& painter, const MapCluster& cluster, bool hovered) {
    painter.save();
    const double n = static_cast<double>(cluster.members.size());
    std::vector<std::pair<Rgb, int>> slices;
    for (const MapLocation* member : cluster.members) {
        const Rgb color = marker_style(member->type).color;
        // Slices are matched by colour, not type, so types that share a colour share a slice. They
        // keep the order in which their colours first appear among the members.
        auto found = std::find_if(slices.begin(), slices.end(), [&](const auto& s) { return s.first == color; });
        if (found == slices.end()) {
            slices.push_back({color, 1});
        } else {
            ++found->second;
        }
    }
    const double R = CLUSTER_MARKER_RADIUS;
    const QRectF box(cluster.x - R, cluster.y - R, 2 * R, 2 * R);
    painter.setOpacity(hovered ? 1.0 : 0.92);
    painter.setPen(hovered ? QPen(CLUSTER_HOVER_PEN, 2.5) : QPen(Qt::black, 1.5));
    // Qt's angles run counter-clockwise from 3 o'clock in sixteenths of a degree: the first slice
    // starts at 12 o'clock and each follows clockwise.
    double start_deg = 90;
    for (const auto& [color, count] : slices) {
        // With three members of one colour and one of another, the spans are 270 and 90 degrees.
        // The first pie gets start 1440 and span -4320, the second start -2880 and span -1440; the
        // negative span makes them run clockwise.
        const double span = count / n * 360;
        painter.setBrush(qcolor(color));
        painter.drawPie(box, static_cast<int>(std::lround(start_deg * 16)), -static_cast<int>(std::lround(span * 16)));
        // The running angle stays unrounded, so the rounding to sixteenths does not add up over
        // many slices.
        start_deg -= span;
    }
    fill_only(painter, CLUSTER_CENTRE, 1.0);
    painter.drawEllipse(QPointF(cluster.x, cluster.y), 0.55 * R, 0.55 * R);
    painter.restore();
    const CountLabel& label = count_label(cluster.members.size());
    painter.drawImage(QPointF(cluster.x - label.origin.x(), cluster.y - label.origin.y()), label.image);
}

// The count of a cluster in white, bold, 9-point type, drawn once per count: its advance is centred
// on the cluster and its baseline lies half a cap height below the centre. origin is the point of
// the image that goes on the cluster's centre.
const MapCanvas::CountLabel& MapCanvas::count_label(std::size_t count) {
    // Clusters of equal size share one image, which keeps the font it was first drawn with.
    auto found = count_labels_.find(count);
    if (found != count_labels_.end()) return found->second;
    QFont font = this->font();
    font.setPointSize(9);
    font.setBold(true);
    const QFontMetricsF metrics(font);
    const QString text = QString::number(count);
    // Two pixels on each side leave room for smoothed glyph edges.
    const QRectF bounds = metrics.boundingRect(text).adjusted(-2, -2, 2, 2);
    CountLabel label;
    // toSize rounds to the nearest whole number, so the extra pixel prevents a cut: a width of
    // 12.3 rounds to 12 and becomes 13.
    label.image = QImage(bounds.size().toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    label.image.fill(Qt::transparent);
    // The text's baseline point within the image, and the cluster centre relative to it.
    const QPointF baseline(-bounds.left(), -bounds.top());
    {
        // The enclosing block ends this painter before the image is moved into the cache.
        QPainter text_painter(&label.image);
        text_painter.setRenderHint(QPainter::Antialiasing);
        text_painter.setFont(font);
        text_painter.setPen(Qt::white);
        text_painter.drawText(baseline, text);
    }
    label.origin = baseline + QPointF(metrics.horizontalAdvance(text) / 2, -metrics.capHeight() / 2);
    return count_labels_.emplace(count, std::move(label)).first->second;
}

// Tests against the clusters of the last paint, in widget pixels, with the marker's rim included.
// The returned pointer leads into clusters_ and is valid only until the next paint refills it.
const MapCluster* MapCanvas::hit_test_cluster(const QPointF& position) const {
    for (const MapCluster& cluster : clusters_) {
        if (cluster.members.size() < 2) continue;
        if (std::hypot(position.x() - cluster.x, position.y() - cluster.y) <= CLUSTER_MARKER_RADIUS) return &cluster;
    }
    return nullptr;
}

// Returns the visible location under the pointer with the lowest measure, or null. Areas are
// measured by their size on screen and points by their distance less 1000, so a point beats a
// surrounding area and a small area beats the larger one around it. Which points count as
// clustered comes from the last paint.
const MapLocation* MapCanvas::hit_test(const QPointF& position) {
    if (height() <= 0 || width() <= 0) return nullptr;
    // Taken afresh, since the view may have moved since the last paint; this replaces the stored
    // transform as well.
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
                // The corners may come in either order, as a negative width or height swaps them.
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
                // Tests the whole outline and not widget_polygon's clipped one, whose area would
                // shrink with the part beyond the guard and upset the ranking.
                if (!point_in_polygon(wx, wy, converted)) continue;
                measure = polygon_area(converted);
                break;
            }
            case LocationShape::Point: {
                // A clustered point has no marker of its own to hit; hit_test_cluster answers for
                // its cluster.
                if (!g.point || (location.id && clustered_ids_.count(*location.id))) continue;
                const QPointF p = t.to_widget(*g.point);
                const double distance = std::hypot(wx - p.x(), wy - p.y());
                const double buffer = location.type == "Teleporter" ? TELEPORTER_HIT_BUFFER : POINT_HIT_BUFFER;
                if (distance > buffer) continue;
                // A point 3 pixels away measures -997 and one 5 pixels away -995, so the nearer
                // wins, and both come before a circle or rectangle, which measures at least 0.
                measure = distance - 1000;
                break;
            }
        }
        // The strict comparison keeps the earlier location on a tie. A 20 by 20 rectangle inside a
        // 100 by 100 one wins with 400 against 10000, whichever comes first in the list.
        if (measure < best_measure) {
            best_measure = measure;
            best = &location;
        }
    }
    return best;
}

}  // namespace quillane
