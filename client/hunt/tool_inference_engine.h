#pragma once
// What the hunt needs to know about weapons: one damage signature per known weapon, a guess of
// the weapon from a hit's damage, the cost per shot of any tool with the user's gear overrides
// layered over the loadout figures, and a timeline of the tools seen on screen for re-attributing
// hits recorded before a tool was recognised.
//
// One mutex guards the signatures, the timeline and the override snapshot. The override provider
// (the store's gear-override table) is read once and kept until invalidate_overrides(), so that
// pricing every shot of a session does not read the whole table again per shot.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/json.h"
#include "hunt/combat_action_log.h"
#include "hunt/hunt_clock.h"
#include "hunt/weapon_signature.h"

namespace quillane {

// Lower-case tool name -> gear override row (decay_pec_per_use, ammo_use_per_shot, custom_markup,
// custom_markup_type, note).
using GearOverrideMap = std::map<std::string, Json>;
using GearOverrideProvider = std::function<GearOverrideMap()>;

struct ToolGuess {
    std::optional<std::string> weapon_name;
    double confidence = 0.0;     // 0..0.95
    double cost_per_shot = 0.0;  // PEC, the signature's own cost
};

struct ToolAttribution {
    std::string action_id;
    std::string tool_name;
    std::string source;  // always "ocr_timeline"
    double confidence = 0.0;
};

class ToolInferenceEngine {
public:
    static constexpr double TIMELINE_CONFIDENCE = 0.85;

    bool has_signatures() const;
    void load_signature(const std::string& weapon_name, double damage_min, double damage_max, double total_damage,
                        double cost_per_shot, double crit_damage = 1.0, double decay_pec = 0.0, double ammo_pec = 0.0);
    // From evaluated loadout figures: the ammunition part is the cost less the decay.
    template <class Stats>
    void load_from_loadout_stats(const std::string& weapon_name, const Stats& stats) {
        load_from_stats(weapon_name, stats.damage_interval_min, stats.damage_interval_max, stats.total_damage,
                        stats.cost, stats.crit_damage, stats.decay);
    }
    void load_from_stats(const std::string& weapon_name, double damage_min, double damage_max, double total_damage,
                         double cost, double crit_damage, double decay);
    std::optional<WeaponSignature> get_signature(const std::string& weapon_name) const;
    std::vector<WeaponSignature> signatures() const;

    ToolGuess infer_tool(double damage, bool critical = false) const;

    // PEC per shot: the override row's decay and ammunition where it sets them, else the signature's.
    double get_cost_per_shot(const std::string& tool_name);
    // (markup value, markup type) of the tool's override row, or (absent, absent).
    std::pair<std::optional<double>, std::optional<std::string>> get_custom_markup(const std::string& tool_name);

    void set_override_provider(GearOverrideProvider provider);
    // Drops the override snapshot; the next cost lookup reads the provider again.
    void invalidate_overrides();

    void on_tool_detected(const std::string& tool_name, HuntTime time);
    void reset_timeline();
    // The tool in use at a time: backward-filled before the first entry; absent with no timeline.
    std::optional<std::string> tool_at(HuntTime time) const;
    std::vector<ToolAttribution> enrich_actions(const std::vector<CombatAction>& actions) const;

    // Empties signatures and timeline; keeps the override provider.
    void clear();

private:
    std::optional<Json> override_row(const std::string& tool_name);
    std::optional<std::string> tool_at_locked(HuntTime time) const;

    mutable std::mutex mutex_;                 // guards signatures_, timeline_, provider_, overrides_
    std::vector<WeaponSignature> signatures_;  // each name once, in load order
    std::vector<std::pair<HuntTime, std::string>> timeline_;
    GearOverrideProvider provider_;
    std::optional<GearOverrideMap> overrides_;  // snapshot of the provider, until invalidated
    std::uint64_t override_generation_ = 0;     // guards against keeping a snapshot read before an invalidation
};

}  // namespace quillane
