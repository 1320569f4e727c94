#pragma once
// Statistics of the running session, kept per mob kind and updated once per finished encounter
// without walking the encounter list again. They compare the damage per PEC the player really got
// with what the loadout promises. Loot in PED, cost in PEC.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "hunt/mob_encounter.h"

namespace quillane {

// Single-pass count, total, extremes, mean and sample variance (Welford).
class RunningAggregate {
public:
    void update(double value);
    std::int64_t count() const { return count_; }
    double total() const { return total_; }
    double min_val() const { return min_; }
    double max_val() const { return max_; }
    double avg() const { return count_ > 0 ? mean_ : 0.0; }
    double variance() const;
    double std_dev() const;
    // {count, avg, min, max, total, std_dev}, reals to 4 decimals; all 0 without values.
    Json to_dict() const;

private:
    std::int64_t count_ = 0;
    double total_ = 0.0;
    double min_ = std::numeric_limits<double>::infinity();
    double max_ = -std::numeric_limits<double>::infinity();
    double mean_ = 0.0;
    double m2_ = 0.0;
};

struct MobRunningStats {
    std::string mob_name;
    std::optional<std::int64_t> mob_id;
    std::int64_t kill_count = 0;
    std::int64_t death_count = 0;
    RunningAggregate damage_per_kill, cost_per_kill, loot_per_kill, shots_per_kill;
    double total_damage = 0.0;
    double total_cost = 0.0;
    double total_loot = 0.0;
    std::int64_t total_shots = 0;
    std::int64_t total_crits = 0;
    std::int64_t total_target_avoids = 0;
    std::optional<double> expected_dpp;
    RunningAggregate actual_dpp;

    void on_encounter_finalized(const MobEncounter& encounter);
    // Empty unless an expected value is set and some kill had shots and cost.
    Json efficiency_metrics() const;
    Json to_dict() const;
};

class SessionRunningStats {
public:
    explicit SessionRunningStats(std::optional<double> expected_dpp = {}) : expected_dpp_(expected_dpp) {}

    void set_expected_dpp(std::optional<double> value);
    void on_encounter_finalized(const MobEncounter& encounter);
    std::optional<MobRunningStats> get_mob_stats(const std::string& mob_name) const;
    // In order of first appearance.
    std::vector<MobRunningStats> get_all_mob_stats() const { return mobs_; }
    Json to_dict() const;

private:
    std::optional<double> expected_dpp_;
    std::vector<MobRunningStats> mobs_;
};

double round_to(double value, int decimals);

}  // namespace quillane
