#pragma once
// The planet map widget: a planet's map image with its locations drawn over it, panned by
// dragging, zoomed with the wheel (the point under the pointer stays put) and moved by jumps and
// short animations. It reports the location under the pointer, clicks on a location or on empty
// map, and clicks on a cluster marker. GUI thread only.
//
// Three coordinate systems meet here: game coordinates (the records), image pixels (the map
// image, y downwards; the loaders derive every location's image geometry once per load) and
// widget pixels. At zoom 1 one map tile fills the canvas height; the zoom runs from the whole
// image in view (the larger side fits the canvas height) to MAP_MAX_ZOOM.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QImage>
#include <QMetaType>
#include <QPointF>
#include <QPolygonF>
#include <QWidget>

#include "core/json.h"
#include "maps/map_location.h"

class QLabel;
class QPainter;
class QTimeLine;

namespace quillane {

inline constexpr double MAP_MAX_ZOOM = 5.0;
inline constexpr double MAP_ZOOM_STEP = 1.1;
inline constexpr int MAP_ANIMATION_MS = 300;
// A press that moves farther than this on either axis is a drag, never a click.
inline constexpr int MAP_CLICK_SLOP_PX = 3;
// The smallest map image level kept (its larger side in pixels).
inline constexpr int MAP_MIN_LEVEL_SIDE = 256;

// The view of one paint or hit test: the image point at the canvas's top-left corner and the
// widget pixels per image pixel on each axis.
struct MapTransform {
    double left = 0;
    double top = 0;
    double sx = 1;
    double sy = 1;
    QPointF to_widget(const ImagePoint& p) const { return {(p.x - left) * sx, (p.y - top) * sy}; }
};

// A cluster marker's click: its members in priority order and its centre in canvas pixels.
struct ClusterClick {
    std::vector<const MapLocation*> members;
    int x_widget = 0;
    int y_widget = 0;
};

// Points that crowd together on screen, drawn as one marker (see map_canvas_paint.cpp).
struct MapCluster {
    double x = 0;
    double y = 0;
    std::vector<const MapLocation*> members;
};

class MapCanvas : public QWidget {
    Q_OBJECT

public:
    explicit MapCanvas(QWidget* parent = nullptr);
    ~MapCanvas() override;

    // Shows a planet: its record, its loaded (non-empty) image and its locations, whose image
    // geometry is computed here when the loader has not. The whole planet comes into view with
    // nothing selected, hovered or searched; the visible kinds stay. Location pointers handed out
    // before stay valid while the caller keeps the old list.
    void set_planet(const Json& planet, const QImage& image, std::shared_ptr<MapLocations> locations);
    // The same with the image's smaller levels made beforehand (image_levels, on a loader's
    // worker); without them a level is made when a paint first needs it.
    void set_planet(const Json& planet, const QImage& image, std::shared_ptr<MapLocations> locations,
                    std::vector<QImage> levels);

    // The map image halved again and again, smoothly, while its larger side stays at least
    // MAP_MIN_LEVEL_SIDE: a paint draws the map from the level nearest its scale, which reads a
    // fraction of the pixels and shows no sampling noise when zoomed out. Pure image work, safe
    // on any thread.
    static std::vector<QImage> image_levels(const QImage& image);

    // Selects (or hovers) the first location with that Id; none for null or an unknown Id. Neither
    // moves the view nor emits.
    void set_selected(std::optional<std::int64_t> id);
    void set_hovered(std::optional<std::int64_t> id);
    // The kinds (AreaType or Type) drawn besides the selection and the search hits.
    void set_layers(std::unordered_set<std::string> visible_types);
    // The search hits; empty when no search is active.
    void set_search_results(std::unordered_set<std::int64_t> ids);

    // Jumps to a location, optionally at a zoom (held to the zoom range); nothing for a location
    // without a position.
    void center_on(const MapLocation& location, std::optional<double> zoom = std::nullopt);
    // Animates to a location, zooming in to at least 1 but never out.
    void center_on_smart(const MapLocation& location);
    // Animates to a location at the current zoom.
    void pan_to(const MapLocation& location);

    const MapLocation* find_by_id(std::int64_t id) const;
    const MapLocations& locations() const { return *locations_; }
    std::shared_ptr<MapLocations> shared_locations() const { return locations_; }
    const Json& planet() const { return planet_; }
    bool has_image() const { return !image_.isNull(); }

    const MapLocation* selected() const { return selected_; }
    const MapLocation* hovered() const { return hovered_; }
    const std::unordered_set<std::string>& visible_types() const { return visible_types_; }
    const std::unordered_set<std::int64_t>& search_results() const { return search_hits_; }

    // The view: its centre in image pixels, zoom and limits, the image's scale.
    ImagePoint view_center() const { return center_; }
    double zoom() const { return zoom_; }
    double min_zoom() const { return min_zoom_; }
    const MapScale& scale() const { return scale_; }
    const MapRecord& map() const { return map_; }
    bool animating() const;
    // The transform of the current view; the identity while the canvas has no height.
    MapTransform current_transform() const;
    QPointF image_to_widget(const ImagePoint& p) const { return current_transform().to_widget(p); }
    ImagePoint widget_to_image(const QPointF& p) const;

    // The location and cluster under a canvas position, as the pointer handling finds them.
    const MapLocation* hit_test(const QPointF& position);
    const MapCluster* hit_test_cluster(const QPointF& position) const;
    // The clusters of the last paint.
    const std::vector<MapCluster>& clusters() const { return clusters_; }

    // The child label that names the location under the pointer.
    QLabel* tooltip_label() const { return tooltip_; }

    // How the map reaches the screen. Cached (the default) draws every marker and cluster from an
    // image made once per look and quarter-pixel offset, and paints the map and its locations in
    // bands of rows on threads of Qt's global pool; Direct draws everything through the widget's
    // painter.
    // Both draw the same pixels within antialiasing; Direct is also taken on a scaled screen.
    enum class PaintPath { Cached, Direct };
    void set_paint_path(PaintPath path);
    PaintPath paint_path() const { return paint_path_; }

signals:
    // The pointer moved onto another location, or off every location (null).
    void location_hovered(const quillane::MapLocation* location);
    // A click without drag outside every cluster marker: the location under it, already selected,
    // or null on empty map (the selection cleared).
    void location_clicked(const quillane::MapLocation* location);
    // A click without drag on a marker of two or more points; the selection stays.
    void cluster_clicked(const quillane::ClusterClick& payload);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct ViewState {
        double x = 0;
        double y = 0;
        double zoom = 0;
    };

    double visible_height() const;
    double visible_width() const;
    double held_zoom(double zoom) const;
    void clamp_center();
    void animate_to(const ImagePoint& target, double target_zoom);
    void on_animation_value(double progress);
    void on_animation_finished();
    void begin_drag(const QPoint& position);
    void hover_at(const QPointF& position);
    void show_tooltip(const MapLocation& location, const QPointF& position);
    // The image level to draw at widget pixels per image pixel scale, made when first needed.
    const QImage& level_for(double scale);
    const MapLocation* first_with_id(std::optional<std::int64_t> id) const;

    // Drawing and the location and cluster tests (map_canvas_paint.cpp). paint_map draws the
    // source rectangle of the map image level over the whole canvas, then the locations.
    void paint_map(QPainter& painter, const MapTransform& transform, const QImage& level, const QRectF& source);
    void draw_location(QPainter& painter, std::size_t index, bool search_active);
    void draw_area(QPainter& painter, std::size_t index, bool selected, bool hovered);
    void draw_area_geometry(QPainter& painter, std::size_t index, double extra);
    void draw_teleporter(QPainter& painter, const MapLocation& location, bool selected, bool hovered);
    void draw_point(QPainter& painter, const MapLocation& location, bool selected, bool hovered);
    void draw_cluster(QPainter& painter, const MapCluster& cluster, bool hovered);
    // Draws a marker of that look centred near centre: through draw itself on the Direct path,
    // else from the marker image of that look and offset. reach bounds the drawing around centre.
    // A look is the bytes of what decides the marker's pixels (see MarkerLook).
    template <class Draw>
    void draw_marker(QPainter& painter, const std::string& look, const QPointF& centre, double reach, Draw&& draw);
    struct CountLabel {
        QImage image;
        QPointF origin;
    };
    const CountLabel& count_label(std::size_t count);
    const QPolygonF& widget_polygon(std::size_t index);
    // Whether the record passes the filter: the selection, a search hit, or a visible kind.
    bool passes_filter(std::size_t index) const;
    bool is_selected(const MapLocation& location) const;
    bool is_hovered(const MapLocation& location) const;
    void refresh_type_filter();
    void refresh_search_flags();

    Json planet_;
    QImage image_;
    // image_ halved once, twice, ...; made by the loader, or here by level_for as paints need them.
    std::vector<QImage> levels_;
    std::shared_ptr<MapLocations> locations_;
    MapRecord map_;
    MapScale scale_;

    ImagePoint center_;
    double zoom_ = 0.1;
    double min_zoom_ = 0.1;

    bool dragging_ = false;
    bool moved_ = false;
    QPoint press_position_;
    ImagePoint press_center_;

    const MapLocation* hovered_ = nullptr;
    const MapLocation* selected_ = nullptr;
    std::unordered_set<std::string> visible_types_{"Teleporter", "LandArea"};
    std::unordered_set<std::int64_t> search_hits_;

    QTimeLine* animation_ = nullptr;
    ViewState animation_start_;
    ViewState animation_end_;

    // Per location, in list order: whether its kind is a visible type, whether it is a search hit.
    std::vector<char> type_visible_;
    std::vector<char> search_hit_;

    // The view of the last paint or hit test, and the polygons of the last paint in canvas pixels
    // (clipped to a little beyond the canvas), converted once for glow, fill and outline.
    MapTransform transform_;
    std::vector<QPolygonF> widget_polygons_;
    std::vector<char> widget_polygon_ready_;

    std::vector<MapCluster> clusters_;
    std::unordered_set<std::int64_t> clustered_ids_;
    std::optional<std::size_t> hovered_cluster_;

    std::unordered_map<std::size_t, CountLabel> count_labels_;

    PaintPath paint_path_ = PaintPath::Cached;
    // The marker images by look and offset (dropped whole, between paints, once they grow past a
    // bound), and the key of the one being looked up.
    struct MarkerImage {
        QImage image;
        std::vector<std::pair<int, int>> spans;  // each row's first drawn pixel and the one past its last
    };
    std::unordered_map<std::string, MarkerImage> marker_images_;
    std::string marker_key_;
    struct MarkerDraw {
        const MarkerImage* image;  // in marker_images_, which keeps its nodes through a paint
        QPoint at;
    };
    // The Cached path's markers of this paint in drawing order, and the layers its bands of rows
    // are painted into; painting_direct_ is this paint's path.
    std::vector<MarkerDraw> marker_draws_;
    bool painting_direct_ = true;
    std::vector<QImage> layers_;

    QLabel* tooltip_ = nullptr;
};

}  // namespace quillane

Q_DECLARE_METATYPE(const quillane::MapLocation*)
Q_DECLARE_METATYPE(quillane::ClusterClick)
