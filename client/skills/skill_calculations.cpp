/*
 * Turns skill points into profession levels and HP, rates skills for badges and plans training
 * towards a target. Levels and HP share effective_points, which weighs attributes more heavily,
 * and the planners use the same factor to work out what one point gains. Each planner turns its
 * candidate skills into PlanOptions through plan_option, which settles the way of training and its
 * price, and hands them to walk_plan, which spends the gap on the best option first. Nothing here
 * changes its inputs.
 */
#include "skills/skill_calculations.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace quillane {
namespace {

struct CodexGroup {
    std::string_view category;
    std::vector<std::string_view> skills;
};

// The codex category of each skill that has one; a skill not listed has none.
const std::vector<CodexGroup>& codex_skill_categories() {
    // Built on first use and kept for the life of the program; the look-up table in
    // get_codex_category takes its views from here.
    static const std::vector<CodexGroup> groups{
        {"cat1",
         {"Aim", "Anatomy", "Athletics", "BLP Weaponry Technology", "Combat Reflexes", "Dexterity", "Handgun",
          "Heavy Melee Weapons", "Laser Weaponry Technology", "Light Melee Weapons", "Longblades", "Power Fist",
          "Rifle", "Shortblades", "Weapons Handling"}},
        {"cat2",
         {"Clubs", "Courage", "Cryogenics", "Diagnosis", "Electrokinesis", "Inflict Melee Damage",
          "Inflict Ranged Damage", "Melee Combat", "Perception", "Plasma Weaponry Technology", "Pyrokinesis"}},
        {"cat3",
         {"Alertness", "Bioregenesis", "Bravado", "Concentration", "Dodge", "Evade", "First Aid", "Telepathy",
          "Translocation", "Vehicle Repairing"}},
        {"cat4",
         {"Analysis", "Animal Lore", "Biology", "Botany", "Computer", "Explosive Projectile Weaponry Technology",
          "Heavy Weapons", "Support Weapon Systems", "Zoology"}},
    };
    return groups;
}

double points_of(const SkillValues& values, const std::string& name) {
    auto found = values.find(name);
    return found == values.end() ? 0.0 : found->second;
}

double codex_divisor(std::string_view category) {
    for (const auto& [name, divisor] : CODEX_REWARD_DIVISORS)
        if (name == category) return divisor;
    // An unknown category costs infinitely much, so a comparison with a finite chip cost never
    // picks codex.
    return std::numeric_limits<double>::infinity();
}

// "high" from 0.8, "medium" from 0.4, else "low".
std::string weight_level(double weight) {
    // Both bounds are inclusive: 0.8 is "high", 0.79 is "medium", 0.4 is "medium".
    if (weight >= 0.8) return "high";
    if (weight >= 0.4) return "medium";
    return "low";
}

double weight_in(const std::vector<SkillWeight>& links, std::string_view name) {
    for (const SkillWeight& link : links)
        if (link.name == name) return link.weight;
    // A profession the skill is not linked to weighs 0, which the badge code reads as not earned.
    return 0.0;
}

// One trainable skill of a plan, with its chosen way of training and how much a unit of cost buys.
struct PlanOption {
    std::string skill;
    std::optional<std::string> codex_category;
    std::string method;
    double cost_per_point = 0.0;
    double gain_per_point = 0.0;  // levels or HP a point
    double efficiency = 0.0;
};

// Fixes the way of training, its cost a point and the resulting efficiency. A valid override
// decides the method; otherwise the lower cost does, and a tie goes to codex. Callers drop skills
// marked "none" beforehand, since that value would be treated here like no override.
PlanOption plan_option(const std::string& skill, double gain_per_point, const SkillMarkups& markups,
                       const MethodOverrides& overrides) {
    PlanOption option{.skill = skill, .gain_per_point = gain_per_point};
    option.codex_category = get_codex_category(skill);
    const double codex_cost =
        option.codex_category ? codex_divisor(*option.codex_category) : std::numeric_limits<double>::infinity();
    auto markup = markups.find(skill);
    // Markups are percentages: 150 gives a chip cost of 1.5 a point, and a skill without a markup
    // costs 1.0.
    const double chip_cost = (markup == markups.end() ? 100.0 : markup->second) / 100.0;
    auto override_it = overrides.find(skill);
    const std::string override_method = override_it == overrides.end() ? std::string() : override_it->second;
    bool codex = false;
    // A "codex" override on a skill without a codex category falls through to the cost comparison,
    // where its infinite codex cost leaves chip as the choice.
    if (override_method == "codex" && option.codex_category) {
        codex = true;
    } else if (override_method == "chip") {
        codex = false;
    } else {
        codex = codex_cost <= chip_cost;
    }
    option.method = codex ? "codex" : "chip";
    option.cost_per_point = codex ? codex_cost : chip_cost;
    // Gain bought by one unit of cost: 0.002 a point at a cost of 1.5 gives about 0.00133. A cost
    // of zero or less gives 0 instead of a division by zero, and walk_plan passes over such an
    // option.
    option.efficiency = option.cost_per_point > 0 ? gain_per_point / option.cost_per_point : 0.0;
    return option;
}

bool overridden_out(const MethodOverrides& overrides, const std::string& skill) {
    auto found = overrides.find(skill);
    return found != overrides.end() && found->second == "none";
}

// The greedy walk: the most efficient options first, each sized to close what remains.
PathResult walk_plan(std::vector<PlanOption> options, double gap, const SkillValues& current, bool hp_plan) {
    // Stable, so options of equal efficiency keep the order of the caller's list and the plan is
    // the same on every run.
    std::stable_sort(options.begin(), options.end(),
                     [](const PlanOption& a, const PlanOption& b) { return a.efficiency > b.efficiency; });
    PathResult result{.hp_plan = hp_plan};
    double remaining = gap;
    for (const PlanOption& option : options) {
        if (remaining <= 0) break;
        // Also protects the division below: a gain of zero a point always comes with an efficiency
        // of zero.
        if (option.efficiency <= 0) continue;
        // Options have no upper limit on points, so the first usable one is sized for the whole
        // gap and later ones see at most a rounding remainder. With a gap of 2 levels and 0.00005
        // levels a point this gives 40000 points.
        const double points = remaining / option.gain_per_point;
        PathAllocation allocation{.skill = option.skill,
                                  .current_points = points_of(current, option.skill),
                                  .added_points = points,
                                  .method = option.method,
                                  .codex_category = option.codex_category,
                                  .cost = points * option.cost_per_point,
                                  .gain = points * option.gain_per_point};
        result.total_cost += allocation.cost;
        remaining -= allocation.gain;
        result.allocations.push_back(std::move(allocation));
    }
    // The tolerance absorbs floating-point error left by dividing and multiplying back. Without a
    // usable option the gap stays whole, and a plan for a gap above the tolerance is not feasible.
    result.feasible = remaining <= 0.0001;
    return result;
}

// Used when the target is at or below the present value: no steps, no cost, and feasible.
PathResult reached_already(bool hp_plan) { return PathResult{.total_cost = 0.0, .feasible = true, .hp_plan = hp_plan}; }

}  // namespace

void to_json(Json& j, const PathResult& result) {
    Json allocations = Json::array();
    for (const PathAllocation& a : result.allocations) {
        allocations.push_back(Json{{"skill", a.skill},
                                   {"currentPoints", a.current_points},
                                   {"addedPoints", a.added_points},
                                   {"method", a.method},
                                   {"codexCategory", a.codex_category},
                                   {"cost", a.cost},
                                   {result.hp_plan ? "hpGain" : "levelGain", a.gain}});
    }
    j = Json{{"totalCost", result.total_cost}, {"allocations", std::move(allocations)}, {"feasible", result.feasible}};
}

std::set<std::string> build_attribute_skill_set(const std::vector<SkillMeta>& skill_metadata) {
    std::set<std::string> attributes;
    // The category is optional; a skill without one is not an attribute and its points count once.
    for (const SkillMeta& meta : skill_metadata)
        if (meta.category && *meta.category == ATTRIBUTES_CATEGORY) attributes.insert(meta.name);
    return attributes;
}

double effective_points(double points, const std::string& skill_name, const std::set<std::string>& attribute_skills) {
    return attribute_skills.count(skill_name) ? points * ATTRIBUTE_MULTIPLIER : points;
}

// For example, an attribute with 100.9 points and weight 0.5 adds 100 * 20 * 0.5 = 1000, and a
// plain skill with 5000.7 points and weight 0.3 adds 1500, which makes level 0.25. Without
// attribute_skills every skill counts as plain.
double calculate_profession_level(const SkillValues& skill_values, const std::vector<SkillWeight>& profession_skills,
                                  const std::set<std::string>& attribute_skills) {
    double total = 0.0;
    for (const SkillWeight& link : profession_skills) {
        // The cut comes before the attribute factor. Cutting afterwards would count 100.9
        // attribute points as 2018 instead of 2000.
        const double whole = std::trunc(points_of(skill_values, link.name));
        total += effective_points(whole, link.name, attribute_skills) * link.weight;
    }
    return total / PROFESSION_DIVISOR;
}

std::vector<ProfessionLevel> calculate_all_profession_levels(const SkillValues& skill_values,
                                                             const std::vector<ProfessionMeta>& professions,
                                                             const std::vector<SkillMeta>& skill_metadata) {
    // Built once and shared by every profession, as the set depends on the metadata alone.
    const std::set<std::string> attributes = build_attribute_skill_set(skill_metadata);
    std::vector<ProfessionLevel> levels;
    levels.reserve(professions.size());
    for (const ProfessionMeta& profession : professions)
        levels.push_back({profession.name, calculate_profession_level(skill_values, profession.skills, attributes)});
    return levels;
}

// HPIncrease is the number of effective points that make one HP. A plain skill with 400 points and
// an HPIncrease of 800 adds 0.5; an attribute with 50 points and an HPIncrease of 200 adds 50 * 20
// / 200 = 5. Together with the base that is 85.5.
double calculate_hp(const SkillValues& skill_values, const std::vector<SkillMeta>& skill_metadata) {
    const std::set<std::string> attributes = build_attribute_skill_set(skill_metadata);
    double hp = BASE_HP;
    for (const SkillMeta& meta : skill_metadata) {
        // A missing or non-positive HPIncrease means the skill gives no HP; skipping it also
        // avoids dividing by zero.
        if (!meta.hp_increase || *meta.hp_increase <= 0) continue;
        const double points = points_of(skill_values, meta.name);
        if (points <= 0) continue;
        hp += effective_points(points, meta.name, attributes) / *meta.hp_increase;
    }
    return hp;
}

std::optional<std::string> get_codex_category(std::string_view skill_name) {
    // The initialiser runs once, and C++ makes other threads wait for it. Keys and values are
    // views of string literals, so they stay valid as long as the table.
    static const std::unordered_map<std::string_view, std::string_view> lookup = [] {
        std::unordered_map<std::string_view, std::string_view> table;
        for (const CodexGroup& group : codex_skill_categories())
            for (std::string_view skill : group.skills) table.emplace(skill, group.category);  // the first listing wins
        return table;
    }();
    auto found = lookup.find(skill_name);
    if (found == lookup.end()) return std::nullopt;
    return std::string(found->second);
}

// A skill without metadata gets an empty list, and so does one that earns no badge.
std::vector<Badge> get_skill_badges(const std::string& skill_name, const std::vector<SkillMeta>& skill_metadata) {
    std::vector<Badge> badges;
    auto meta = std::find_if(skill_metadata.begin(), skill_metadata.end(),
                             [&](const SkillMeta& m) { return m.name == skill_name; });
    if (meta == skill_metadata.end()) return badges;

    const double hp_increase = meta->hp_increase.value_or(0.0);
    if (hp_increase > 0) {
        // The upper bound is inclusive: 800 is still "high" and 801 is "ineffective". 500 and 200
        // likewise belong to the higher of their two levels.
        std::string level = hp_increase > 800    ? "ineffective"
                            : hp_increase >= 500 ? "high"
                            : hp_increase >= 200 ? "medium"
                                                 : "low";
        badges.push_back({"hp", std::move(level), "HP", hp_increase});
    }

    double loot = 0.0;
    // The strongest of the looter weights decides; the weights are not added up.
    for (std::string_view looter : LOOTER_PROFESSIONS) loot = std::max(loot, weight_in(meta->professions, looter));
    if (loot > 0) badges.push_back({"loot", weight_level(loot), "Loot", loot});

    std::optional<std::size_t> defense;
    double defense_weight = 0.0;
    for (std::size_t i = 0; i < DEFENSE_PROFESSIONS.size(); ++i) {
        const double weight = weight_in(meta->professions, DEFENSE_PROFESSIONS[i]);
        // Strictly greater, so on a tie the earlier profession keeps the badge: Evader 0.5 and
        // Dodger 0.5 give "Eva".
        if (weight > 0 && weight > defense_weight) {
            defense = i;
            defense_weight = weight;
        }
    }
    if (defense)
        badges.push_back(
            {"defense", weight_level(defense_weight), std::string(DEFENSE_SHORT_LABELS[*defense]), defense_weight});
    return badges;
}

// The gap comes from the two levels passed in; current_skills only fills in the current points of
// each step and does not affect the price. Weights turn into levels a point as in
// calculate_profession_level.
PathResult find_cheapest_profession_path(const SkillValues& current_skills,
                                         const std::vector<SkillWeight>& profession_skills, double current_level,
                                         double target_level, const SkillMarkups& markups,
                                         const MethodOverrides& method_overrides,
                                         const std::set<std::string>& attribute_skills) {
    const double gap = target_level - current_level;
    if (gap <= 0) return reached_already(false);
    std::vector<PlanOption> options;
    for (const SkillWeight& link : profession_skills) {
        if (overridden_out(method_overrides, link.name)) continue;
        // For an attribute of weight 0.5 a point gains 20 * 0.5 / 10000 = 0.001 levels, so a gap
        // of one level takes 1000 points.
        const double multiplier = attribute_skills.count(link.name) ? ATTRIBUTE_MULTIPLIER : 1.0;
        options.push_back(
            plan_option(link.name, multiplier * link.weight / PROFESSION_DIVISOR, markups, method_overrides));
    }
    return walk_plan(std::move(options), gap, current_skills, false);
}

// The HP counterpart of the profession planner: a point gains the inverse of HPIncrease, times the
// attribute factor. With an HPIncrease of 800 a plain skill gains 0.00125 HP a point, so 10 HP
// take 8000 points.
PathResult find_cheapest_hp_path(const SkillValues& current_skills, const std::vector<SkillMeta>& skill_metadata,
                                 double current_hp, double target_hp, const SkillMarkups& markups,
                                 const MethodOverrides& method_overrides) {
    const double gap = target_hp - current_hp;
    if (gap <= 0) return reached_already(true);
    const std::set<std::string> attributes = build_attribute_skill_set(skill_metadata);
    std::vector<PlanOption> options;
    for (const SkillMeta& meta : skill_metadata) {
        // The HPIncrease test must come first, as the value is the divisor below.
        if (!meta.hp_increase || *meta.hp_increase <= 0 || overridden_out(method_overrides, meta.name)) continue;
        const double multiplier = attributes.count(meta.name) ? ATTRIBUTE_MULTIPLIER : 1.0;
        options.push_back(plan_option(meta.name, multiplier / *meta.hp_increase, markups, method_overrides));
    }
    return walk_plan(std::move(options), gap, current_skills, true);
}

}  // namespace quillane
