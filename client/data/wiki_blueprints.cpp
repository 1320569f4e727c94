/*
 * Works out a blueprint's skill interval and its craft amount text from the Properties of its
 * JSON. The interval prefers the blueprint's own bounds and falls back on the level table; absent
 * values travel as JSON null until the end.
 */
#include "data/wiki_blueprints.h"

#include <cmath>

#include "data/wiki_formatters.h"
#include "data/wiki_values.h"

namespace quillane::wiki {

const std::map<int, Json> LEVEL_TO_MIN_PROFESSION = {
    {1, 0},  {2, 2.5},   {3, 5},   {4, 7.5}, {5, 10},  {6, 12.5}, {7, 15},  {8, 17.5},
    {9, 20}, {10, 22.5}, {11, 30}, {12, 44}, {13, 57}, {14, 71},  {15, 85},
};

namespace {

// The table's start for a whole-number level, if the table has the level.
const Json* table_start(const Json& level) {
    const auto number = as_strict_number(level);
    // Fractions and NaN fail the trunc comparison, and the bound of 1000 keeps the cast to int in
    // range.
    if (!number || std::trunc(number->value) != number->value || std::abs(number->value) > 1000) return nullptr;
    const auto found = LEVEL_TO_MIN_PROFESSION.find(static_cast<int>(number->value));
    return found != LEVEL_TO_MIN_PROFESSION.end() ? &found->second : nullptr;
}

bool number_present(const Json& value) { return as_strict_number(value).has_value(); }

}  // namespace

std::optional<std::pair<Json, Json>> blueprint_level_range(const Json& blueprint) {
    const Json level = deep_get(blueprint, {"Properties", "Level"});
    Json start = deep_get(blueprint, {"Properties", "Skill", "LearningIntervalStart"});
    Json end = deep_get(blueprint, {"Properties", "Skill", "LearningIntervalEnd"});
    const Json* table = table_start(level);
    if (start.is_null() && table != nullptr) start = *table;
    // Level 5 without bounds gives 10 to 15. With its own start of 12 and no end, the start
    // differs from the table's 10, so the end stays null and the pair is returned with one bound
    // known.
    if (end.is_null() && number_present(start) && table != nullptr &&
        as_strict_number(start)->value == as_strict_number(*table)->value) {
        WikiSum sum;
        sum.add(start);
        sum.add(Json(5));
        end = sum.result().json();
    }
    if (start.is_null() && end.is_null()) return std::nullopt;
    return std::pair{start, end};
}

std::string craft_amount_text(const Json& blueprint) {
    const Json low = deep_get(blueprint, {"Properties", "MinimumCraftAmount"});
    const Json high = deep_get(blueprint, {"Properties", "MaximumCraftAmount"});
    const bool has_low = !low.is_null();
    const bool has_high = !high.is_null();
    if (has_low && has_high) {
        // Compares the JSON values rather than their texts, so two different amounts show as a
        // range even if fmt_int were to write them alike.
        if (low == high) return fmt_int(low);
        return fmt_int(low) + " - " + fmt_int(high);
    }
    if (has_low) return fmt_int(low);
    if (has_high) return fmt_int(high);
    return "-";
}

}  // namespace quillane::wiki
