/*
 * Writes a tool's damage fingerprint as a JSON object keyed by its field names; an unset weapon_id
 * becomes null, so a reader finds the key either way.
 */
#include "hunt/weapon_signature.h"

namespace quillane {

void to_json(Json& json, const WeaponSignature& s) {
    json = Json{{"weapon_name", s.weapon_name},
                {"damage_min", s.damage_min},
                {"damage_max", s.damage_max},
                {"total_damage", s.total_damage},
                {"cost_per_shot", s.cost_per_shot},
                {"weapon_id", s.weapon_id ? Json(*s.weapon_id) : Json(nullptr)},
                {"crit_damage", s.crit_damage},
                {"decay_pec", s.decay_pec},
                {"ammo_pec", s.ammo_pec}};
}

}  // namespace quillane
