/*
 * Checks how enhancer breaks, reported by name, are carried into slot counts. A slot is a row of
 * stacks, filled with 100 units each when it comes from a loadout. EnhancerState keys such slots
 * by category and name, and turns a reported remaining count into new stacks plus a delta of old
 * and new figures. The result goes back out as an updated loadout, a summary line or JSON.
 */
#include <gtest/gtest.h>

#include "hunt/enhancer_state.h"

namespace quillane {
namespace {

Json loadout_with(std::int64_t damage_slots, std::int64_t heal_economy = 0) {
    return Json{{"Name", "Test"},
                {"Gear",
                 {{"Weapon", {{"Name", "Opalo"}, {"Enhancers", {{"Damage", damage_slots}, {"Economy", 0}}}}},
                  {"Healing", {{"Name", "Vivo T1"}, {"Enhancers", {{"Economy", heal_economy}}}}}}}};
}

TEST(EnhancerSlot, SetTotalSpreadsTheRemainderOverTheFirstSlots) {
    auto slot = EnhancerSlot::from_loadout(3);
    slot.set_total(250);
    // 250 / 3 is 83 with 1 left over, so the first stack gets 84. With 2 units the quotient is 0
    // and the last slot goes inactive.
    EXPECT_EQ(slot.stacks, (std::vector<std::int64_t>{84, 83, 83}));
    slot.set_total(2);
    EXPECT_EQ(slot.stacks, (std::vector<std::int64_t>{1, 1, 0}));
    EXPECT_EQ(slot.active_slots(), 2);
    EnhancerSlot none;
    none.set_total(5);
    EXPECT_TRUE(none.stacks.empty());
}

TEST(EnhancerSlot, BreakOneEmptiesTheLastStackFirst) {
    EnhancerSlot slot{3, {100, 100, 1}};
    // True means that a stack ran empty, which costs an active slot. The next break finds the last
    // stack at 0 and takes from the one before it, 100 to 99, so the answer is false.
    EXPECT_TRUE(slot.break_one());
    EXPECT_EQ(slot.stacks, (std::vector<std::int64_t>{100, 100, 0}));
    EXPECT_FALSE(slot.break_one());
    EXPECT_EQ(slot.stacks, (std::vector<std::int64_t>{100, 99, 0}));
    EnhancerSlot empty{1, {0}};
    EXPECT_FALSE(empty.break_one());
}

TEST(EnhancerState, RemainingCountSetsTheWholeSlot) {
    struct Case {
        std::int64_t remaining;
        std::int64_t new_active;
        bool changed;
    };
    // The remaining count is for all three slots together, 300 at the start. 250 keeps three
    // stacks filled, while 2 fills just two, and that drop in active slots is what slot_changed
    // reports.
    for (const auto& c : {Case{250, 3, false}, Case{2, 2, true}}) {
        auto state = EnhancerState::from_loadout(loadout_with(3));
        const auto delta = state.apply_break("Weapon Damage Enhancer 1", "Opalo", c.remaining);
        ASSERT_TRUE(delta);
        EXPECT_EQ(delta->category, "weapon");
        EXPECT_EQ(delta->slot, "Damage");
        EXPECT_EQ(delta->old_total, 300);
        EXPECT_EQ(delta->new_total, c.remaining);
        EXPECT_EQ(delta->old_active, 3);
        EXPECT_EQ(delta->new_active, c.new_active);
        EXPECT_EQ(delta->slot_changed, c.changed);
    }
}

TEST(EnhancerState, NamesMapToSlotsWithMedicalEconomyOnTheHealingTool) {
    struct Case {
        const char* enhancer;
        const char* item;
        const char* category;
        const char* slot;
    };
    const Case cases[] = {
        {"Weapon Economy Enhancer", "Opalo", "weapon", "Economy"},
        {"Economy Enhancer", "Vivo T1 FAP", "healing", "Economy"},
        {"Skill Mod Enhancer", "Opalo", "weapon", "SkillMod"},
        {"SkillMod Enhancer", "Opalo", "weapon", "SkillMod"},
        {"Armor Defense Enhancer", "Ghost", "armor", "Defense"},
        {"Healing Heal Enhancer", "Vivo", "healing", "Heal"},
    };
    for (const auto& c : cases) {
        const auto key = match_enhancer_slot(c.enhancer, c.item);
        ASSERT_TRUE(key) << c.enhancer;
        EXPECT_EQ(key->first, c.category) << c.enhancer << " on " << c.item;
        EXPECT_EQ(key->second, c.slot) << c.enhancer;
    }
    EnhancerState state;
    // An unknown name is turned down before anything is stored.
    EXPECT_FALSE(state.apply_break("Mystery Booster", "Opalo", 5));
    EXPECT_TRUE(state.slots().empty());
}

TEST(EnhancerState, BreakOfAKindTheLoadoutLacksStoresAnEmptySlot) {
    auto state = EnhancerState::from_loadout(loadout_with(3));
    const auto delta = state.apply_break("Weapon Accuracy Enhancer", "Opalo", 40);
    ASSERT_TRUE(delta);
    EXPECT_EQ(delta->old_total, 0);
    // There are no stacks to spread the 40 over, so the total stays 0 whatever count was reported.
    EXPECT_EQ(delta->new_total, 0);
    EXPECT_EQ(delta->old_active, 0);
    EXPECT_EQ(delta->new_active, 0);
    EXPECT_FALSE(delta->slot_changed);
    EXPECT_EQ(state.slots().count({"weapon", "Accuracy"}), 1u);
}

TEST(EnhancerState, ApplyToLoadoutWritesActiveCountsIntoACopy) {
    const auto loadout = loadout_with(3, 2);
    auto state = EnhancerState::from_loadout(loadout);
    // Three damage and two healing slots at 100 each.
    EXPECT_EQ(state.total_enhancers(), 500);
    EXPECT_EQ(state.total_active_slots(), 5);
    state.apply_break("Damage Enhancer", "Opalo", 2);
    state.apply_break("Economy Enhancer", "Vivo T1", 0);

    const auto applied = state.apply_to_loadout(loadout);
    EXPECT_EQ(applied["Gear"]["Weapon"]["Enhancers"]["Damage"], 2);
    EXPECT_EQ(applied["Gear"]["Healing"]["Enhancers"]["Economy"], 0);
    EXPECT_TRUE(applied["Gear"]["Armor"]["Enhancers"].is_object());
    EXPECT_EQ(loadout["Gear"]["Weapon"]["Enhancers"]["Damage"], 3);  // input untouched
    // Ordered by category. The weapon's Economy count of 0 gets no entry, but healing.Economy
    // stays after its stacks ran out.
    EXPECT_EQ(state.summary(), "healing.Economy: 0/2 slots (0 total), weapon.Damage: 2/3 slots (2 total)");
    EXPECT_EQ(EnhancerState().summary(), "No enhancers");
    EXPECT_EQ(EnhancerState().apply_to_loadout(Json())["Gear"]["Healing"]["Enhancers"], Json::object());
}

TEST(EnhancerState, SerialisedFormRoundTrips) {
    auto state = EnhancerState::from_loadout(loadout_with(3, 1));
    state.apply_break("Damage Enhancer", "Opalo", 201);
    const auto data = state.to_dict();
    // 201 / 3 = 67 leaves no remainder, so the three stacks are equal.
    EXPECT_EQ(data["weapon"]["Damage"], (Json{{"num_slots", 3}, {"stacks", {67, 67, 67}}}));
    const auto back = EnhancerState::from_dict(data);
    EXPECT_EQ(back.to_dict(), data);
    EXPECT_EQ(EnhancerSlot::from_dict(Json::object()).num_slots, 0);
    EXPECT_TRUE(EnhancerState::from_dict(Json("nonsense")).slots().empty());
}

}  // namespace
}  // namespace quillane
