#pragma once
// What an effect over time does, so that the hunt engine can pause enhancer inference while one
// that changes damage or healing is active.
#include <string_view>

#include "core/json.h"

namespace quillane {

enum class EffectCategory { DAMAGE_MOD, HEAL_MOD, PASSIVE, UNKNOWN };

NLOHMANN_JSON_SERIALIZE_ENUM(EffectCategory, {{EffectCategory::UNKNOWN, "unknown"},
                                              {EffectCategory::DAMAGE_MOD, "damage_mod"},
                                              {EffectCategory::HEAL_MOD, "heal_mod"},
                                              {EffectCategory::PASSIVE, "passive"}})

std::string_view to_text(EffectCategory category);

// Trimmed and lower-cased, then looked up in the catalogue; empty or unknown names are UNKNOWN.
EffectCategory classify_effect(std::string_view effect_name);

bool pauses_damage_inference(std::string_view effect_name);
bool pauses_heal_inference(std::string_view effect_name);

}  // namespace quillane
