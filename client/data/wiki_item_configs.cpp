/*
 * Builds the description of what the generic item view shows for a page type and leaves reading
 * the record for later. Small factories such as fixed and figure return closures that turn a
 * record into text; row holds the standard closure of each label, and the config_ builders group
 * labels into tier-1 rows and sections. item_type_config finds a builder through TYPE_CONFIGS and
 * runs it, so a caller first gets a configuration and then calls its rules on a record. A value
 * row with nothing to show gives "-", while a badge gives an empty text.
 */
#include "data/wiki_item_configs.h"

#include "data/wiki_formatters.h"
#include "data/wiki_formulas.h"
#include "data/wiki_values.h"

namespace quillane::wiki {

namespace {

// Both the text shown for a missing value and the mark with_unit looks for in a formatter's
// result, so the two uses must stay the same text.
constexpr std::string_view CONFIG_ABSENT = "-";

// The text with its unit, or "-" alone when there is no value.
std::string with_unit(std::string text, std::string_view unit) {
    // Without this test a missing value would read "- PED". With it, "" and "-" both end as "-",
    // while "12.50" with " PED" gives "12.50 PED".
    if (text.empty() || text == CONFIG_ABSENT) return std::string(CONFIG_ABSENT);
    return text + std::string(unit);
}

// The path and unit are moved into the closure, because the rule lives on in a configuration after
// this call has returned. The unit brings its own leading blank; "%" has none.
ValueRule fixed(std::vector<std::string> path, int decimals, std::string unit = {}) {
    return [path = std::move(path), decimals, unit = std::move(unit)](const Json& item) {
        return with_unit(fmt_fixed(deep_get(item, path), decimals), unit);
    };
}

// As fixed, but through fmt_int, for values that have no set number of decimals.
ValueRule plain(std::vector<std::string> path, std::string unit = {}) {
    return [path = std::move(path), unit = std::move(unit)](const Json& item) {
        return with_unit(fmt_int(deep_get(item, path)), unit);
    };
}

// Takes strings as they stand and hands other kinds to plain_number_text; when that gives nothing,
// the empty text becomes "-". An empty string in the record shows as "-" too.
ValueRule text(std::vector<std::string> path) {
    return [path = std::move(path)](const Json& item) {
        const Json value = deep_get(item, path);
        if (value.is_string()) return with_unit(value.get<std::string>(), "");
        return with_unit(plain_number_text(value).value_or(std::string()), "");
    };
}

// For formats that need just the value. No unit is added here, so a sign such as a percent must
// come from the format itself.
ValueRule formatted(std::vector<std::string> path, std::string (*format)(const Json&)) {
    return [path = std::move(path), format](const Json& item) { return with_unit(format(deep_get(item, path)), ""); };
}

// Hands the whole record to the formula instead of one value at a path, since a derived figure can
// combine several properties. A null figure must leave the format as "" or "-" for the unit to be
// dropped.
ValueRule figure(Json (*formula)(const Json&), std::string (*format)(const Json&), std::string unit = {}) {
    return
        [formula, format, unit = std::move(unit)](const Json& item) { return with_unit(format(formula(item)), unit); };
}

// Separate from figure because fmt_fixed needs the number of decimals as a second argument and so
// does not fit a one-argument format pointer.
ValueRule figure_fixed(Json (*formula)(const Json&), int decimals, std::string unit = {}) {
    return [formula, decimals, unit = std::move(unit)](const Json& item) {
        return with_unit(fmt_fixed(formula(item), decimals), unit);
    };
}

// Properties.Tier, or the record's own Tier when that is absent or 0.
std::string tier_text(const Json& item) {
    const Json tier = deep_get(item, {"Properties", "Tier"});
    const auto number = as_strict_number(tier);
    // A value that as_strict_number rejects falls through to the record's own Tier just as 0 does.
    // That second value is not tested for 0.
    if (number && !number->is_zero()) return with_unit(fmt_int(tier), "");
    return with_unit(fmt_int(deep_get(item, {"Tier"})), "");
}

// The standard rule of each label.
ItemRow row(const std::string& label) {
    // Built once, on the first call, and only read afterwards; each row gets a copy of its rule.
    // "Max TT" and "TT Value" are two labels for one value.
    static const std::map<std::string, ValueRule, std::less<>> rules = {
        {"Max TT", fixed({"Properties", "Economy", "MaxTT"}, 2, " PED")},
        {"TT Value", fixed({"Properties", "Economy", "MaxTT"}, 2, " PED")},
        {"Min TT", fixed({"Properties", "Economy", "MinTT"}, 2, " PED")},
        {"Cost", fixed({"Properties", "Economy", "Cost"}, 2, " PED")},
        {"Decay", fixed({"Properties", "Economy", "Decay"}, 2, " PEC")},
        {"Weight", plain({"Properties", "Weight"}, " kg")},
        {"Efficiency", fixed({"Properties", "Economy", "Efficiency"}, 1, "%")},
        {"Absorption", formatted({"Properties", "Economy", "Absorption"}, fmt_percent)},
        {"Zoom", formatted({"Properties", "Zoom"}, fmt_zoom)},
        {"Total Uses", figure(weapon_total_uses, fmt_int)},
        {"Skill Mod", formatted({"Properties", "SkillModification"}, fmt_skill_pct)},
        {"Skill Bonus", text({"Properties", "SkillBonus"})},
        {"Min. Prof. Level", plain({"Properties", "MinProfessionLevel"})},
        {"Max Prof. Level", plain({"Properties", "MaxProfessionLevel"})},
        {"Total Defense", figure_fixed(armor_total_defense, 1)},
        {"Durability", plain({"Properties", "Economy", "Durability"})},
        {"Total Absorption", figure_fixed(armor_total_absorption, 1, " HP")},
        {"Type", text({"Properties", "Type"})},
        {"Slot", text({"Properties", "Slot"})},
        {"Gender", text({"Properties", "Gender"})},
        {"Tier", tier_text},
        {"Tool", text({"Properties", "Tool"})},
        {"Socket", plain({"Properties", "Socket"})},
        {"Mob", text({"Mob", "Name"})},
        {"Mob Type", text({"Mob", "Type"})},
        {"Profession", text({"Profession", "Name"})},
        {"Min Level", figure(get_min_level, fmt_int)},
        {"Item Capacity", plain({"Properties", "ItemCapacity"})},
        {"Weight Capacity", fixed({"Properties", "WeightCapacity"}, 1, " kg")},
        {"Aspect Ratio", text({"Properties", "Display", "AspectRatio"})},
        {"Item Points", plain({"Properties", "ItemPoints"})},
    };
    const auto found = rules.find(label);
    // A label without a rule still gives a row, which shows "-" for every record. A misspelt label
    // in a builder therefore shows up as a dash and not as an error.
    return {label,
            found != rules.end() ? found->second : ValueRule([](const Json&) { return std::string(CONFIG_ABSENT); })};
}

// The order of the labels is the order of the rows.
std::vector<ItemRow> rows(std::initializer_list<const char*> labels) {
    std::vector<ItemRow> out;
    for (const char* label : labels) out.push_back(row(label));
    return out;
}

// Stays clear of with_unit on purpose: an empty text means no badge, whereas "-" would be
// displayed as one. Values that are not strings give no badge either.
ValueRule badge_of(std::vector<std::string> path) {
    return [path = std::move(path)](const Json& item) {
        const Json value = deep_get(item, path);
        return value.is_string() ? value.get<std::string>() : std::string();
    };
}

// A real rule that returns "", since calling an empty std::function would throw
// std::bad_function_call.
ValueRule no_badge() {
    return [](const Json&) { return std::string(); };
}

// Also the fallback of item_type_config for unknown page types. The braces fill badge, tier-1
// rows, sections and effect keys in the order ItemTypeConfig declares them; the two flags keep
// their default of false.
ItemTypeConfig config_items() {
    return {badge_of({"Properties", "Type"}),
            rows({"Max TT"}),
            {{"Economy", rows({"Max TT", "Min TT", "Decay", "Weight"})}},
            {"EffectsOnEquip", "EffectsOnUse"}};
}

ItemTypeConfig config_clothing() {
    ItemTypeConfig config{
        badge_of({"Properties", "Slot"}),
        rows({"Max TT"}),
        {{"Properties", rows({"Type", "Slot", "Gender"})}, {"Economy", rows({"Max TT", "Min TT", "Weight"})}},
        {"EffectsOnEquip", "Effects"}};
    // The flag is set by name after the braces, which end before the two trailing bool members.
    config.show_set_info = true;
    return config;
}

ItemTypeConfig config_materials() {
    // "Value" has no standard rule in row, because its source differs by type: MaxTT here,
    // Economy.Value for enhancers. The same row serves tier 1 and the Economy section.
    const ItemRow value{"Value", fixed({"Properties", "Economy", "MaxTT"}, 2, " PED")};
    return {badge_of({"Properties", "Type"}),
            {value},
            {{"Properties", rows({"Type", "Weight"})}, {"Economy", {value}}},
            {}};
}

ItemTypeConfig config_enhancers() {
    // Unlike the "Value" of materials, this reads a property of its own, so it can stand beside
    // "Max TT" in one section.
    const ItemRow value{"Value", fixed({"Properties", "Economy", "Value"}, 2, " PED")};
    return {
        badge_of({"Properties", "Type"}),
        {},
        {{"Properties", rows({"Type", "Tier", "Tool", "Socket"})}, {"Economy", {row("Max TT"), value, row("Weight")}}},
        {}};
}

ItemTypeConfig config_stimulants() {
    return {badge_of({"Properties", "Type"}),
            rows({"Max TT"}),
            {{"Properties", rows({"Type", "Weight"})}, {"Economy", rows({"Max TT"})}},
            {"EffectsOnConsume"}};
}

ItemTypeConfig config_capsules() {
    return {no_badge(),
            rows({"Max TT"}),
            {{"Properties", rows({"Mob", "Mob Type", "Profession", "Min Level"})}, {"Economy", rows({"Max TT"})}},
            {}};
}

ItemTypeConfig config_furniture() {
    return {badge_of({"Properties", "Type"}),
            rows({"Max TT"}),
            {{"Properties", rows({"Type", "Weight"})}, {"Economy", rows({"Max TT", "Min TT"})}},
            {}};
}

ItemTypeConfig config_storagecontainers() {
    return {
        no_badge(),
        rows({"Max TT"}),
        {{"Capacity", rows({"Item Capacity", "Weight Capacity"})}, {"Economy", rows({"Max TT", "Min TT", "Weight"})}},
        {}};
}

ItemTypeConfig config_signs() {
    return {
        no_badge(),
        rows({"Max TT"}),
        {{"Display", rows({"Aspect Ratio", "Item Points"})}, {"Economy", rows({"Max TT", "Min TT", "Cost", "Weight"})}},
        {}};
}

ItemTypeConfig config_sightsscopes() {
    return {badge_of({"Properties", "Type"}),
            rows({"Efficiency", "Zoom"}),
            {{"General", rows({"Weight"})},
             {"Economy", rows({"Max TT", "Min TT", "Decay", "Total Uses"})},
             {"Skill", rows({"Skill Mod", "Skill Bonus"})}},
            {"EffectsOnEquip"}};
}

ItemTypeConfig config_absorbers() {
    return {no_badge(),
            rows({"Efficiency", "Absorption"}),
            {{"General", rows({"Weight", "Absorption"})}, {"Economy", rows({"Efficiency", "Max TT", "Min TT"})}},
            {"EffectsOnEquip"}};
}

// The standard rules do not fit: row's "Efficiency" reads Properties.Economy.Efficiency and adds
// "%", and its "Decay" has two decimals, too few to show 0.0042.
ItemTypeConfig config_finderamplifiers() {
    // A finder amplifier's efficiency is a plain figure of its own, and its decay is small.
    return {no_badge(),
            {{"Efficiency", fixed({"Properties", "Efficiency"}, 1)},
             {"Decay", fixed({"Properties", "Economy", "Decay"}, 4, " PEC")}},
            {{"General", rows({"Weight"})},
             {"Economy", rows({"Max TT", "Min TT", "Total Uses"})},
             {"Skill", rows({"Min. Prof. Level"})}},
            {"EffectsOnEquip"}};
}

ItemTypeConfig config_armorplatings() {
    ItemTypeConfig config{
        no_badge(),
        rows({"Total Defense", "Durability"}),
        {{"General", rows({"Weight"})}, {"Economy", rows({"Max TT", "Min TT", "Durability", "Total Absorption"})}},
        {"EffectsOnEquip"}};
    config.defense_grid = true;
    return config;
}

// "TT Value" in tier 1 and "Max TT" under Economy show the same MaxTT under different labels.
ItemTypeConfig config_mindforceimplants() {
    return {no_badge(),
            rows({"TT Value", "Absorption"}),
            {{"General", rows({"Weight", "Max Prof. Level"})}, {"Economy", rows({"Max TT", "Min TT", "Absorption"})}},
            {"EffectsOnEquip"}};
}

}  // namespace

// Holds pointers to the builders, not finished configurations, so filling this map at start-up
// runs none of them. The transparent std::less<> lets a string_view be looked up without making a
// string.
const std::map<std::string, ItemTypeConfig (*)(), std::less<>> TYPE_CONFIGS = {
    {"items", config_items},
    {"clothing", config_clothing},
    {"materials", config_materials},
    {"enhancers", config_enhancers},
    {"stimulants", config_stimulants},
    {"capsules", config_capsules},
    {"furniture", config_furniture},
    {"storagecontainers", config_storagecontainers},
    {"signs", config_signs},
    {"sightsscopes", config_sightsscopes},
    {"absorbers", config_absorbers},
    {"finderamplifiers", config_finderamplifiers},
    {"armorplatings", config_armorplatings},
    {"mindforceimplants", config_mindforceimplants},
};

// Runs the builder on each call, so the caller owns the result and can change it without touching
// anyone else's.
ItemTypeConfig item_type_config(std::string_view page_type_id) {
    const auto found = TYPE_CONFIGS.find(page_type_id);
    return found != TYPE_CONFIGS.end() ? found->second() : config_items();
}

// The kinds are listed because they do not follow from the ids: "sightsscopes" gives "scope" and
// "mindforceimplants" gives "implant". A page type added to TYPE_CONFIGS needs an entry here as
// well to have an image kind.
std::optional<std::string> item_image_kind(std::string_view page_type_id) {
    static const std::map<std::string, std::string, std::less<>> kinds = {
        {"clothing", "clothing"},
        {"materials", "material"},
        {"enhancers", "enhancer"},
        {"stimulants", "stimulant"},
        {"capsules", "capsule"},
        {"furniture", "furniture"},
        {"storagecontainers", "storagecontainer"},
        {"signs", "sign"},
        {"sightsscopes", "scope"},
        {"absorbers", "absorber"},
        {"finderamplifiers", "finderamplifier"},
        {"armorplatings", "armorplating"},
        {"mindforceimplants", "implant"},
    };
    const auto found = kinds.find(page_type_id);
    // No fallback here, unlike item_type_config: an unknown type gets a configuration but no image
    // kind.
    if (found == kinds.end()) return std::nullopt;
    return found->second;
}

std::string effects_heading(std::string_view key) {
    if (key == "EffectsOnEquip") return "On Equip";
    if (key == "EffectsOnUse") return "On Use";
    if (key == "EffectsOnConsume") return "On Consume";
    // Reached by the "Effects" key of clothing and by any key not listed above.
    return "Effects";
}

}  // namespace quillane::wiki
