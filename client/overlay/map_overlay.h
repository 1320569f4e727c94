#pragma once
// The planet map over the game: compact or expanded, showing one planet (by its slug) and
// optionally one location on it. A mob opened from the map is asked for through open_entity.
// A placeholder for now: it moves to ui/maps/ with its feature, which builds its content.
#include <cstdint>
#include <optional>
#include <string>

#include "overlay/overlay_widget.h"
#include "ui/shell/entity_ref.h"

class QLabel;

namespace quillane {

class DataClient;

class MapOverlay : public OverlayWidget {
    Q_OBJECT

public:
    MapOverlay(SharedConfig& config, const std::string& config_path, DataClient* data_client, OverlayManager* manager);

    // Shows the map of the planet (named as in the game data) at a location.
    void open_at_location(const std::string& planet_name, std::int64_t location_id);
    void navigate_to_planet(const std::string& slug);
    void expand();
    bool expanded() const { return expanded_; }
    const std::string& planet() const { return planet_; }
    std::optional<std::int64_t> location_id() const { return location_id_; }

    // Asks for a mob shown on the map to be opened (open_entity).
    void open_mob(const std::string& mob_name);

signals:
    // Asks the application to open an entity ({"Name": mob name, "Type": "Mob"}).
    void open_entity(const quillane::Json& ref);

private:
    void show_state();

    DataClient* data_client_;
    bool expanded_ = false;
    std::string planet_;
    std::optional<std::int64_t> location_id_;
    QLabel* label_ = nullptr;
};

}  // namespace quillane
