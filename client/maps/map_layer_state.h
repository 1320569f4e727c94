#pragma once
// The maps page's layer choice, remembered per planet in the configuration (maps_layers_by_planet:
// planet name → {"simple", "areas", "other"}, each a sorted list). Three sets: the simple layers
// that are on (TP, MA), the area kinds and the point kinds that are ticked. Each planet's data
// restores its own entry, or the defaults where it has none, so a planet never inherits another's
// narrowed view. Nothing is saved while a planet is being restored, before the first restore or
// without a planet; kinds the catalogue does not know are kept as they were stored. GUI thread
// only (the configuration record itself is shared and locked).
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

namespace quillane {

class SharedConfig;

class MapLayerState {
public:
    enum class Group { Areas, Other };

    explicit MapLayerState(SharedConfig& config);

    const std::set<std::string>& simple() const { return simple_; }
    const std::set<std::string>& areas() const { return areas_; }
    const std::set<std::string>& other() const { return other_; }
    const std::set<std::string>& group(Group g) const { return g == Group::Areas ? areas_ : other_; }
    const std::optional<std::string>& planet_name() const { return planet_name_; }
    bool restored() const { return restored_; }

    // The kinds the canvas draws: the kinds of every simple layer that is on, and the ticked area
    // and point kinds.
    std::unordered_set<std::string> visible_kinds() const;
    // Whether a main layer's button shows as on: TP and MA when on, AR and OTH while any kind of
    // their group is ticked.
    bool layer_active(std::string_view layer_id) const;

    // Each change below saves the current planet's entry (where saving is allowed) and returns
    // whether the sets changed. A layer id that is no simple layer (AR, OTH, unknown) changes
    // nothing.
    bool toggle_simple(std::string_view layer_id);
    bool set_kind(Group g, const std::string& kind, bool on);
    bool select_all(Group g);
    bool select_none(Group g);

    // Restores the stored entry of that planet, or the defaults for each missing or empty list
    // (all three for a missing entry or one that is not a map). An empty name leaves no planet.
    void restore(std::string_view planet_name);

private:
    void persist();
    std::set<std::string>& group_set(Group g) { return g == Group::Areas ? areas_ : other_; }

    SharedConfig& config_;
    std::set<std::string> simple_;
    std::set<std::string> areas_;
    std::set<std::string> other_;
    std::optional<std::string> planet_name_;
    bool restored_ = false;
    bool suppress_persist_ = false;
};

}  // namespace quillane
