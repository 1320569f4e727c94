/*
 * Keeps three sets of kinds and layer ids in memory and in step with one planet's entry in the
 * shared configuration. restore picks the planet and replaces all three sets; after that, each
 * toggle, tick or bulk choice edits one set and writes the whole entry back through persist.
 * Before the first restore the sets can still be changed, but nothing is written. visible_kinds
 * and layer_active only read the sets.
 */
#include "maps/map_layer_state.h"

#include <vector>

#include "core/config.h"
#include "maps/map_catalogue.h"

namespace quillane {

namespace {

std::set<std::string> default_simple() { return {DEFAULT_SIMPLE_LAYERS.begin(), DEFAULT_SIMPLE_LAYERS.end()}; }

std::set<std::string> all_kinds(MapLayerState::Group g) {
    std::set<std::string> kinds;
    for (const LayerKind& k : g == MapLayerState::Group::Areas ? area_layer_kinds() : other_layer_kinds())
        kinds.emplace(k.kind);
    return kinds;
}

// Areas start with every kind of the catalogue ticked, point kinds with the shorter default list.
std::set<std::string> default_kinds(MapLayerState::Group g) {
    if (g == MapLayerState::Group::Areas) return all_kinds(g);
    return {DEFAULT_OTHER_KINDS.begin(), DEFAULT_OTHER_KINDS.end()};
}

// The stored list under key, or fallback when it is missing, not a list or empty. Entries that are
// not texts are skipped; texts are kept whatever they name.
std::set<std::string> stored_or(const Json& entry, const char* key, std::set<std::string> fallback) {
    const auto found = entry.find(key);
    if (found == entry.end() || !found->is_array()) return fallback;
    std::set<std::string> kinds;
    for (const Json& item : *found)
        if (item.is_string()) kinds.insert(item.get<std::string>());
    // The set is empty for an empty list and also for one without any texts, such as [1, null];
    // both give the fallback.
    return kinds.empty() ? fallback : kinds;
}

Json sorted_list(const std::set<std::string>& kinds) {
    Json list = Json::array();
    for (const std::string& k : kinds) list.push_back(k);  // a std::set iterates in ascending order
    return list;
}

}  // namespace

// The sets hold the defaults from the start, so the queries have an answer before any planet is
// restored.
MapLayerState::MapLayerState(SharedConfig& config)
    : config_(config),
      simple_(default_simple()),
      areas_(default_kinds(Group::Areas)),
      other_(default_kinds(Group::Other)) {}

std::unordered_set<std::string> MapLayerState::visible_kinds() const {
    std::unordered_set<std::string> kinds(areas_.begin(), areas_.end());
    kinds.insert(other_.begin(), other_.end());
    // An id the catalogue does not know adds no kinds here but stays in the set. Checklist layers
    // are passed over because their kinds come from areas_ and other_.
    for (const std::string& id : simple_)
        if (const LayerDef* def = find_layer(id); def && !def->opens_checklist)
            for (std::string_view kind : def->kinds) kinds.emplace(kind);
    return kinds;
}

bool MapLayerState::layer_active(std::string_view layer_id) const {
    if (layer_id == "AR") return !areas_.empty();
    if (layer_id == "OTH") return !other_.empty();
    return simple_.count(std::string(layer_id)) > 0;
}

bool MapLayerState::toggle_simple(std::string_view layer_id) {
    const LayerDef* def = find_layer(layer_id);
    if (!def || def->opens_checklist) return false;
    const std::string id(layer_id);
    // erase returns how many it removed, so 0 means the layer was off and has to be switched on.
    if (!simple_.erase(id)) simple_.insert(id);
    persist();
    return true;
}

bool MapLayerState::set_kind(Group g, const std::string& kind, bool on) {
    std::set<std::string>& kinds = group_set(g);
    // insert and erase themselves report whether the set changed; ticking a kind that is already
    // ticked returns false, yet still saves.
    const bool changed = on ? kinds.insert(kind).second : kinds.erase(kind) > 0;
    persist();
    return changed;
}

bool MapLayerState::select_all(Group g) {
    std::set<std::string> all = all_kinds(g);
    std::set<std::string>& kinds = group_set(g);
    // The comparison has to come before the move, which leaves the contents of all unspecified.
    const bool changed = kinds != all;
    kinds = std::move(all);
    persist();
    return changed;
}

bool MapLayerState::select_none(Group g) {
    std::set<std::string>& kinds = group_set(g);
    const bool changed = !kinds.empty();
    kinds.clear();
    persist();
    return changed;
}

void MapLayerState::restore(std::string_view planet_name) {
    // planet_name_ changes before the sets do. persist stays shut in between, so one planet's
    // kinds cannot be written under another's name.
    suppress_persist_ = true;
    planet_name_ = planet_name.empty() ? std::nullopt : std::optional<std::string>(planet_name);
    // A local value that must outlive entry, which points into it.
    const Json stored = config_.get(&AppConfig::maps_layers_by_planet);
    const Json* entry = nullptr;
    if (planet_name_ && stored.is_object()) {
        const auto found = stored.find(*planet_name_);
        if (found != stored.end() && found->is_object()) entry = &*found;
    }
    if (entry) {
        simple_ = stored_or(*entry, "simple", default_simple());
        areas_ = stored_or(*entry, "areas", default_kinds(Group::Areas));
        other_ = stored_or(*entry, "other", default_kinds(Group::Other));
    } else {
        simple_ = default_simple();
        areas_ = default_kinds(Group::Areas);
        other_ = default_kinds(Group::Other);
    }
    suppress_persist_ = false;
    restored_ = true;
}

void MapLayerState::persist() {
    // Without a planet the choices still work in memory; they are just not stored.
    if (suppress_persist_ || !restored_ || !planet_name_) return;
    config_.update([&](AppConfig& values) {
        Json& stored = values.maps_layers_by_planet;
        // Indexing by planet name needs an object, so a stored value of another type is replaced.
        // Otherwise the entries of the other planets are left as they are.
        if (!stored.is_object()) stored = Json::object();
        stored[*planet_name_] =
            Json{{"simple", sorted_list(simple_)}, {"areas", sorted_list(areas_)}, {"other", sorted_list(other_)}};
    });
}

}  // namespace quillane
