#pragma once
// The planet map over the game: compact or expanded, showing one planet (by its slug) and
// optionally one location on it. A mob opened from the map goes to the open-entity callback.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "overlay/entity_ref.h"
#include "overlay/overlay_widget.h"

class QLabel;

namespace quillane {

class DataClient;

class MapOverlay : public OverlayWidget {
    Q_OBJECT

  public:
    // Opens an entity ({"Name": mob name, "Type": "Mob"}); filled by the start-up.
    static inline std::function<void(const EntityRef&)> open_entity_callback;

    MapOverlay(SharedConfig& config, const std::string& config_path, DataClient* data_client, OverlayManager* manager);

    // Shows the map of the planet (named as in the game data) at a location.
    void open_at_location(const std::string& planet_name, std::int64_t location_id);
    void navigate_to_planet(const std::string& slug);
    void expand();
    bool expanded() const { return expanded_; }
    const std::string& planet() const { return planet_; }
    std::optional<std::int64_t> location_id() const { return location_id_; }

    // Opens a mob shown on the map through the open-entity callback.
    void open_mob(const std::string& mob_name);

  private:
    void show_state();

    DataClient* data_client_;
    bool expanded_ = false;
    std::string planet_;
    std::optional<std::int64_t> location_id_;
    QLabel* label_ = nullptr;
};

// The planet's slug: the name's ASCII letters and digits, in lower case.
std::string planet_slug(const std::string& name);

}  // namespace quillane
