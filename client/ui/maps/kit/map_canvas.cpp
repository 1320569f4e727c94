/*
 * Holds the canvas's view, a centre in image pixels plus a zoom, and turns wheel, mouse and
 * timeline events into changes of it. Each view change ends in update(), and paintEvent then
 * builds a transform and picks an image level to draw from. Pointer handling runs the other way: a
 * position is tested against the clusters left by the last paint, then against the locations, and
 * the result updates hover or selection and is emitted. Hovered and selected locations are plain
 * pointers into the shared location list, so set_planet clears them when it swaps the list.
 */
#include "ui/maps/kit/map_canvas.h"

#include <algorithm>
#include <cmath>

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimeLine>
#include <QWheelEvent>

#include "gui_base/theme.h"

namespace quillane {

namespace {

// 60 updates a second.
constexpr int ANIMATION_INTERVAL_MS = 1000 / 60;

// Gives "Name  (Kind)" when both are known, otherwise whichever one is not empty.
QString tooltip_text(const MapLocation& location) {
    const std::string& name = location.display_name();
    const std::string& kind = location.draw_type();
    if (!name.empty() && !kind.empty()) return QString::fromStdString(name + "  (" + kind + ")");
    return QString::fromStdString(name.empty() ? kind : name);
}

// Hover follows locations by Id; a location without one counts as none.
bool ids_differ(const MapLocation* a, const MapLocation* b) {
    const bool a_has = a && a->id;
    const bool b_has = b && b->id;
    if (a_has != b_has) return true;
    // Both sides agree on having an Id here, so a_has alone guards both dereferences; two without
    // an Id count as the same.
    return a_has && *a->id != *b->id;
}

}  // namespace

MapCanvas::MapCanvas(QWidget* parent) : QWidget(parent), locations_(std::make_shared<MapLocations>()) {
    // Without tracking, Qt sends move events only while a button is held, and hovering would never
    // be noticed.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer erases the background before a paint, so paintEvent has to cover the canvas
    // itself, even with no planet to show.
    setAttribute(Qt::WA_OpaquePaintEvent);

    animation_ = new QTimeLine(MAP_ANIMATION_MS, this);
    animation_->setUpdateInterval(ANIMATION_INTERVAL_MS);
    connect(animation_, &QTimeLine::valueChanged, this, &MapCanvas::on_animation_value);
    connect(animation_, &QTimeLine::finished, this, &MapCanvas::on_animation_finished);

    tooltip_ = new QLabel(this);
    // Names are data: plain text keeps any markup characters in them from being interpreted.
    tooltip_->setTextFormat(Qt::PlainText);
    // The label floats above the canvas; letting mouse events through keeps it from taking the
    // pointer away from the map beneath.
    tooltip_->setAttribute(Qt::WA_TransparentForMouseEvents);
    tooltip_->setStyleSheet(QString("QLabel { background: rgba(0, 0, 0, 217); color: %1; font-size: 11px;"
                                    " padding: 4px 8px; border: 1px solid %2; border-radius: 4px; }")
                                .arg(theme::TEXT, theme::BORDER));
    tooltip_->hide();
}

MapCanvas::~MapCanvas() = default;

void MapCanvas::set_planet(const Json& planet, const QImage& image, std::shared_ptr<MapLocations> locations) {
    set_planet(planet, image, std::move(locations), {});
}

void MapCanvas::set_planet(const Json& planet, const QImage& image, std::shared_ptr<MapLocations> locations,
                           std::vector<QImage> levels) {
    planet_ = planet;
    image_ = image;
    levels_ = std::move(levels);
    // A null list becomes an empty one, so the rest of the class can dereference locations_
    // unchecked. This may release the last reference to the old list, which is why the pointers
    // into it are dropped next.
    locations_ = locations ? std::move(locations) : std::make_shared<MapLocations>();
    hovered_ = nullptr;
    selected_ = nullptr;
    search_hits_.clear();
    clusters_.clear();
    clustered_ids_.clear();
    hovered_cluster_.reset();
    tooltip_->hide();  // it named a location of the planet before

    // Both flag lists are indexed by position in the location list, so they must be rebuilt for
    // the new list before anything filters by them.
    refresh_type_filter();
    refresh_search_flags();
    map_ = map_record(planet_);
    scale_ = map_scale(image_.width(), map_);
    // The first location stands for the whole list, which is expected to be computed entirely or
    // not at all. The computation needs map_ and scale_, set just above.
    if (!locations_->empty() && !locations_->front().image.computed)
        precompute_image_coords(*locations_, map_, scale_.ratio, scale_.tile_game);

    center_ = {image_.width() / 2.0, image_.height() / 2.0};
    const int larger_side = std::max(image_.width(), image_.height());
    // At this zoom visible_height() equals the larger side. With 256-pixel tiles and a 2048 × 1024
    // image it is 0.125, and 256 / 0.125 = 2048 image pixels fit the canvas height.
    min_zoom_ = larger_side > 0 ? scale_.tile_px / larger_side : 0.1;
    zoom_ = min_zoom_;
    update();
}

const MapLocation* MapCanvas::first_with_id(std::optional<std::int64_t> id) const {
    if (!id) return nullptr;
    return find_by_id(*id);
}

// Scans in list order, so the first of several equal Ids wins; a location without an Id never
// matches.
const MapLocation* MapCanvas::find_by_id(std::int64_t id) const {
    for (const MapLocation& location : *locations_)
        if (location.id == id) return &location;
    return nullptr;
}

void MapCanvas::set_selected(std::optional<std::int64_t> id) {
    selected_ = first_with_id(id);
    update();
}

void MapCanvas::set_hovered(std::optional<std::int64_t> id) {
    hovered_ = first_with_id(id);
    update();
}

void MapCanvas::set_layers(std::unordered_set<std::string> visible_types) {
    visible_types_ = std::move(visible_types);
    refresh_type_filter();
    update();
}

void MapCanvas::set_search_results(std::unordered_set<std::int64_t> ids) {
    search_hits_ = std::move(ids);
    refresh_search_flags();
    update();
}

// The image pixels that the canvas height spans: with 256-pixel tiles, 256 at zoom 1 and 128 at
// zoom 2.
double MapCanvas::visible_height() const { return scale_.tile_px / zoom_; }

double MapCanvas::visible_width() const { return height() > 0 ? visible_height() * width() / height() : 0; }

// The lower limit is applied last and so wins should min_zoom_ exceed MAP_MAX_ZOOM, a case in
// which std::clamp would be undefined.
double MapCanvas::held_zoom(double zoom) const { return std::max(min_zoom_, std::min(zoom, MAP_MAX_ZOOM)); }

// The width follows the canvas's aspect ratio, so both scales come out equal. An 800 × 400 canvas
// at zoom 1 with 256-pixel tiles, centred on (1000, 500), shows 512 × 256 image pixels from (744,
// 372) at scale 1.5625.
MapTransform MapCanvas::current_transform() const {
    if (height() <= 0 || width() <= 0) return {};
    const double vis_h = visible_height();
    const double vis_w = visible_width();
    return {center_.x - vis_w / 2, center_.y - vis_h / 2, width() / vis_w, height() / vis_h};
}

ImagePoint MapCanvas::widget_to_image(const QPointF& p) const {
    if (height() <= 0 || width() <= 0) return {};
    const MapTransform t = current_transform();
    return {t.left + p.x() / t.sx, t.top + p.y() / t.sy};
}

// Holds only the centre on the image, not the view's edges, so space beyond the map can still
// show.
void MapCanvas::clamp_center() {
    center_.x = std::clamp(center_.x, 0.0, static_cast<double>(std::max(image_.width(), 0)));
    center_.y = std::clamp(center_.y, 0.0, static_cast<double>(std::max(image_.height(), 0)));
}

void MapCanvas::center_on(const MapLocation& location, std::optional<double> zoom) {
    const auto position = location_position(location.record, map_, scale_.ratio, scale_.tile_game);
    if (!position) return;
    center_ = *position;
    if (zoom) zoom_ = held_zoom(*zoom);
    clamp_center();
    update();
}

void MapCanvas::center_on_smart(const MapLocation& location) {
    const auto position = location_position(location.record, map_, scale_.ratio, scale_.tile_game);
    // From zoom 0.3 this goes to 1; from 2.5 it stays at 2.5.
    if (position) animate_to(*position, std::max(zoom_, 1.0));
}

void MapCanvas::pan_to(const MapLocation& location) {
    const auto position = location_position(location.record, map_, scale_.ratio, scale_.tile_game);
    if (position) animate_to(*position, zoom_);
}

bool MapCanvas::animating() const { return animation_->state() == QTimeLine::Running; }

void MapCanvas::animate_to(const ImagePoint& target, double target_zoom) {
    // A new request replaces a running one from wherever it left the view; the old end step
    // does not run (stop() does not finish a timeline).
    animation_->stop();
    animation_start_ = {center_.x, center_.y, zoom_};
    animation_end_ = {target.x, target.y, target_zoom};
    animation_->setCurrentTime(0);
    animation_->start();
}

void MapCanvas::on_animation_value(double progress) {
    // Rewinding the stopped timeline in animate_to can emit a value too; acting on it would move
    // the view before the animation starts.
    if (!animating()) return;
    // A quadratic ease-out on top of the timeline's own curve: 0.5 becomes 0.75, while 0 and 1
    // stay put.
    const double t = progress * (2 - progress);
    center_.x = animation_start_.x + (animation_end_.x - animation_start_.x) * t;
    center_.y = animation_start_.y + (animation_end_.y - animation_start_.y) * t;
    zoom_ = animation_start_.zoom + (animation_end_.zoom - animation_start_.zoom) * t;
    clamp_center();
    update();
}

// Sets the exact target, so the resting view does not depend on which step the timeline delivered
// last.
void MapCanvas::on_animation_finished() {
    center_ = {animation_end_.x, animation_end_.y};
    zoom_ = animation_end_.zoom;
    clamp_center();
    update();
}

namespace {

// A side never drops below one pixel: 600 × 1 becomes 300 × 1, not an empty image.
QImage halved(const QImage& image) {
    return image.scaled(std::max(1, image.width() / 2), std::max(1, image.height() / 2), Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}

// Tests the size the halved image would have: a larger side of 512 gives 256 and passes, 511 gives
// 255 and does not.
bool worth_halving(const QImage& image) {
    return !image.isNull() && std::max(image.width(), image.height()) / 2 >= MAP_MIN_LEVEL_SIDE;
}

}  // namespace

// Each level is made from the one before, and the original is not in the list: 2048 × 1024 yields
// larger sides of 1024, 512 and 256. The pointer to the last level is renewed on every append, so
// the vector may reallocate.
std::vector<QImage> MapCanvas::image_levels(const QImage& image) {
    std::vector<QImage> levels;
    const QImage* last = &image;
    while (worth_halving(*last)) last = &levels.emplace_back(halved(*last));
    return levels;
}

const QImage& MapCanvas::level_for(double scale) {
    // The level whose pixels come nearest to canvas pixels: level k holds 2^-k of the image's
    // pixels on each axis, so it is drawn at scale × 2^k.
    if (!(scale > 0) || scale >= 0.75) return image_;
    // Scale 0.3 gives log2(3.33) ≈ 1.74, so level 2, drawn at 1.2.
    const int wanted = static_cast<int>(std::lround(std::log2(1 / scale)));
    while (static_cast<int>(levels_.size()) < wanted) {
        const QImage& last = levels_.empty() ? image_ : levels_.back();
        if (!worth_halving(last)) break;
        levels_.push_back(halved(last));
    }
    // When the image was too small for the wanted level, the smallest one available is used.
    const int k = std::min(wanted, static_cast<int>(levels_.size()));
    return k == 0 ? image_ : levels_[static_cast<std::size_t>(k - 1)];
}

void MapCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (image_.isNull() || planet_.is_null() || height() <= 0 || width() <= 0) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const MapTransform transform = current_transform();
    const QImage& level = level_for(transform.sx);
    // Measured from the real sizes, because halving rounds odd sides down: 1001 pixels become 500,
    // a factor of 0.4995 rather than 0.5.
    const double fx = static_cast<double>(level.width()) / image_.width();
    const double fy = static_cast<double>(level.height()) / image_.height();
    const QRectF source(transform.left * fx, transform.top * fy, width() / transform.sx * fx,
                        height() / transform.sy * fy);
    paint_map(painter, transform, level, source);
}

void MapCanvas::wheelEvent(QWheelEvent* event) {
    event->accept();
    if (image_.isNull()) return;
    const int delta = event->angleDelta().y();
    // A purely horizontal scroll has a zero y delta and would otherwise fall into the zoom-out
    // case below.
    if (delta == 0 || height() <= 0) return;
    const QPointF pointer = event->position();
    const ImagePoint before = widget_to_image(pointer);
    zoom_ = delta > 0 ? std::min(zoom_ * MAP_ZOOM_STEP, MAP_MAX_ZOOM) : std::max(zoom_ / MAP_ZOOM_STEP, min_zoom_);
    const ImagePoint after = widget_to_image(pointer);
    // Shifts the centre by how far the image slid under the pointer: if x 600 lay there before and
    // 590 does now, the centre moves by +10. Clamping afterwards can break this near the map's
    // edge.
    center_.x += before.x - after.x;
    center_.y += before.y - after.y;
    clamp_center();
    update();
}

void MapCanvas::begin_drag(const QPoint& position) {
    dragging_ = true;
    moved_ = false;
    press_position_ = position;
    // Moves are measured from this saved centre, not from the previous move, so rounding never
    // accumulates over a long drag.
    press_center_ = center_;
    setCursor(Qt::ClosedHandCursor);
}

void MapCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    begin_drag(event->position().toPoint());
}

void MapCanvas::mouseMoveEvent(QMouseEvent* event) {
    const QPointF position = event->position();
    if (!dragging_) {
        hover_at(position);
        return;
    }
    const QPoint delta = position.toPoint() - press_position_;
    // Once set, this stays set until the next press, so a drag that returns to its start is still
    // no click. An offset of 3 pixels still counts as a click, 4 does not.
    if (std::abs(delta.x()) > MAP_CLICK_SLOP_PX || std::abs(delta.y()) > MAP_CLICK_SLOP_PX) moved_ = true;
    if (height() <= 0 || width() <= 0) return;
    // The centre moves against the pointer, so the map follows it: 10 pixels right at half an
    // image pixel each moves the centre by -5.
    center_.x = press_center_.x - delta.x() * visible_width() / width();
    center_.y = press_center_.y - delta.y() * visible_height() / height();
    clamp_center();
    update();
}

// The pointer left the canvas, for the page's floating panels or another window: what it pointed at
// is no longer pointed at, and its name is not left standing over the map.
void MapCanvas::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (dragging_) return;
    tooltip_->hide();
    if (hovered_cluster_) {
        hovered_cluster_.reset();
        update();
    }
    if (hovered_) {
        hovered_ = nullptr;
        emit location_hovered(nullptr);
        update();
    }
}

// Clusters are tested first because their markers lie on top; over one, no location is hovered and
// the tooltip is hidden.
void MapCanvas::hover_at(const QPointF& position) {
    const MapCluster* cluster = hit_test_cluster(position);
    std::optional<std::size_t> cluster_index;
    // Kept as an index because each paint rebuilds clusters_, which would leave a stored pointer
    // dangling.
    if (cluster) cluster_index = static_cast<std::size_t>(cluster - clusters_.data());
    if (cluster_index != hovered_cluster_) {
        hovered_cluster_ = cluster_index;
        update();
    }
    if (cluster) {
        if (hovered_) {
            hovered_ = nullptr;
            emit location_hovered(nullptr);
            update();
        }
        setCursor(Qt::PointingHandCursor);
        tooltip_->hide();
        return;
    }
    const MapLocation* hit = hit_test(position);
    if (ids_differ(hit, hovered_)) {
        hovered_ = hit;
        emit location_hovered(hit);
        update();
    }
    if (hit) {
        setCursor(Qt::PointingHandCursor);
        show_tooltip(*hit, position);
    } else {
        setCursor(Qt::ArrowCursor);
        tooltip_->hide();
    }
}

void MapCanvas::show_tooltip(const MapLocation& location, const QPointF& position) {
    tooltip_->setText(tooltip_text(location));
    // The size must fit the new text before the placement below measures it.
    tooltip_->adjustSize();
    const int px = static_cast<int>(position.x());
    const int py = static_cast<int>(position.y());
    int x = px + 16;
    int y = py - tooltip_->height() - 8;
    if (x + tooltip_->width() > width()) x = px - tooltip_->width() - 8;
    // Too close to the top, the label goes below the pointer: at y 20 a 24-pixel label would start
    // at -12, so it starts at 40.
    if (y < 0) y = py + 20;
    tooltip_->move(x, y);
    tooltip_->show();
    tooltip_->raise();
}

void MapCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_) return;
    dragging_ = false;
    setCursor(Qt::ArrowCursor);
    if (moved_) return;
    const QPointF position = event->position();
    if (const MapCluster* cluster = hit_test_cluster(position)) {
        // The members are copied into the payload, so it does not depend on clusters_, which the
        // next paint clears.
        ClusterClick click{cluster->members, static_cast<int>(cluster->x), static_cast<int>(cluster->y)};
        emit cluster_clicked(click);
        return;
    }
    // Set before the signal, so a handler that asks for selected() already sees the new choice, or
    // null on empty map.
    selected_ = hit_test(position);
    emit location_clicked(selected_);
    update();
}

// Qt sends this in place of the second press, so the drag has to begin here too; otherwise the
// following release would be ignored. Any button resets the view, but only the left one begins a
// drag.
void MapCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!image_.isNull()) {
        center_ = {image_.width() / 2.0, image_.height() / 2.0};
        zoom_ = min_zoom_;
        update();
    }
    // The release that follows counts as a click, hit-tested in the view just reset.
    if (event->button() == Qt::LeftButton) begin_drag(event->position().toPoint());
}

}  // namespace quillane
