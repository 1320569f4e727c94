// Item-type sets, identifier offsets and the two limited-item rules.
#include <gtest/gtest.h>

#include "loadout/generated/item_types.h"

using namespace quillane::loadout;
using namespace quillane::loadout::item_types::exports;

TEST(ItemTypes, OffsetTableAndSets) {
    EXPECT_EQ(TYPE_ID_OFFSETS.size(), 39u);
    EXPECT_EQ(TYPE_ID_OFFSETS["MedicalChip"].num(), 4800000);
    // Each named constant must equal its table entry; an offset changed in one place alone fails
    // here.
    EXPECT_EQ(PET_ID_OFFSET.num(), TYPE_ID_OFFSETS["Pet"].num());
    EXPECT_EQ(STRONGBOX_OFFSET.num(), TYPE_ID_OFFSETS["Strongbox"].num());
    EXPECT_EQ(ARMOR_SET_OFFSET.num(), TYPE_ID_OFFSETS["ArmorSet"].num());
    EXPECT_EQ(STACKABLE_TYPES.as_set()->items.size(), 7u);
    EXPECT_EQ(CONDITION_TYPES.as_set()->items.size(), 26u);
    EXPECT_EQ(TIERABLE_TYPES.as_set()->items.size(), 6u);
    EXPECT_EQ(ALL_ITEM_TYPES.as_set()->items.size(), 38u);
    EXPECT_EQ(RENTAL_ALLOWED_ITEM_TYPES.as_set()->items.size(), 26u);
    EXPECT_EQ(PLATE_SET_SIZE.num(), 7);
    // The offset table and the type sets are not the same list of types.
    EXPECT_FALSE(set_has(ALL_ITEM_TYPES, "Tool"));
    EXPECT_TRUE(TYPE_ID_OFFSETS["Food"].is_absent());
}

TEST(ItemTypes, GlobalIdToEntityId) {
    // The entity id is the global id less the offset of its type: 2000123 - 2000000 = 123.
    EXPECT_EQ(globalIdToEntityId(2000123, "Weapon").num(), 123);
    // An unknown or null type gives null, not the unreduced id, so a caller can tell that no
    // offset was found.
    EXPECT_TRUE(globalIdToEntityId(2000123, "Spaceship").is_null());
    EXPECT_TRUE(globalIdToEntityId(5, Value()).is_null());
    // A null id counts as 0, which leaves the negated Pet offset. The type is checked for null,
    // the id is not.
    EXPECT_EQ(globalIdToEntityId(nullptr, "Pet").num(), -11000000);
}

// The strict rule wants a space, then a bracket group that closes the name, with the tag as one
// whole comma-separated part. That rules out a missing space, a longer word, a later group and a
// trailing newline. The loose results all fit a case-sensitive look for "(L" anywhere in the name,
// which is why "Level 5" passes.
TEST(ItemTypes, LimitedItemRules) {
    struct Case {
        const char* name;
        bool tag_l;  // strict rule with the tag L
        bool loose;  // loose rule
    } cases[] = {
        {"Rifle (L)", true, true},
        {"Rifle (L,Modified)", true, true},
        {"Rifle (L, Modified)", true, true},
        {"Rifle(L)", false, true},
        {"Rifle (l)", false, false},
        {"Rifle (Level 5)", false, true},
        {"Rifle (L) (Modified)", false, true},
        {"Rifle", false, false},
        {"", false, false},
        {"L (x)", false, false},
        {"Rifle (L)\n", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hasItemTag(c.name, "L").truthy(), c.tag_l);
        EXPECT_EQ(isLimitedByName(c.name).truthy(), c.loose);
    }
    EXPECT_FALSE(hasItemTag("Rifle (L, Modified)", "Modified").truthy());  // parts are not trimmed
    // Splitting at the comma keeps the space that follows it, so the second part matches only when
    // the space is given too.
    EXPECT_TRUE(hasItemTag("Rifle (L, Modified)", " Modified").truthy());
    EXPECT_TRUE(hasItemTag("Rifle (L) (Modified)", "Modified").truthy());
    EXPECT_FALSE(hasItemTag(Value(), "L").truthy());
    EXPECT_FALSE(isLimitedByName(Value()).truthy());
}

// Deeds and shares are the exception among materials, whatever the name says. Weapons, vehicles
// and blueprints depend on the (L) in the name, while food needs none.
TEST(ItemTypes, PercentMarkupRule) {
    struct Case {
        const char* type;
        const char* name;
        Value sub_type;
        bool percent;
    } cases[] = {
        {"Material", "Deed of Something", "Deed", false},
        {"Material", "Share", "Share", false},
        {"Material", "Animal Oil Residue", Value(), true},
        {"Material", "Animal Oil Residue", "Ore", true},
        {"Weapon", "Rifle (L)", Value(), true},
        {"Weapon", "Rifle", Value(), false},
        {"Blueprint", "Rifle Blueprint (L)", Value(), true},
        {"Blueprint", "Rifle Blueprint", Value(), false},
        {"Food", "Pie", Value(), true},
        {"Vehicle", "Car (L)", Value(), true},
        {"Decoration", "Statue (L)", Value(), false},  // limited, but does not wear down
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.name);
        EXPECT_EQ(isPercentMarkupType(c.type, c.name, c.sub_type).truthy(), c.percent);
    }
    // The (L) makes a blueprint stackable but not a weapon, so the limited rifle gets its percent
    // markup by the other route, as a limited item that wears down.
    EXPECT_TRUE(isStackableType("Blueprint", "Rifle Blueprint (L)").truthy());
    EXPECT_FALSE(isStackableType("Weapon", "Rifle (L)").truthy());
}
