/*
 * Folds finished encounters into running figures per mob name. The session object finds or creates
 * the mob's entry, the entry adds the encounter to its totals and, for a kill, to its per-kill
 * aggregates, and each aggregate keeps mean and spread without storing the values. Rounding
 * happens only when the JSON forms are built, so the running figures keep their full precision.
 */
#include "hunt/running_stats.h"

#include <algorithm>
#include <cmath>

namespace quillane {

// Halves go away from zero. Example: 2.34567 to 4 decimals is scaled to 23456.7, rounded to 23457
// and scaled back to 2.3457.
double round_to(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// Example: 2, 4 and 6 move the mean through 2, 3 and 4 and m2_ through 0, 2 and 8, so the variance
// is 8 / 2 = 4.
void RunningAggregate::update(double value) {
    ++count_;
    total_ += value;
    min_ = std::min(min_, value);
    max_ = std::max(max_, value);
    const double delta = value - mean_;
    mean_ += delta / static_cast<double>(count_);
    // Needs the distance to the mean before and after this value, so delta must be taken before
    // mean_ moves and this line must come after.
    m2_ += delta * (value - mean_);
}

// Dividing by the count less one would divide by zero for a single value, so fewer than two values
// give 0.
double RunningAggregate::variance() const { return count_ < 2 ? 0.0 : m2_ / static_cast<double>(count_ - 1); }

double RunningAggregate::std_dev() const { return std::sqrt(variance()); }

Json RunningAggregate::to_dict() const {
    // Without values the extremes are still plus and minus infinity, which must not reach the
    // output.
    if (count_ == 0) return Json{{"count", 0}, {"avg", 0}, {"min", 0}, {"max", 0}, {"total", 0}, {"std_dev", 0}};
    return Json{{"count", count_},          {"avg", round_to(avg(), 4)},    {"min", round_to(min_, 4)},
                {"max", round_to(max_, 4)}, {"total", round_to(total_, 4)}, {"std_dev", round_to(std_dev(), 4)}};
}

void MobRunningStats::on_encounter_finalized(const MobEncounter& e) {
    const double loot = e.effective_loot_ped();
    // Other outcomes skip the per-kill figures but still add to the totals below, so total_cost
    // divided by kill_count can exceed the average cost per kill.
    if (e.outcome == "kill") {
        ++kill_count;
        damage_per_kill.update(e.damage_dealt);
        cost_per_kill.update(e.cost);
        loot_per_kill.update(loot);
        shots_per_kill.update(static_cast<double>(e.shots_fired));
        // The mean is taken over the kills' own ratios, not weighted by cost: 100 damage for 10
        // and 100 for 50 give (10 + 2) / 2 = 6, not 200 / 60.
        if (e.shots_fired > 0 && e.cost > 0.0) actual_dpp.update(e.damage_dealt / e.cost);
    }
    death_count += e.death_count;
    total_damage += e.damage_dealt;
    total_cost += e.cost;
    total_loot += loot;
    total_shots += e.shots_fired;
    total_crits += e.critical_hits;
    total_target_avoids += e.target_avoids;
}

Json MobRunningStats::efficiency_metrics() const {
    if (!expected_dpp || *expected_dpp == 0.0 || actual_dpp.count() == 0) return Json::object();
    // Example: 3.2 reached against 4.0 expected is a ratio of 0.8 and an overhead of (1 / 0.8 - 1)
    // * 100 = 25 percent. A ratio of 0 has no finite overhead and gives null.
    const double ratio = actual_dpp.avg() / *expected_dpp;
    return Json{{"expected_dpp", round_to(*expected_dpp, 4)},
                {"actual_dpp_avg", round_to(actual_dpp.avg(), 4)},
                {"actual_dpp_min", round_to(actual_dpp.min_val(), 4)},
                {"actual_dpp_max", round_to(actual_dpp.max_val(), 4)},
                {"efficiency_ratio", round_to(ratio, 4)},
                {"overhead_pct", ratio > 0.0 ? Json(round_to((1.0 / ratio - 1.0) * 100.0, 2)) : Json(nullptr)}};
}

Json MobRunningStats::to_dict() const {
    // Avoids are counted apart from the shots in the hit rate: 90 shots and 10 avoids give 90 /
    // 100 = 0.9. Without shots both rates are 0.
    const double shots = static_cast<double>(total_shots);
    Json form{
        {"mob_name", mob_name},
        {"mob_id", mob_id ? Json(*mob_id) : Json(nullptr)},
        {"kill_count", kill_count},
        {"death_count", death_count},
        {"damage_per_kill", damage_per_kill.to_dict()},
        {"cost_per_kill", cost_per_kill.to_dict()},
        {"loot_per_kill", loot_per_kill.to_dict()},
        {"shots_per_kill", shots_per_kill.to_dict()},
        {"total_damage", round_to(total_damage, 4)},
        {"total_cost", round_to(total_cost, 4)},
        {"total_loot", round_to(total_loot, 4)},
        {"total_shots", total_shots},
        {"total_crits", total_crits},
        {"total_target_avoids", total_target_avoids},
        {"crit_rate", total_shots > 0 ? round_to(static_cast<double>(total_crits) / shots, 4) : 0.0},
        {"hit_rate", total_shots > 0 ? round_to(shots / (shots + static_cast<double>(total_target_avoids)), 4) : 0.0}};
    if (auto efficiency = efficiency_metrics(); !efficiency.empty()) form["efficiency"] = std::move(efficiency);
    return form;
}

void SessionRunningStats::set_expected_dpp(std::optional<double> value) {
    expected_dpp_ = value;
    // Mobs met already hold their own copy of the expected value, so it has to be set in each;
    // later ones take it from expected_dpp_.
    for (auto& mob : mobs_) mob.expected_dpp = value;
}

void SessionRunningStats::on_encounter_finalized(const MobEncounter& encounter) {
    auto it = std::find_if(mobs_.begin(), mobs_.end(),
                           [&](const MobRunningStats& m) { return m.mob_name == encounter.mob_name; });
    // The name alone is the key; mob_id is the one from the first encounter and is not updated by
    // later ones.
    if (it == mobs_.end()) {
        MobRunningStats mob;
        mob.mob_name = encounter.mob_name;
        mob.mob_id = encounter.mob_id;
        mob.expected_dpp = expected_dpp_;
        mobs_.push_back(std::move(mob));
        // Adding to the vector may have moved its elements, so the iterator is taken anew.
        it = std::prev(mobs_.end());
    }
    it->on_encounter_finalized(encounter);
}

std::optional<MobRunningStats> SessionRunningStats::get_mob_stats(const std::string& mob_name) const {
    for (const auto& mob : mobs_)
        if (mob.mob_name == mob_name) return mob;
    return std::nullopt;
}

Json SessionRunningStats::to_dict() const {
    Json form = Json::object();
    for (const auto& mob : mobs_) form[mob.mob_name] = mob.to_dict();
    return form;
}

}  // namespace quillane
