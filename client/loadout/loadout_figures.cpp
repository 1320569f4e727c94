/*
 * Pairs the calculator's stats for a loadout record with the weapon enhancer counts those stats
 * rest on. Counts passed in replace the declared ones by being written into a copy of the record,
 * which then takes the same path through the calculator as an unchanged record. WEAPON_ENHANCERS
 * ties array positions to record keys, so counts from another source must follow its order.
 */
#include "loadout/loadout_figures.h"

namespace quillane::loadout {

WeaponEnhancers declared_weapon_enhancers(const LoadoutRecord& record) {
    return LoadoutDraft::from_record(record).weapon.enhancers;
}

LoadoutRecord with_weapon_enhancers(const LoadoutRecord& record, const WeaponEnhancers& counts) {
    // The caller's record stays untouched. A level that is missing or not an object is replaced by
    // an empty one on the way down, because indexing a string or number by key would throw.
    LoadoutRecord copy = record.is_object() ? record : Json::object();
    if (!copy["Gear"].is_object()) copy["Gear"] = Json::object();
    Json& weapon = copy["Gear"]["Weapon"];
    if (!weapon.is_object()) weapon = Json::object();
    Json& enhancers = weapon["Enhancers"];
    if (!enhancers.is_object()) enhancers = Json::object();
    for (std::size_t i = 0; i < counts.size(); ++i) enhancers[std::string(WEAPON_ENHANCERS[i])] = counts[i];
    return copy;
}

std::vector<std::string> enhancer_entries(const WeaponEnhancers& counts) {
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < counts.size(); ++i)
        if (counts[i] > 0) entries.push_back(std::string(WEAPON_ENHANCERS[i]) + ": " + std::to_string(counts[i]));
    return entries;
}

LoadoutFigures evaluate_figures(const LoadoutCalculator& calculator, const LoadoutRecord& record,
                                const EntityCatalog& catalog, const std::optional<WeaponEnhancers>& in_use) {
    LoadoutFigures figures;
    // Both fields take their counts from the same choice, so the enhancers shown match the ones
    // behind the stats.
    figures.enhancers = in_use ? *in_use : declared_weapon_enhancers(record);
    figures.stats = calculator.evaluate(in_use ? with_weapon_enhancers(record, *in_use) : record, catalog);
    return figures;
}

WeaponEnhancers weapon_enhancers_of(const std::vector<int>& counts) {
    WeaponEnhancers enhancers{};
    // A short list leaves the remaining kinds at 0 and surplus entries are dropped; {3, -1}
    // becomes 3, 0 and zeros after that.
    for (std::size_t i = 0; i < enhancers.size() && i < counts.size(); ++i)
        enhancers[i] = counts[i] > 0 ? counts[i] : 0;
    return enhancers;
}

std::vector<int> counts_of(const WeaponEnhancers& enhancers) { return {enhancers.begin(), enhancers.end()}; }

}  // namespace quillane::loadout
