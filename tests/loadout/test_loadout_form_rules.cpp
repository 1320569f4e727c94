// The loadout editor's item rules: the limited tag, ring slots, set pieces and damage previews.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "loadout/loadout_form_rules.h"

namespace quillane::loadout {
namespace {

// A name is limited when it ends in a bracketed group that follows a space and has a bare capital
// L among its comma-separated parts.
TEST(LoadoutFormRules, LimitedNames) {
    struct Case {
        const char* name;
        bool limited;
    };
    // Parts are compared untrimmed: "(M,L)" holds the part "L", while "(M, L)" holds " L" and "(L
    // ,X)" holds "L ", so both fail. With several groups the last one decides.
    const Case cases[] = {
        {"Opalo (L)", true},
        {"Dagger Matrix (M,L)", true},
        {"Omegaton (M, L)", false},
        {"Odd (X) (L)", true},
        {"Odd (L) (X)", false},
        {"Rifle(L)", false},
        {"Rifle (L) Mk2", false},
        {"Rifle", false},
        {"", false},
        {"Rifle (L,X)", true},
        {"Rifle ()", false},
        {"A (b, (L)", true},
        {"Rifle (L ,X)", false},
        {"Rifle (l)", false},
        {"Rifle (L,(M)", true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_limited_name(c.name), c.limited) << c.name;
}

TEST(LoadoutFormRules, RingSlots) {
    // The first row alone names std::pair, which fixes the element type as a pair of const char*
    // and bool; the other rows convert to it.
    for (auto [slot, ring] :
         {std::pair{"Left Finger", true}, {"RIGHT RING", true}, {"Ring", true}, {"Head", false}, {"", false}})
        EXPECT_EQ(is_ring_slot(slot), ring) << slot;
}

TEST(LoadoutFormRules, EntityNamesAreDistinctSortedAndFallBackToTheirProperties) {
    const Json items = Json::parse(R"([{"Name": "beta"}, {"Name": "Alpha"}, {"Properties": {"Name": "Gamma"}},
        {"Name": "beta"}, {"Name": ""}, {}, {"Name": "\u00c9clair"}, {"Name": null}])");
    // The order is by bytes: capitals come before "beta", and the accented name comes last because
    // its UTF-8 form starts above ASCII. Empty, null and missing names are dropped.
    EXPECT_EQ(entity_names(items), (std::vector<std::string>{"Alpha", "Gamma", "beta", "\u00c9clair"}));
}

TEST(LoadoutFormRules, SetPiecesTakeTheFirstOfEachSlotAndSkipUnknownSlots) {
    const Json sets = Json::parse(R"([{"Id": 7, "Name": "Ghost"}, {"Id": 8, "Name": "Other"}])");
    const Json armors = Json::parse(R"([
        {"Name": "Helmet A", "Slot": "Head", "Set": {"Id": 7}},
        {"Name": "Helmet B", "Slot": "Head", "SetId": 7},
        {"Name": "Boots", "Slot": "Feet", "SetId": 7},
        {"Name": "Tail", "Slot": "Tail", "SetId": 7},
        {"Name": "Arms", "Slot": "Arms", "SetId": 8}])");
    // "Ghost" leads to Id 7, which an armor may carry as Set.Id or as SetId. Helmet A wins Head by
    // coming first, Tail is no known slot, and Arms belongs to set 8.
    const auto slots = resolve_set_slots(sets, armors, "Ghost");
    EXPECT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots.at("Head"), "Helmet A");
    EXPECT_EQ(slots.at("Feet"), "Boots");
    EXPECT_TRUE(resolve_set_slots(sets, armors, "Unknown").empty());
}

TEST(LoadoutFormRules, DamagePreviews) {
    struct Case {
        const char* item;
        std::optional<double> dps;
        std::optional<double> dpp;
    };
    // The first row deals 40 damage 30 times a minute, so 20 uses' worth of damage per second is
    // 13.9 once scaled by the factor. The other rows lack a rate, damage or a cost and must give
    // no value, not 0.
    const Case cases[] = {
        {R"({"Properties": {"UsesPerMinute": 30, "Damage": {"Burn": 30, "Cut": 10},
             "Economy": {"Decay": 2.5, "AmmoBurn": 500}}})",
         13.9, 40 * EFFECTIVE_DAMAGE_FACTOR / 0.075},
        {R"({"Properties": {"UsesPerMinute": 0, "Damage": {"Burn": 30}, "Economy": {"Decay": 2.5}}})", std::nullopt,
         std::nullopt},
        {R"({"Properties": {"UsesPerMinute": 30, "Damage": {"Burn": null},
             "Economy": {"Decay": 2.5, "AmmoBurn": 0}}})",
         std::nullopt, std::nullopt},
        {R"({"Properties": {"Economy": {"Decay": 0, "AmmoBurn": 0}, "Damage": {"Stab": 5}}})", std::nullopt,
         std::nullopt},
        {R"({})", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const Json item = Json::parse(c.item);
        const std::optional<double> dps = item_dps_preview(item);
        const std::optional<double> dpp = item_dpp_preview(item);
        // Presence has to agree before the values are read, since dereferencing an empty optional
        // is undefined; ASSERT leaves the test at once.
        ASSERT_EQ(dps.has_value(), c.dps.has_value()) << c.item;
        ASSERT_EQ(dpp.has_value(), c.dpp.has_value()) << c.item;
        if (dps) {
            EXPECT_NEAR(*dps, *c.dps, 1e-12);
        }
        if (dpp) {
            EXPECT_DOUBLE_EQ(*dpp, *c.dpp);
        }
    }
    // The table's expected value uses EFFECTIVE_DAMAGE_FACTOR itself, so this literal is what
    // notices a changed factor: 40 * 0.695 / 0.075 = 370.67.
    EXPECT_NEAR(*item_dpp_preview(Json::parse(cases[0].item)), 370.67, 0.005);
}

}  // namespace
}  // namespace quillane::loadout
