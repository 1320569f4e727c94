#pragma once
// The damage fingerprint of one tool, kept by tool inference. Costs in PEC, damage in hit points.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"

namespace quillane {

struct WeaponSignature {
    std::string weapon_name;
    double damage_min = 0.0;
    double damage_max = 0.0;
    double total_damage = 0.0;
    double cost_per_shot = 0.0;
    std::optional<std::int64_t> weapon_id;
    double crit_damage = 1.0;  // critical-damage multiplier
    double decay_pec = 0.0;
    double ammo_pec = 0.0;
};

void to_json(Json& json, const WeaponSignature& signature);

}  // namespace quillane
