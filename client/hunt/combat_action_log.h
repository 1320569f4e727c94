#pragma once
// Every combat event of a hunt session, in arrival order, indexed by id and by encounter, so that
// tool attributions can be upgraded afterwards, hits between encounters attached to the next one,
// and an encounter's cost recomputed from its raw hits.
//
// One mutex guards the list and both indexes; readers receive copies. The log holds the session's
// open fights: the tracker lets go of an ended encounter's actions once nothing can attribute them
// again, and reads its stored rows when it needs them later.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hunt/hunt_clock.h"

namespace quillane {

struct CombatAction {
    std::string id;  // also the id of the stored combat row
    std::optional<std::string> encounter_id;
    HuntTime timestamp{};
    std::string event_type;  // "damage_dealt", "critical_hit", "damage_received", "block", "self_heal", ...
    double amount = 0.0;
    std::optional<std::string> tool_name;
    std::optional<std::string> tool_source;
    double confidence = 0.0;
    std::string phase = "encounter";  // "pre_encounter" when attached afterwards to the next encounter

    // A damage-dealing shot, the only kind that carries a tool.
    bool is_damage() const { return event_type == "damage_dealt" || event_type == "critical_hit"; }
};

// Rank of the evidence behind a tool attribution: "ocr_reload" 4, "ocr_direct" and "ocr" 3,
// "ocr_timeline" 2, "inferred" 1, anything else or none 0.
int source_priority(const std::optional<std::string>& source);

// Ammunition types that carry markup, compared without regard to case.
inline constexpr std::string_view AMMO_MU_TYPES[] = {"Explosive Projectiles", "Mind Essence", "Light Mind Essence",
                                                     "Decoy"};
bool is_mu_ammo(std::string_view name);

class CombatActionLog {
public:
    void append(CombatAction action);
    std::size_t size() const;
    std::vector<CombatAction> get_all() const;
    std::vector<CombatAction> get_by_encounter(const std::string& encounter_id) const;
    std::optional<CombatAction> get_by_id(const std::string& action_id) const;
    // Calls visit with each listed action the log holds, in the list's order, under one hold of
    // the lock and without copies (visit must not call the log).
    template <class Visit>
    void visit_by_ids(const std::vector<std::string>& action_ids, Visit visit) const {
        std::lock_guard lock(mutex_);
        for (const auto& action_id : action_ids)
            if (auto it = by_id_.find(action_id); it != by_id_.end())
                visit(static_cast<const CombatAction&>(*it->second));
    }

    // Damage actions at or after the time, oldest first: without a tool; or whose source ranks
    // below the target source (unattributed ones included).
    std::vector<CombatAction> get_unattributed_since(HuntTime since) const;
    std::vector<CombatAction> get_upgradeable_since(HuntTime since, const std::string& target_source) const;

    // Replaces the attribution unless the action already has a tool from an equal or better source.
    bool update_tool(const std::string& action_id, const std::string& tool_name, const std::string& source,
                     double confidence);
    void update_encounter_id(const std::string& action_id, const std::string& encounter_id);
    // Attaches every action without an encounter from the time on; returns them, oldest first.
    std::vector<CombatAction> reassign_unattached(const std::string& encounter_id, HuntTime since,
                                                  const std::string& phase = "pre_encounter");
    // Whether the log holds actions of the encounter.
    bool holds(const std::string& encounter_id) const;
    // Lets go of an ended encounter's actions (their stored rows keep them), and of the actions
    // without an encounter from before the time (no encounter can take them any more).
    void forget_encounter(const std::string& encounter_id);
    void forget_unattached_before(HuntTime time);
    void clear();

private:
    // An action as the log holds it; a forgotten one waits in actions_ until the list is compacted.
    struct Held : CombatAction {
        explicit Held(CombatAction&& action) : CombatAction(std::move(action)) {}
        bool forgotten = false;
    };
    using ActionPtr = std::shared_ptr<Held>;
    template <class Keep>
    std::vector<CombatAction> damage_since(HuntTime since, Keep keep) const;
    void forget(const ActionPtr& action);  // mutex_ held

    mutable std::mutex mutex_;        // guards actions_, forgotten_, by_id_, by_encounter_ and unattached_
    std::vector<ActionPtr> actions_;  // arrival order, which is time order
    std::size_t forgotten_ = 0;       // forgotten actions still in actions_
    // The actions without an encounter, in arrival order: attaching them to a new encounter
    // looks at these few, not at the whole session's log.
    std::vector<ActionPtr> unattached_;
    std::unordered_map<std::string_view, ActionPtr> by_id_;  // keys view the held actions' ids
    std::unordered_map<std::string, std::vector<ActionPtr>> by_encounter_;
};

}  // namespace quillane
