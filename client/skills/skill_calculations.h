#pragma once
// The arithmetic of skills: profession levels, hit points, the badges of a skill card (HP, Loot,
// Defense), the codex category of a skill, and two greedy planners that price the cheapest way to a
// profession level or an HP target. Pure functions over plain maps and lists, callable from any
// thread; the codex look-up table is built once, on first use.
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "skills/skill_metadata.h"

namespace quillane {

// Skill name -> points; an absent skill has 0 points.
using SkillValues = std::map<std::string, double>;

inline constexpr double BASE_HP = 80.0;
// Points of an attribute count this many times, in levels and in HP.
inline constexpr double ATTRIBUTE_MULTIPLIER = 20.0;
inline constexpr std::string_view ATTRIBUTES_CATEGORY = "Attributes";
inline constexpr double PROFESSION_DIVISOR = 10000.0;

// Codex category -> the points one codex reward is worth a unit of cost.
inline constexpr std::array<std::pair<std::string_view, double>, 4> CODEX_REWARD_DIVISORS{
    {{"cat1", 200.0}, {"cat2", 320.0}, {"cat3", 640.0}, {"cat4", 1000.0}}};

inline constexpr std::array<std::string_view, 3> LOOTER_PROFESSIONS{"Animal Looter", "Mutant Looter", "Robot Looter"};
// In the order the defense badge walks them, with the labels the card shows.
inline constexpr std::array<std::string_view, 3> DEFENSE_PROFESSIONS{"Evader", "Dodger", "Jammer"};
inline constexpr std::array<std::string_view, 3> DEFENSE_SHORT_LABELS{"Eva", "Dod", "Jam"};

struct Badge {
    std::string badge_type;  // "hp", "loot" or "defense"
    std::string level;       // "high", "medium", "low"; HP also "ineffective"
    std::string label;       // "HP", "Loot", or the defense profession's short label
    double value = 0.0;      // the HPIncrease or the profession weight that decided the level
};
QUILLANE_JSON_FIELDS(Badge, badge_type, level, label, value)

struct ProfessionLevel {
    std::string name;
    double level = 0.0;
};

// One step of a plan: train a skill by codex or by chip.
struct PathAllocation {
    std::string skill;
    double current_points = 0.0;
    double added_points = 0.0;
    std::string method;  // "codex" or "chip"
    std::optional<std::string> codex_category;
    double cost = 0.0;
    double gain = 0.0;  // levels (profession plan) or HP (HP plan)
};

struct PathResult {
    double total_cost = 0.0;
    std::vector<PathAllocation> allocations;
    bool feasible = false;
    bool hp_plan = false;  // the JSON form names the gain "hpGain", else "levelGain"
};
// {"totalCost", "allocations": [{"skill", "currentPoints", "addedPoints", "method", "codexCategory",
// "cost", "levelGain" | "hpGain"}], "feasible"}.
void to_json(Json& j, const PathResult& result);

// Skill name -> "none" (never train it), "codex" or "chip".
using MethodOverrides = std::map<std::string, std::string>;
// Skill name -> markup in percent; 100 where absent.
using SkillMarkups = std::map<std::string, double>;

std::set<std::string> build_attribute_skill_set(const std::vector<SkillMeta>& skill_metadata);
double effective_points(double points, const std::string& skill_name, const std::set<std::string>& attribute_skills);

// Whole points (cut towards zero) times weight, attributes twentyfold, over 10000; unrounded.
double calculate_profession_level(const SkillValues& skill_values, const std::vector<SkillWeight>& profession_skills,
                                  const std::set<std::string>& attribute_skills = {});
// Every profession's level, in list order.
std::vector<ProfessionLevel> calculate_all_profession_levels(const SkillValues& skill_values,
                                                             const std::vector<ProfessionMeta>& professions,
                                                             const std::vector<SkillMeta>& skill_metadata = {});
// 80 plus effective points / HPIncrease of every HP-giving skill; points are not cut here.
double calculate_hp(const SkillValues& skill_values, const std::vector<SkillMeta>& skill_metadata);

std::optional<std::string> get_codex_category(std::string_view skill_name);
// In the order HP, Loot, Defense, each when the skill earns it.
std::vector<Badge> get_skill_badges(const std::string& skill_name, const std::vector<SkillMeta>& skill_metadata);

PathResult find_cheapest_profession_path(const SkillValues& current_skills,
                                         const std::vector<SkillWeight>& profession_skills, double current_level,
                                         double target_level, const SkillMarkups& markups = {},
                                         const MethodOverrides& method_overrides = {},
                                         const std::set<std::string>& attribute_skills = {});
PathResult find_cheapest_hp_path(const SkillValues& current_skills, const std::vector<SkillMeta>& skill_metadata,
                                 double current_hp, double target_hp, const SkillMarkups& markups = {},
                                 const MethodOverrides& method_overrides = {});

}  // namespace quillane
