#pragma once
// The game-data lists a loadout is evaluated against, converted once into formula values with an
// index of item names (the first item of a name wins), and the effect caps of the effect list.
// Built once and then only read: any number of evaluations may share one catalogue.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "loadout/value.h"

namespace quillane::loadout {

class EntityCatalog {
public:
    // The list keys the engine reads; other keys are ignored.
    static constexpr std::array<std::string_view, 14> LIST_KEYS = {
        "weapons",    "amplifiers", "scopes_sights", "absorbers",  "implants",      "armors",        "armor_platings",
        "armor_sets", "clothing",   "pets",          "stimulants", "medical_tools", "medical_chips", "effects"};

    EntityCatalog() = default;
    // From an object of list name to list of entity records, as the data API returns them.
    explicit EntityCatalog(const Json& lists);

    // Sets one list; a value that is not a list counts as empty.
    void set_list(std::string_view key, const Json& items);
    void set_list(std::string_view key, Value items);

    // The list under the key, or an empty list.
    Value list(std::string_view key) const;
    // The cap map of the "effects" list, built when that list is set.
    const Value& effect_caps() const { return effect_caps_; }

private:
    std::vector<std::pair<std::string, Value>> lists_;
    Value effect_caps_ = Value::record();
};

}  // namespace quillane::loadout
