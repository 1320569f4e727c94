#pragma once
// The hunt dashboard's running figures of its two scopes (the session, the current hunt), kept
// from the encounters the engine announces as they end or are corrected. The tracker keeps only
// its newest ended encounters in memory; these shares count every one of the running session, so
// the dashboard's return, cost, globals, markup consumed and tools rows cover the whole scope.
// One share per encounter, small: figures only, no loot items or combat. GUI thread only.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hunt/hunt_session.h"
#include "hunt/mob_encounter.h"

namespace quillane {

// One tool's figures over the encounters of a scope.
struct ToolAggregate {
    std::int64_t shots = 0;
    double damage = 0.0;
    std::int64_t crits = 0;
    std::int64_t encounters = 0;  // counted encounters the tool was used in
    double avg_damage = 0.0;
    double crit_rate = 0.0;  // percent
    // Derives the average and the rate from the sums.
    void settle() {
        if (shots <= 0) return;
        avg_damage = damage / static_cast<double>(shots);
        crit_rate = static_cast<double>(crits) / static_cast<double>(shots) * 100.0;
    }
};

struct ScopeFigures {
    std::size_t encounters = 0;  // closed encounters in the scope, merged ones included
    std::int64_t kills = 0;
    double cost = 0.0;       // PEC
    double kill_cost = 0.0;  // PEC, of the kills
    double loot = 0.0;       // PED
    std::int64_t globals = 0;
    std::int64_t hofs = 0;
    // Shots per tool name, in first-seen order (encounters in closing order, each in its tools' order).
    std::vector<std::pair<std::string, std::int64_t>> tool_shots;
};

class ScopeTotals {
public:
    // The session the shares are of; another session starts afresh.
    const std::optional<std::string>& session_id() const { return session_id_; }
    void reset(std::optional<std::string> session_id = std::nullopt);
    // An ended encounter as announced, the first time or again; one of another session starts
    // the shares afresh. Whether it was new.
    bool take(const MobEncounter& encounter);
    // The tracker's copies are the freshest of what it still holds.
    void take_held(const std::vector<EncounterPtr>& encounters);
    // A recalculation's new costs (PEC) by encounter id.
    void reprice(const std::map<std::string, double>& costs);
    // The session scope without a hunt id, else that hunt's encounters.
    ScopeFigures figures(const std::optional<std::string>& hunt_id) const;
    // One tool's figures (its name compared exactly) over the same encounters as figures().
    ToolAggregate tool(const std::string& tool_name, const std::optional<std::string>& hunt_id) const;
    std::size_t size() const { return shares_.size(); }

private:
    struct ToolShare {
        std::string name;
        std::int64_t shots = 0;
        double damage = 0.0;
        std::int64_t crits = 0;
    };
    struct Share {
        std::optional<std::string> hunt_id;
        bool counted = false;  // merged encounters count in the one they were merged into
        bool kill = false;
        bool is_global = false;
        bool is_hof = false;
        double cost = 0.0;
        double loot = 0.0;
        std::vector<ToolShare> tools;
    };
    static Share share_of(const MobEncounter& encounter);

    std::optional<std::string> session_id_;
    // In the order they were first announced: the figures walk them without a look-up each, which
    // matters at thousands of encounters and a figure asked for at every ended one.
    std::vector<Share> shares_;
    std::unordered_map<std::string, std::size_t> index_;  // encounter id -> its share
};

// Markup consumed beyond TT through the decay of tools whose gear override sets a percentage
// markup, in PED, rounded to 4 decimals: the decay (PEC per use) over 100, times the shots, times
// the part of the markup above 100 %. The same figure as the engine's mu_consumed, from summed
// shots and a gear overrides map already read.
double markup_consumed(const std::vector<std::pair<std::string, std::int64_t>>& tool_shots,
                       const std::map<std::string, Json>& gear_overrides);

}  // namespace quillane
