#include <QPainter>

#include "ui/widgets/map_canvas.h"

namespace quillane {

// Locations are drawn, clustered and hit-tested once their markers exist; until then the canvas
// shows the image alone and finds nothing under the pointer.
void MapCanvas::paint_locations(QPainter&, const MapTransform&) {
    clusters_.clear();
    clustered_ids_.clear();
}

const MapLocation* MapCanvas::hit_test(const QPointF&) { return nullptr; }

const MapCluster* MapCanvas::hit_test_cluster(const QPointF&) const { return nullptr; }

}  // namespace quillane
