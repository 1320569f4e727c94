// The generic item view's configurations: value rules with their units and dashes, the page types'
// own rules, and the image kinds.
#include <string>

#include <gtest/gtest.h>

#include "data/wiki_item_configs.h"

namespace quillane::wiki {

namespace {

// The text of a labelled row of a configuration's tier-1 card or one of its sections.
std::string value_of(const ItemTypeConfig& config, const std::string& label, const Json& item, bool tier1) {
    // The flag is needed because one label can sit in both places with its own value: "Max TT" is
    // looked up on the card in one case and in a section in another. Within either place the first
    // row with the label wins.
    if (tier1) {
        for (const ItemRow& row : config.tier1)
            if (row.label == label) return row.value(item);
    } else {
        for (const ItemSection& section : config.sections)
            for (const ItemRow& row : section.rows)
                if (row.label == label) return row.value(item);
    }
    // A missing row gives a text that differs from the "-" of a missing value, so a renamed or
    // dropped label fails its case instead of passing as an empty value.
    return "(no row)";
}

}  // namespace

// Each case reads one labelled row from a small record. A missing or non-numeric value must give
// "-" without its unit: a Weight of "heavy" reads "-", not "- kg".
TEST(WikiItemConfigs, ValuesCarryTheirUnitsAndADashAlone) {
    // Decimals belong to the row, not to the unit: a Decay of 0.5 has four places on finder
    // amplifiers and two on sights. Exact halves go to the even digit, so 0.125 is 12.5 percent
    // and shows 12%, and 71.25 shows 71.2%. For enhancers a Tier of 0 under Properties gives way
    // to the outer Tier 3, while a 2 there wins.
    const struct {
        const char* page_type;
        const char* label;
        bool tier1;
        Json item;
        std::string text;
    } cases[] = {
        {"items", "Max TT", true, Json::object(), "-"},
        {"items", "Max TT", false, Json{{"Properties", {{"Economy", {{"MaxTT", 1.5}}}}}}, "1.50 PED"},
        {"items", "Weight", false, Json{{"Properties", {{"Weight", 2}}}}, "2 kg"},
        {"items", "Weight", false, Json{{"Properties", {{"Weight", "heavy"}}}}, "-"},
        {"absorbers", "Absorption", true, Json{{"Properties", {{"Economy", {{"Absorption", 0.125}}}}}}, "12%"},
        {"absorbers", "Efficiency", true, Json{{"Properties", {{"Economy", {{"Efficiency", 71.25}}}}}}, "71.2%"},
        {"finderamplifiers", "Efficiency", true, Json{{"Properties", {{"Efficiency", 8}}}}, "8.0"},
        {"finderamplifiers", "Decay", true, Json{{"Properties", {{"Economy", {{"Decay", 0.5}}}}}}, "0.5000 PEC"},
        {"sightsscopes", "Decay", false, Json{{"Properties", {{"Economy", {{"Decay", 0.5}}}}}}, "0.50 PEC"},
        {"enhancers", "Tier", false, Json{{"Tier", 3}, {"Properties", {{"Tier", 0}}}}, "3"},
        {"enhancers", "Tier", false, Json{{"Tier", 3}, {"Properties", {{"Tier", 2}}}}, "2"},
        {"enhancers", "Value", false, Json{{"Properties", {{"Economy", {{"Value", 4}, {"MaxTT", 1}}}}}}, "4.00 PED"},
        {"materials", "Value", true, Json{{"Properties", {{"Economy", {{"MaxTT", 0.01}}}}}}, "0.01 PED"},
        {"sightsscopes", "Zoom", true, Json{{"Properties", {{"Zoom", 4}}}}, "4.0x"},
        {"storagecontainers", "Weight Capacity", false, Json{{"Properties", {{"WeightCapacity", 20}}}}, "20.0 kg"},
        {"capsules", "Mob", false, Json{{"Mob", {{"Name", "Atrox"}}}}, "Atrox"},
        {"clothing", "Gender", false, Json::object(), "-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(value_of(item_type_config(c.page_type), c.label, c.item, c.tier1), c.text)
            << c.page_type << " " << c.label;
}

TEST(WikiItemConfigs, FourteenPageTypesAndEveryOtherIsAPlainItem) {
    EXPECT_EQ(TYPE_CONFIGS.size(), 14U);
    // No configuration exists for this page type, so the checks below describe the fallback: one
    // Economy section, both effect keys and a badge taken from Properties.Type.
    const ItemTypeConfig unknown = item_type_config("mobs-maturities");
    ASSERT_EQ(unknown.sections.size(), 1U);
    EXPECT_EQ(unknown.sections[0].title, "Economy");
    EXPECT_EQ(unknown.effects_keys, (std::vector<std::string>{"EffectsOnEquip", "EffectsOnUse"}));
    EXPECT_EQ(unknown.badge(Json{{"Properties", {{"Type", "Junk"}}}}), "Junk");
    EXPECT_TRUE(item_type_config("clothing").show_set_info);
    EXPECT_TRUE(item_type_config("armorplatings").defense_grid);
    // Capsules show no badge even when the record has a Type, unlike the fallback above.
    EXPECT_EQ(item_type_config("capsules").badge(Json{{"Properties", {{"Type", "X"}}}}), "");

    EXPECT_EQ(item_image_kind("furniture"), "furniture");
    EXPECT_EQ(item_image_kind("sightsscopes"), "scope");
    EXPECT_EQ(item_image_kind("mindforceimplants"), "implant");
    // Plain items and unknown page types have no image kind. The empty optional keeps that apart
    // from a kind that happens to be an empty text.
    EXPECT_EQ(item_image_kind("items"), std::nullopt);
    EXPECT_EQ(item_image_kind("mobs-maturities"), std::nullopt);
}

}  // namespace quillane::wiki
