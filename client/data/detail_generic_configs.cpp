// The rows the detail card's generic Details sheet shows per page type.
#include <map>
#include <vector>

#include "data/detail_sheet.h"
#include "data/wiki_formatters.h"
#include "data/wiki_formulas.h"
#include "data/wiki_values.h"

namespace quillane::card {

namespace {

using Keys = std::vector<std::string>;
using Rule = std::function<std::string(const Json&)>;

// Returns a copy, or a null value when the path leads nowhere. The rules below can then test the
// type alone and need no separate check for a missing field.
Json generic_value(const Json& record, const Keys& path) {
    const Json* found = wiki::deep_find(record, path);
    return found != nullptr ? *found : Json();
}

// The text, or "-" when absent or empty; a number reads as its plain text.
Rule text_rule(Keys path) {
    // The closure owns its path, so a rule stays usable after the arguments that made it are gone.
    // The "-" is wrapped in std::string because every return of a lambda without a stated return
    // type must have the same type.
    return [path = std::move(path)](const Json& record) {
        const Json value = generic_value(record, path);
        if (value.is_string()) return value.get<std::string>().empty() ? std::string("-") : value.get<std::string>();
        if (value.is_number()) return wiki::fmt_int(value);
        return std::string("-");
    };
}

// N decimals and the unit, which follows the "-" of an absent number too.
Rule dec_rule(Keys path, int decimals, std::string unit = {}) {
    return [path = std::move(path), decimals, unit = std::move(unit)](const Json& record) {
        return wiki::fmt_fixed(generic_value(record, path), decimals) + unit;
    };
}

// N decimals and the unit, or "-" alone when the number is absent or zero.
Rule dec_or_dash_rule(Keys path, int decimals, std::string unit) {
    return [path = std::move(path), decimals, unit = std::move(unit)](const Json& record) {
        // The number is parsed only to decide whether there is something to show; the formatting
        // works on the JSON value itself.
        const Json value = generic_value(record, path);
        const auto number = wiki::as_strict_number(value);
        if (!number || number->is_zero()) return std::string("-");
        return wiki::fmt_fixed(value, decimals) + unit;
    };
}

// Anything that is not strictly a number is replaced with null before formatting, so text in a
// number field is never passed on. The unit is appended whatever the formatter returns, as in
// dec_rule.
Rule int_rule(Keys path, std::string unit = {}) {
    return [path = std::move(path), unit = std::move(unit)](const Json& record) {
        return wiki::fmt_int(wiki::as_strict_number(generic_value(record, path)) ? generic_value(record, path)
                                                                                 : Json()) +
               unit;
    };
}

// Hands the stored value over unscaled; turning a fraction into a percentage and handling an
// absent one are left to fmt_percent.
Rule frac_rule(Keys path) {
    return [path = std::move(path)](const Json& record) { return wiki::fmt_percent(generic_value(record, path)); };
}

// Relies on the texts being non-empty: the separator depends on whether anything has been joined
// yet, so an empty first text would leave no comma behind it. list_rule filters empty texts out
// beforehand.
std::string join_texts(const std::vector<std::string>& texts) {
    if (texts.empty()) return "-";
    std::string joined;
    for (const std::string& text : texts) {
        if (!joined.empty()) joined += ", ";
        joined += text;
    }
    return joined;
}

// The texts of a list, or the Name of each of its entries when by_name.
Rule list_rule(Keys path, bool by_name) {
    return [path = std::move(path), by_name](const Json& record) {
        const Json list = generic_value(record, path);
        std::vector<std::string> texts;
        // A value that is not a list leaves the texts empty, and the row then reads "-" just as
        // for an empty list. Entries without a usable text are skipped without a gap.
        if (list.is_array()) {
            for (const Json& entry : list) {
                const Json name = by_name ? wiki::deep_get(entry, {"Name"}) : entry;
                if (name.is_string() && !name.get<std::string>().empty()) texts.push_back(name.get<std::string>());
            }
        }
        return join_texts(texts);
    };
}

// Takes no path because the number of uses is computed from the whole record, not read from one
// field.
Rule uses_rule() {
    return [](const Json& record) { return wiki::fmt_int(wiki::weapon_total_uses(record)); };
}

// Paths used by several page types. A rule takes its path by value, so each one works on its own
// copy of these constants.
const Keys P_TYPE{"Properties", "Type"};
const Keys P_WEIGHT{"Properties", "Weight"};
const Keys E_MAX_TT{"Properties", "Economy", "MaxTT"};
const Keys E_MIN_TT{"Properties", "Economy", "MinTT"};
const Keys E_DECAY{"Properties", "Economy", "Decay"};
const Keys P_STRENGTH{"Properties", "Strength"};
const Keys P_FLEXIBILITY{"Properties", "Flexibility"};
const Keys P_ROD_CATEGORY{"Properties", "RodCategory"};

// Takes any callable that turns a record into text, which is why plain functions such as
// enhancer_tier can stand beside the rule makers in the tables.
GenericRow row(std::string label, Rule rule) { return {std::move(label), std::move(rule)}; }

// The Economy rows shared by reels, blanks, lines and lures, so a change here shows on all four.
// The weight keeps two decimals, where most other tables use whole kilograms. Rods list their own
// rows because they also have an ammo burn.
std::vector<GenericRow> tackle_economy() {
    return {row("Max TT", dec_rule(E_MAX_TT, 2, " PED")), row("Decay", dec_rule(E_DECAY, 2, " PEC")),
            row("Weight", dec_rule(P_WEIGHT, 2, " kg"))};
}

// A fish with preferred lures gets a pointer to them even if it also has a MinDepth. Otherwise a
// number or a text is taken, so 12 reads "12 m" and "5-10" reads "5-10 m". The "-" of a missing
// depth carries no unit.
std::string fish_min_depth(const Json& record) {
    const Json lures = generic_value(record, {"Properties", "PreferredLures"});
    if (lures.is_array() && !lures.empty()) return "See preferred lures";
    const Json depth = generic_value(record, {"Properties", "MinDepth"});
    if (depth.is_number()) return wiki::fmt_int(depth) + " m";
    if (depth.is_string() && !depth.get<std::string>().empty()) return depth.get<std::string>() + " m";
    return "-";
}

std::string enhancer_tier(const Json& record) {
    // The tier may sit under Properties or at the top of the record, and the nested one wins when
    // it is a number, 0 included. If neither is a number, null goes to the formatter.
    Json tier = generic_value(record, {"Properties", "Tier"});
    if (!wiki::as_strict_number(tier)) tier = generic_value(record, {"Tier"});
    return wiki::fmt_int(wiki::as_strict_number(tier) ? tier : Json());
}

// Builds the table from page type to sheet. Each entry is filled by position: the titled sections
// with their rows, then the record keys that hold effects, then a flag that is true for
// armorplatings only. Changing the order of the fields in GenericConfig would break these lists.
// The std::less<> comparator lets generic_config search with a string_view without building a
// string.
std::map<std::string, GenericConfig, std::less<>> make_generic_configs() {
    const std::vector<std::string> equip{"EffectsOnEquip"};
    std::map<std::string, GenericConfig, std::less<>> configs;
    // Clothing also names a plain "Effects" key, which the shared equip list doesn't have.
    configs["clothing"] = {{{"Properties",
                             {row("Type", text_rule(P_TYPE)), row("Slot", text_rule({"Properties", "Slot"})),
                              row("Gender", text_rule({"Properties", "Gender"}))}},
                            {"Economy",
                             {row("Max TT", dec_rule(E_MAX_TT, 2, " PED")),
                              row("Min TT", dec_rule(E_MIN_TT, 2, " PED")), row("Weight", int_rule(P_WEIGHT, " kg"))}}},
                           {"EffectsOnEquip", "Effects"},
                           false};
    // The row labelled Value reads the same MaxTT field that other page types show as Max TT.
    configs["materials"] = {{{"Properties", {row("Type", text_rule(P_TYPE)), row("Weight", int_rule(P_WEIGHT, " kg"))}},
                             {"Economy", {row("Value", dec_rule(E_MAX_TT, 2, " PED"))}}},
                            {},
                            false};
    // Here Max TT and Value are two separate fields. The tier goes through enhancer_tier instead
    // of int_rule because it can be in two places.
    configs["enhancers"] = {
        {{"Properties",
          {row("Type", text_rule(P_TYPE)), row("Tier", enhancer_tier), row("Tool", text_rule({"Properties", "Tool"})),
           row("Socket", int_rule({"Properties", "Socket"}))}},
         {"Economy",
          {row("Max TT", dec_rule(E_MAX_TT, 2, " PED")),
           row("Value", dec_rule({"Properties", "Economy", "Value"}, 2, " PED")),
           row("Weight", int_rule(P_WEIGHT, " kg"))}}},
        {},
        false};
    // The only page type in the table whose effects are read from EffectsOnConsume.
    configs["stimulants"] = {
        {{"Properties", {row("Type", text_rule(P_TYPE)), row("Weight", int_rule(P_WEIGHT, " kg"))}},
         {"Economy", {row("Max TT", dec_rule(E_MAX_TT, 2, " PED"))}}},
        {"EffectsOnConsume"},
        false};
    // These properties come from the linked Mob and Profession objects at the top of the record,
    // not from Properties.
    configs["capsules"] = {{{"Properties",
                             {row("Mob", text_rule({"Mob", "Name"})), row("Mob Type", text_rule({"Mob", "Type"})),
                              row("Profession", text_rule({"Profession", "Name"}))}},
                            {"Economy", {row("Max TT", dec_rule(E_MAX_TT, 2, " PED"))}}},
                           {},
                           false};
    configs["furniture"] = {
        {{"Properties", {row("Type", text_rule(P_TYPE)), row("Weight", int_rule(P_WEIGHT, " kg"))}},
         {"Economy", {row("Max TT", dec_rule(E_MAX_TT, 2, " PED")), row("Min TT", dec_rule(E_MIN_TT, 2, " PED"))}}},
        {},
        false};
    // The weight a container can hold keeps one decimal, so 12.5 stays 12.5 kg, while its own
    // weight is shown as a whole number.
    configs["storagecontainers"] = {
        {{"Capacity",
          {row("Item Capacity", int_rule({"Properties", "ItemCapacity"})),
           row("Weight Capacity", dec_rule({"Properties", "WeightCapacity"}, 1, " kg"))}},
         {"Economy",
          {row("Max TT", dec_rule(E_MAX_TT, 2, " PED")), row("Min TT", dec_rule(E_MIN_TT, 2, " PED")),
           row("Weight", int_rule(P_WEIGHT, " kg"))}}},
        {},
        false};
    // The aspect ratio is read as text, so a form like "16:9" passes through unchanged.
    configs["signs"] = {{{"Display",
                          {row("Aspect Ratio", text_rule({"Properties", "Display", "AspectRatio"})),
                           row("Item Points", int_rule({"Properties", "ItemPoints"}))}},
                         {"Economy",
                          {row("Max TT", dec_rule(E_MAX_TT, 2, " PED")),
                           row("Cost", dec_rule({"Properties", "Economy", "Cost"}, 2, " PED"))}}},
                        {},
                        false};
    // Zoom uses the rule that drops the unit, so a missing or zero zoom reads "-" and not "-x".
    // Efficiency keeps its "%" even after a dash.
    configs["sightsscopes"] = {{{"Performance",
                                 {row("Zoom", dec_or_dash_rule({"Properties", "Zoom"}, 1, "x")),
                                  row("Efficiency", dec_rule({"Properties", "Economy", "Efficiency"}, 1, "%"))}},
                                {"Economy",
                                 {row("Max TT", dec_rule(E_MAX_TT, 2, " PED")),
                                  row("Decay", dec_rule(E_DECAY, 2, " PEC")), row("Uses", uses_rule())}}},
                               equip,
                               false};
    // Efficiency is read from under Economy here, as for sights and scopes; finder amplifiers keep
    // it directly under Properties. Mixing up the two paths would show only dashes.
    configs["absorbers"] = {
        {{"Performance",
          {row("Efficiency", dec_rule({"Properties", "Economy", "Efficiency"}, 1, "%")),
           row("Absorption", frac_rule({"Properties", "Economy", "Absorption"}))}},
         {"Economy",
          {row("Max TT", dec_rule(E_MAX_TT, 2, " PED")), row("Min TT", dec_rule(E_MIN_TT, 2, " PED")),
           row("Decay", dec_rule(E_DECAY, 2, " PEC"))}}},
        equip,
        false};
    // Decay is shown with four decimals instead of the two used elsewhere, so 0.0525 is not cut to
    // two digits. It stands under Performance, and Efficiency has no unit.
    configs["finderamplifiers"] = {
        {{"Performance",
          {row("Efficiency", dec_rule({"Properties", "Efficiency"}, 1)), row("Decay", dec_rule(E_DECAY, 4, " PEC"))}},
         {"Economy",
          {row("Max TT", dec_rule(E_MAX_TT, 2, " PED")), row("Min TT", dec_rule(E_MIN_TT, 2, " PED")),
           row("Uses", uses_rule())}}},
        equip,
        false};
    // Total Defense is computed from the whole record by armor_total_defense, so it needs its own
    // lambda instead of a path rule.
    configs["armorplatings"] = {
        {{"Key Stats",
          {row("Total Defense",
               [](const Json& record) { return wiki::fmt_fixed(wiki::armor_total_defense(record), 1); }),
           row("Durability", int_rule({"Properties", "Economy", "Durability"}))}},
         {"Economy", {row("Max TT", dec_rule(E_MAX_TT, 2, " PED")), row("Min TT", dec_rule(E_MIN_TT, 2, " PED"))}}},
        equip,
        true};
    configs["mindforceimplants"] = {
        {{"Properties",
          {row("Max Prof. Level", int_rule({"Properties", "MaxProfessionLevel"})),
           row("Weight", int_rule(P_WEIGHT, " kg"))}},
         {"Economy",
          {row("Max TT", dec_rule(E_MAX_TT, 2, " PED")), row("Min TT", dec_rule(E_MIN_TT, 2, " PED")),
           row("Absorption", frac_rule({"Properties", "Economy", "Absorption"}))}}},
        equip,
        false};
    configs["fishingrods"] = {
        {{"Performance",
          {row("Rod Type", text_rule({"Properties", "RodType"})), row("Strength", dec_rule(P_STRENGTH, 2)),
           row("Flexibility", dec_rule(P_FLEXIBILITY, 2))}},
         {"Skill",
          {row("Profession", text_rule({"Profession", "Name"})),
           row("Min Lv", int_rule({"Properties", "Skill", "LearningIntervalStart"})),
           row("Max Lv", int_rule({"Properties", "Skill", "LearningIntervalEnd"})),
           row("SiB",
               [](const Json& record) {
                   // Only a boolean true reads "Yes". A missing field, a null or a number such as
                   // 1 reads "No", so this row never shows a dash.
                   const Json sib = generic_value(record, {"Properties", "Skill", "IsSiB"});
                   return sib.is_boolean() && sib.get<bool>() ? std::string("Yes") : std::string("No");
               })}},
         {"Economy",
          {row("Max TT", dec_rule(E_MAX_TT, 2, " PED")), row("Decay", dec_rule(E_DECAY, 2, " PEC")),
           row("Ammo Burn", int_rule({"Properties", "Economy", "AmmoBurn"})),
           row("Weight", dec_rule(P_WEIGHT, 2, " kg"))}}},
        equip,
        false};
    // Reels, blanks and lines name the rods they fit through RodCategory, while a rod's own type
    // is read from RodType.
    configs["fishingreels"] = {
        {{"Performance",
          {row("Strength", dec_rule(P_STRENGTH, 2)), row("Speed", dec_rule({"Properties", "Speed"}, 2)),
           row("Fits Rod", text_rule(P_ROD_CATEGORY))}},
         {"Economy", tackle_economy()}},
        equip,
        false};
    configs["fishingblanks"] = {
        {{"Performance",
          {row("Strength", dec_rule(P_STRENGTH, 2)), row("Flexibility", dec_rule(P_FLEXIBILITY, 2)),
           row("Fits Rod", text_rule(P_ROD_CATEGORY))}},
         {"Economy", tackle_economy()}},
        equip,
        false};
    // A line without a length, or with 0, reads "-" without the unit; the depth of a lure below is
    // treated the same way.
    configs["fishinglines"] = {
        {{"Performance",
          {row("Strength", dec_rule(P_STRENGTH, 2)), row("Flexibility", dec_rule(P_FLEXIBILITY, 2)),
           row("Length", dec_or_dash_rule({"Properties", "Length"}, 2, " m")),
           row("Fits Rod", text_rule(P_ROD_CATEGORY))}},
         {"Economy", tackle_economy()}},
        equip,
        false};
    configs["fishinglures"] = {{{"Performance",
                                 {row("Lure Type", text_rule({"Properties", "LureType"})),
                                  row("Depth", dec_or_dash_rule({"Properties", "Depth"}, 2, " m")),
                                  row("Quality", dec_rule({"Properties", "Quality"}, 2))}},
                                {"Economy", tackle_economy()}},
                               equip,
                               false};
    // Biomes are plain strings while lures and planets are objects with a Name, which is what the
    // last argument of list_rule chooses. With the wrong choice the row would read "-".
    configs["fishes"] = {{{"Catch",
                           {row("Difficulty", text_rule({"Properties", "Difficulty"})),
                            row("Rarity", text_rule({"Properties", "Rarity"})), row("Min Depth", fish_min_depth),
                            row("Family", text_rule({"Species", "Name"}))}},
                          {"Classifications",
                           {row("Biomes", list_rule({"Properties", "Biomes"}, false)),
                            row("Time of Day",
                                [](const Json& record) {
                                    // The time of day is passed on as stored, null included, since
                                    // fmt_time_window does the formatting.
                                    return fmt_time_window(generic_value(record, {"Properties", "TimeOfDay"}));
                                }),
                            row("Lures", list_rule({"Properties", "PreferredLures"}, true)),
                            row("Planets", list_rule({"Planets"}, true))}}},
                         {},
                         false};
    return configs;
}

}  // namespace

// The table is built on the first call and then only read; the language makes that initialisation
// safe when several threads arrive at once. The result is a copy, so a caller may change it
// without affecting later calls.
GenericConfig generic_config(std::string_view page_type) {
    static const std::map<std::string, GenericConfig, std::less<>> configs = make_generic_configs();
    const auto found = configs.find(page_type);
    if (found != configs.end()) return found->second;
    // A page type that isn't in the table gets this general economy sheet instead of an error. It
    // looks for effects on equip and on use, so a new type shows something useful before it has an
    // entry of its own.
    return {{{"Economy",
              {row("Max TT", dec_rule(E_MAX_TT, 2, " PED")), row("Min TT", dec_rule(E_MIN_TT, 2, " PED")),
               row("Decay", dec_rule(E_DECAY, 2, " PEC")), row("Weight", int_rule(P_WEIGHT, " kg"))}}},
            {"EffectsOnEquip", "EffectsOnUse"},
            false};
}

// Looks up the sheet's layout and passes it to the overload with three arguments, which does the
// work. Call that one directly to use a layout that isn't in the table.
DetailSheet details_sheet(const Json& record, std::string_view page_type) {
    return details_sheet(record, page_type, generic_config(page_type));
}

}  // namespace quillane::card
