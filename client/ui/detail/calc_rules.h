#pragma once
// The weapon calculator's rules: which amplifiers fit a weapon and which overcap it, which
// clothing is a ring or has effects, the pet-effect choices, the loadout the form's picks make,
// and the lists the calculator evaluates against. Plain functions over entity records.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/data_client.h"
#include "core/json.h"
#include "loadout/entity_catalog.h"
#include "loadout/loadout_record.h"

namespace quillane::card {

inline constexpr int SKILL_LEVEL = 200;
inline constexpr int AMP_OVERCAP_TOLERANCE = 10;  // percent above the cap still listed
inline constexpr const char* OVERCAP_COLOR = "#fbbf24";

// The display name of a record: DisplayName, else Name, else "".
std::string item_name(const Json& record);

// The sum of the nine damage types of Properties.Damage; 0 without damage data.
double item_total_damage(const Json& record);
// Twice the amplifier's damage above the weapon's, both above 0.
bool is_overcapped(const Json& amplifier, const Json& weapon);
// The amplifiers (list order kept) whose type fits the weapon's class and type; with the
// overcap filter, those whose doubled damage exceeds 110 % of the weapon's are dropped.
Json filter_amplifiers(const Json& amplifiers, const Json& weapon, bool filter_overcap = true);
Json filter_matrices(const Json& amplifiers);
bool has_effects(const Json& record);
bool is_ring(const Json& record);

// One entry of the pet-effect drop-down: its label and its evaluator key ("Name::strength").
struct PetEffectChoice {
    std::string label;
    std::string key;
};
std::vector<PetEffectChoice> pet_effect_choices(const Json& pet);

// The form's picks, by display name ("" for none).
struct CalcPicks {
    std::string amplifier, scope, sight, absorber, matrix, implant;
    int damage_enhancers = 0;
    std::string armor_set;
    std::string left_ring, right_ring;
    std::vector<std::string> clothing;  // slot picks in row order
    std::string pet, pet_effect_key;
    std::vector<std::string> consumables;
    double bonus_damage = 0, bonus_crit_chance = 0, bonus_crit_damage = 0, bonus_reload = 0;
};
// The loadout of the weapon (named as the reference names it) with those picks and every skill at
// SKILL_LEVEL; clothing slots are looked up in the full clothing list.
loadout::LoadoutRecord build_calc_loadout(const Json& weapon_ref, const CalcPicks& picks, const Json& clothing);

// Everything the calculator reads: the evaluator's catalogue and the form's lists.
struct CalcData {
    Json weapon;  // the weapon's record, null when not listed
    std::map<std::string, JsonPtr, std::less<>>
        lists;  // key -> list: weapons, amplifiers, filtered_amplifiers, all_compatible_amplifiers,
                // matrices, scopes, sights, scopes_sights, absorbers, implants, armors,
                // armor_platings, armor_sets, clothing, clothing_with_effects, rings, pets,
                // stimulants, medical_tools, effects
    std::shared_ptr<const loadout::EntityCatalog> catalog;

    // The list under the key; an empty list for an unknown key.
    JsonPtr list(std::string_view key) const;
};
// Reads the lists from the data client (any thread) and builds the data for the weapon. The
// catalogue is built once for as long as the client hands out the same lists, and then shared.
std::shared_ptr<const CalcData> load_calc_data(DataClient& client, const Json& weapon_ref);

}  // namespace quillane::card
