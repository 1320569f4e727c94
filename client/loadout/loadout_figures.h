#pragma once
// The figures of a loadout as worn: cost per shot, damage per PEC and the weapon's enhancers in
// use. One evaluation gives them to every reader (the Loadout Manager, the hunt and its dashboard),
// so all of them show the same numbers. The enhancers in use are the loadout's own until a hunt
// reports fewer (a broken enhancer empties its slot).
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/event.h"
#include "core/json.h"
#include "core/json_field.h"
#include "loadout/loadout_calculator.h"
#include "loadout/loadout_draft.h"
#include "loadout/loadout_stats.h"

namespace quillane::loadout {

// The weapon's enhancer counts in WEAPON_ENHANCERS order.
using WeaponEnhancers = std::array<int, WEAPON_ENHANCERS.size()>;

// The counts the record declares (a missing or wrong value counts none).
WeaponEnhancers declared_weapon_enhancers(const LoadoutRecord& record);

// The record with its weapon's enhancers set to counts; every other value stays.
LoadoutRecord with_weapon_enhancers(const LoadoutRecord& record, const WeaponEnhancers& counts);

// "Damage: 3" for each kind in use, in WEAPON_ENHANCERS order.
std::vector<std::string> enhancer_entries(const WeaponEnhancers& counts);

struct LoadoutFigures {
    LoadoutStats stats;
    WeaponEnhancers enhancers{};  // in use

    double cost_per_shot_pec() const { return stats.cost; }
    double cost_per_shot_ped() const { return stats.cost / 100.0; }
    // Effective damage per PEC, as the Loadout Manager's DPP.
    double dpp() const { return stats.dpp; }
};

// Evaluates the record with in_use as its weapon's enhancers (the declared ones without).
LoadoutFigures evaluate_figures(const LoadoutCalculator& calculator, const LoadoutRecord& record,
                                const EntityCatalog& catalog, const std::optional<WeaponEnhancers>& in_use = {});

// The loadout made active in the Loadout Manager, with its figures when they were evaluated (with
// the enhancers in use).
struct ActiveLoadoutEvent {
    Json loadout = Json::object();
    std::optional<std::string> weapon_name;
    std::optional<LoadoutStats> stats;
};
QUILLANE_JSON_FIELDS(ActiveLoadoutEvent, loadout, weapon_name, stats)

inline constexpr Event<ActiveLoadoutEvent> EVENT_ACTIVE_LOADOUT_CHANGED{"active_loadout_changed"};

// A hunt's weapon enhancers in use for the loadout it hunts with (id as the record's, or "").
struct EnhancersInUseEvent {
    std::string loadout_id;
    std::vector<int> weapon;  // WEAPON_ENHANCERS order
};
QUILLANE_JSON_FIELDS(EnhancersInUseEvent, loadout_id, weapon)

inline constexpr Event<EnhancersInUseEvent> EVENT_ENHANCERS_IN_USE{"enhancers_in_use"};

WeaponEnhancers weapon_enhancers_of(const std::vector<int>& counts);
std::vector<int> counts_of(const WeaponEnhancers& enhancers);

}  // namespace quillane::loadout
