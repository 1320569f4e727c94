/*
 * Sorts the name of an effect into a category by looking it up in a fixed table of lower-case
 * names. The two pause questions at the end both go through that lookup and compare the category
 * it returns, so a change to the table changes their answers too. Nothing is kept between calls.
 */
#include "chat_parser/effects.h"

#include <array>
#include <string>
#include <utility>

namespace quillane {
namespace {

// Entries must be lower-case and without outer spaces, since the key compared with them is. The
// whole name has to match: "increased healing" is HEAL_MOD while "heal" is PASSIVE.
constexpr std::array<std::pair<std::string_view, EffectCategory>, 15> CATALOGUE{{
    {"might", EffectCategory::DAMAGE_MOD},
    {"berserker", EffectCategory::DAMAGE_MOD},
    {"increased damage", EffectCategory::DAMAGE_MOD},
    // Critical-chance and critical-damage buffs leave the per-shot damage range alone.
    {"increased critical chance", EffectCategory::PASSIVE},
    {"increased critical damage", EffectCategory::PASSIVE},
    {"increased healing", EffectCategory::HEAL_MOD},
    {"decreased healing", EffectCategory::HEAL_MOD},
    {"heal", EffectCategory::PASSIVE},
    {"divine intervention", EffectCategory::PASSIVE},
    {"auto loot", EffectCategory::PASSIVE},
    {"increased health", EffectCategory::PASSIVE},
    {"increased regeneration", EffectCategory::PASSIVE},
    {"increased reload speed", EffectCategory::PASSIVE},
    {"increased run speed", EffectCategory::PASSIVE},
    {"increased skill gain", EffectCategory::PASSIVE},
}};

bool effect_is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string_view to_text(EffectCategory category) {
    switch (category) {
        case EffectCategory::DAMAGE_MOD: return "damage_mod";
        case EffectCategory::HEAL_MOD: return "heal_mod";
        case EffectCategory::PASSIVE: return "passive";
        case EffectCategory::UNKNOWN: break;
    }
    // The texts match those of the JSON mapping in the header; a change to one needs the same
    // change in the other.
    return "unknown";
}

EffectCategory classify_effect(std::string_view name) {
    while (!name.empty() && effect_is_space(name.front())) name.remove_prefix(1);
    while (!name.empty() && effect_is_space(name.back())) name.remove_suffix(1);
    if (name.empty()) return EffectCategory::UNKNOWN;
    // The view cannot be written through, so a copy is lowered: "  Increased Damage " is trimmed,
    // becomes "increased damage" and gives DAMAGE_MOD. Only A to Z are changed.
    std::string key(name);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const auto& [entry, category] : CATALOGUE) {
        if (entry == key) return category;
    }
    return EffectCategory::UNKNOWN;
}

bool pauses_damage_inference(std::string_view name) { return classify_effect(name) == EffectCategory::DAMAGE_MOD; }
bool pauses_heal_inference(std::string_view name) { return classify_effect(name) == EffectCategory::HEAL_MOD; }

}  // namespace quillane
