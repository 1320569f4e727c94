/*
 * Keeps the planet and location the overlay is on and shows the planet in one label. Changes to
 * them end in show_state, which writes the label afresh from the stored fields.
 */
#include "overlay/map_overlay.h"

#include <QLabel>
#include <QVBoxLayout>

#include "maps/planet_map.h"

namespace quillane {

MapOverlay::MapOverlay(SharedConfig& config, const std::string&, DataClient* data_client, OverlayManager* manager)
    : OverlayWidget(config, "map_overlay_position", manager), data_client_(data_client) {
    auto* layout = new QVBoxLayout(container());
    label_ = new QLabel(container());
    label_->setStyleSheet("color: white;");
    layout->addWidget(label_);
    show_state();
}

void MapOverlay::open_at_location(const std::string& planet_name, std::int64_t location_id) {
    expand();
    planet_ = planet_slug(planet_name);
    location_id_ = location_id;
    show_state();
}

void MapOverlay::navigate_to_planet(const std::string& slug) {
    planet_ = slug;
    // The stored location belongs to the planet shown before, so it must not outlive the change.
    location_id_.reset();
    show_state();
}

void MapOverlay::expand() {
    expanded_ = true;
    show_state();
}

void MapOverlay::open_mob(const std::string& mob_name) { emit open_entity(Json{{"Name", mob_name}, {"Type", "Mob"}}); }

// An empty planet_, as at the start, gives the plain title.
void MapOverlay::show_state() {
    label_->setText(planet_.empty() ? QString("Map") : QString("Map: ") + QString::fromStdString(planet_));
}

}  // namespace quillane
