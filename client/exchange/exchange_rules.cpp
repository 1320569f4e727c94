/*
 * Decides from a record's type, sub-type and name whether its markup is a percentage, and turns
 * markup values into display text. The type tables and the limited tag found in the name together
 * settle the kind. Formatting first reads the value as a number, then chooses the number of
 * decimals from its size. Nothing is kept between calls.
 */
#include "exchange/exchange_rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include "core/json_field.h"
#include "core/text_format.h"

namespace quillane {
namespace {

constexpr std::array<std::string_view, 5> STACKABLE_TYPES = {"Capsule", "Enhancer", "Material", "Strongbox",
                                                             "Consumable"};
constexpr std::array<std::string_view, 21> CONDITION_TYPES = {"Pet",
                                                              "Armor",
                                                              "Finder",
                                                              "Weapon",
                                                              "Refiner",
                                                              "Scanner",
                                                              "Vehicle",
                                                              "Absorber",
                                                              "ArmorSet",
                                                              "Clothing",
                                                              "MiscTool",
                                                              "Excavator",
                                                              "EffectChip",
                                                              "MedicalChip",
                                                              "MedicalTool",
                                                              "ArmorPlating",
                                                              "FinderAmplifier",
                                                              "WeaponAmplifier",
                                                              "MindforceImplant",
                                                              "TeleportationChip",
                                                              "WeaponVisionAttachment"};
constexpr std::array<std::string_view, 2> ABSOLUTE_MARKUP_MATERIAL_TYPES = {"Deed", "Share"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& set, std::string_view value) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

// The number of a markup value: numbers as they are, texts that hold a whole number text.
std::optional<double> markup_number(const Json& value) {
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    // from_chars ignores the locale and stops at the first character it can't use, so the end
    // check below rejects trailing text: " 12.5 " gives 12.5, while "12.5%" gives nothing.
    double number = 0;
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    const auto [at, error] = std::from_chars(begin, end, number);
    if (error != std::errc() || at != end) return std::nullopt;
    return number;
}

// The exchange's decimals rule: tiny amounts get up to four decimals (scientific below that);
// with extra precision a value keeps the two, three or four decimals it needs.
std::string number_text(double v, bool extra_precision) {
    const double magnitude = std::fabs(v);
    int decimals = 2;
    // For 0.004 the loop goes from two decimals to three, as 0.004 * 100 is below 1 and 0.004 *
    // 1000 is not. 0.00004 stays below 1 even at four and becomes scientific. Zero skips this
    // branch.
    if (magnitude > 0 && magnitude < 0.01) {
        while (decimals < 4 && magnitude * std::pow(10.0, decimals) < 1) ++decimals;
        if (magnitude * 1e4 < 1) return fmt::format("{:.2e}", v);
    } else if (extra_precision) {
        auto near = [v](int d) {
            const double scale = std::pow(10.0, d);
            return std::fabs(v - std::round(v * scale) / scale) <= 1e-9;
        };
        // Takes the fewest decimals that reproduce the value to within 1e-9: 1.5 gets two, 1.125
        // three, and what needs more is rounded to four.
        decimals = near(2) ? 2 : near(3) ? 3 : 4;
    }
    return format_grouped(v, decimals);
}

}  // namespace

bool is_limited(std::string_view name) {
    std::size_t line_start = 0;
    while (line_start <= name.size()) {
        std::size_t line_end = name.find('\n', line_start);
        if (line_end == std::string_view::npos) line_end = name.size();
        const std::string_view line = name.substr(line_start, line_end - line_start);
        const auto open = line.find('(');
        if (open != std::string_view::npos) {
            // Looking from the first parenthesis and the first "L" after it is enough: if a later
            // pair had a closing parenthesis behind it, so would these. In "Sword (C,L)" they are
            // at 6, 9 and 10.
            const auto capital = line.find('L', open + 1);
            if (capital != std::string_view::npos && line.find(')', capital + 1) != std::string_view::npos) return true;
        }
        line_start = line_end + 1;
    }
    return false;
}

bool is_percent_markup(const Json& slim) {
    if (!slim.is_object()) return false;
    const std::string type = json_field<std::string>(slim, "t").value_or("");
    const std::string name = json_field<std::string>(slim, "n").value_or("");
    const bool limited = is_limited(name);
    const bool blueprint = type == "Blueprint";
    // A limited blueprint is judged like a stackable item, sub-type included; an unlimited one
    // falls through and ends up absolute, because the last line needs the limited tag as well.
    if (one_of(STACKABLE_TYPES, type) || (blueprint && limited)) {
        const std::string sub_type = json_field<std::string>(slim, "st").value_or("");
        return !one_of(ABSOLUTE_MARKUP_MATERIAL_TYPES, sub_type);
    }
    const bool has_condition = blueprint || one_of(CONDITION_TYPES, type);
    return has_condition && limited;
}

std::string format_markup(const Json& value, bool absolute) {
    if (value.is_null()) return "Negotiable";
    const std::optional<double> number = markup_number(value);
    // Texts such as "inf" and "nan" do parse as numbers, so the finite check is needed besides the
    // empty one.
    if (!number || !std::isfinite(*number)) return "N/A";
    const double v = *number;
    // Extra precision applies below 5 PED here and below 105 % for percent markups: 3.125 keeps
    // three decimals, 250.125 gets two.
    if (absolute) return "+" + number_text(v, v < 5);
    if (v >= 10'000'000) return fmt::format("{:.2e}%", v);
    return number_text(v, v < 105) + "%";
}

}  // namespace quillane
