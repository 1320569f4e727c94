/*
 * Stores game-data lists by key as indexed formula values: the constructor picks the known keys,
 * the JSON overload of set_list converts, and the Value overload indexes and stores.
 */
#include "loadout/entity_catalog.h"

#include <algorithm>

#include "loadout/generated/loadout_effects.h"

namespace quillane::loadout {

EntityCatalog::EntityCatalog(const Json& lists) {
    if (!lists.is_object()) return;
    for (auto key : LIST_KEYS)
        if (auto it = lists.find(std::string(key)); it != lists.end()) set_list(key, *it);
}

void EntityCatalog::set_list(std::string_view key, const Json& items) { set_list(key, Value::from_json(items)); }

void EntityCatalog::set_list(std::string_view key, Value items) {
    if (!items.is_list()) items = Value::list();
    // Indexed once here, so every evaluation finds its gear without scanning the lists.
    items.build_name_index();
    // Must run before items is moved into lists_ below. An empty effects list resets the caps to
    // an empty record, so those of an earlier list do not linger.
    if (key == "effects") {
        effect_caps_ = items.size() == 0 ? Value::record() : loadout_effects::buildEffectCaps(items);
    }
    // Setting a key again replaces its list, so each key appears once in lists_.
    auto it = std::find_if(lists_.begin(), lists_.end(), [&](const auto& entry) { return entry.first == key; });
    if (it != lists_.end()) it->second = std::move(items);
    else lists_.emplace_back(std::string(key), std::move(items));
}

Value EntityCatalog::list(std::string_view key) const {
    for (const auto& [name, items] : lists_)
        if (name == key) return items;
    return Value::list();
}

}  // namespace quillane::loadout
