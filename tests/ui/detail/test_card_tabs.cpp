/*
 * Table-driven tests fix how an entity's type and name map to the tabs of its card, their tooltips
 * and placeholder texts, and the source its record is loaded from. A few checks on generated style
 * strings follow. The functions under test are called with plain strings and give plain values, so
 * no widget or event loop is involved and the tests do not depend on each other.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/detail/card_style.h"
#include "ui/detail/card_tabs.h"

namespace quillane::card {
namespace {

using Ids = std::vector<std::string>;

// Whole id lists are compared, so a missing, extra or misplaced tab fails.
TEST(CardTabs, EachTypeGetsItsTabsInStripOrder) {
    struct Case {
        const char* type;
        const char* name;
        Ids ids;
    };
    // A name ending in "(L)" takes the tiers tab away from a weapon, and a trailing space is
    // enough to bring it back. Types are matched by exact case, and an unknown or empty one still
    // gets details and description.
    const std::vector<Case> cases = {
        {"Weapon", "Opalo", {"details", "tiers", "market_prices", "acquisition", "usage", "description", "calculator"}},
        {"Weapon", "Opalo (L)", {"details", "market_prices", "acquisition", "usage", "description", "calculator"}},
        // Only the very end counts as limited.
        {"Weapon",
         "Opalo (L) ",
         {"details", "tiers", "market_prices", "acquisition", "usage", "description", "calculator"}},
        {"Pet", "Bear", {"details", "effects", "acquisition", "usage", "description"}},
        {"Armor", "Ghost Harness", {"details", "tiers", "market_prices", "acquisition", "usage", "description"}},
        {"ArmorSet", "Ghost", {"details", "tiers", "market_prices", "acquisition", "usage", "description"}},
        {"MedicalChip", "Regeneration Chip 1", {"details", "market_prices", "acquisition", "usage", "description"}},
        {"Blueprint",
         "Opalo Blueprint",
         {"details", "construction", "market_prices", "acquisition", "usage", "description"}},
        {"Strongbox", "Box", {"details", "loots", "market_prices", "acquisition", "usage", "description"}},
        {"FishingLure", "Lure", {"details", "catchable_fish", "market_prices", "acquisition", "usage", "description"}},
        {"Mob", "Atrox", {"details", "maturities", "loots", "locations", "globals", "description"}},
        {"Mission", "M", {"details", "steps", "rewards", "description"}},
        {"MissionChain", "C", {"details", "steps", "rewards", "description"}},
        {"Vendor", "V", {"details", "offers", "description"}},
        {"Location", "L", {"details", "map", "description"}},
        {"Area", "A", {"details", "map", "description"}},
        {"Skill", "Anatomy", {"details", "unlocks", "description"}},
        {"Profession", "Laser Sniper", {"details", "unlocks", "description"}},
        {"Fish", "Cod", {"details", "where_to_fish", "acquisition", "usage", "description"}},
        {"Map", "Calypso", {"details", "description"}},
        {"User", "someone", {"details", "description"}},
        {"Society", "s", {"details", "description"}},
        {"Shop", "s", {"details", "description"}},
        {"", "", {"details", "description"}},
        {"weapon", "lower case is no Type", {"details", "description"}},
    };
    for (const Case& c : cases) {
        // Adds type and name to a failure message, since all cases share one assertion.
        SCOPED_TRACE(std::string(c.type) + " / " + c.name);
        EXPECT_EQ(tab_ids(get_tab_defs(c.type, c.name)), c.ids);
    }
}

TEST(CardTabs, TabNamesAreTheTooltips) {
    const std::vector<TabDef> weapon = get_tab_defs("Weapon", "Opalo");
    // This has to be fatal, because the lines below index up to 6. Positions follow the strip
    // order: 1 is the tier tab and 6 the calculator.
    ASSERT_EQ(weapon.size(), 7u);
    EXPECT_EQ(weapon[1].tooltip, "Tier Calculator");
    EXPECT_EQ(weapon[6].tooltip, "Calculator");
    EXPECT_EQ(get_tab_defs("Strongbox")[1].tooltip, "Possible Loots");
    // Professions and skills share the tab id "unlocks", but the tooltip depends on the type
    // because the relation is read from opposite ends.
    EXPECT_EQ(get_tab_defs("Profession")[1].tooltip, "Skill Unlocks");
    EXPECT_EQ(get_tab_defs("Skill")[1].tooltip, "Unlocked By");
    for (const TabDef& def : weapon) EXPECT_FALSE(def.icon.empty()) << def.id;
}

TEST(CardTabs, PlaceholdersByTabId) {
    // An unknown id falls back to "Loading...". The description tab is the exception in this
    // table: its text says that there is nothing rather than that something is coming.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"details", "Loading..."},
        {"globals", "Loading..."},
        {"calculator", "Loading..."},
        {"acquisition", "Loading item data..."},
        {"usage", "Loading usage data..."},
        {"description", "No description"},
        {"map", "Loading map..."},
        {"tiers", "Loading tier data..."},
        {"construction", "Loading materials..."},
        {"unlocks", "Loading unlock data..."},
        {"effects", "Loading effects..."},
        {"market_prices", "Loading market prices..."},
        {"anything else", "Loading..."},
    };
    // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    for (auto [id, text] : cases) EXPECT_STREQ(tab_placeholder(id), text) << id;
}

// Each source is a pair of names that cannot be derived from the type or from each other: an
// effect chip pairs `get_effect_chips` with "teleportationchips", and a decoration pairs with
// "furniture". Some types borrow the source of a wider one, as a mob maturity does with mobs and
// an area with locations.
TEST(CardTabs, RecordSourcesFollowTheWikiCategories) {
    const std::vector<std::pair<const char*, RecordSource>> cases = {
        {"Weapon", {"get_weapons", "weapons"}},
        {"ArmorSet", {"get_armor_sets", "armorsets"}},
        // Pieces and chains are listed apart from their categories.
        {"Armor", {"get_armors", "armors"}},
        {"MissionChain", {"get_mission_chains", "missionchains"}},
        {"Mission", {"get_missions", "missions"}},
        {"BlueprintBook", {"get_blueprints", "blueprints"}},
        {"EffectChip", {"get_effect_chips", "teleportationchips"}},
        {"Decoration", {"get_decorations", "furniture"}},
        {"Consumable", {"get_stimulants", "stimulants"}},
        {"WeaponVisionAttachment", {"get_scopes_and_sights", "sightsscopes"}},
        {"MobMaturity", {"get_mobs", "mobs"}},
        {"Area", {"get_locations", "locations"}},
        {"Fish", {"get_fish", "fishes"}},
        {"Strongbox", {"get_strongboxes", "strongboxes"}},
    };
    for (const auto& [type, source] : cases) {
        SCOPED_TRACE(type);
        // Must be fatal, since the next line dereferences the optional.
        ASSERT_TRUE(record_source(type).has_value());
        EXPECT_EQ(*record_source(type), source);
    }
    // These types have no record source and must give an empty optional, although some of them,
    // such as "Shop", still get tabs.
    for (const char* type : {"Shop", "User", "Society", "Map", "", "Nonsense"})
        EXPECT_FALSE(record_source(type).has_value()) << type;
}

// The first flag stands for the left end of a strip of segments and the second for the right. All
// four corners are written each time, with 0px for an inner edge, so the expected strings must
// match to the last space.
TEST(CardStyle, SegmentRadiiRoundOnlyTheOuterEnds) {
    EXPECT_EQ(mps_seg_radius(true, true),
              "border-top-left-radius: 3px; border-bottom-left-radius: 3px; "
              "border-top-right-radius: 3px; border-bottom-right-radius: 3px;");
    EXPECT_EQ(mps_seg_radius(true, false),
              "border-top-left-radius: 3px; border-bottom-left-radius: 3px; "
              "border-top-right-radius: 0px; border-bottom-right-radius: 0px;");
    EXPECT_EQ(mps_seg_radius(false, true),
              "border-top-left-radius: 0px; border-bottom-left-radius: 0px; "
              "border-top-right-radius: 3px; border-bottom-right-radius: 3px;");
    EXPECT_NE(tab_btn_style(true).find(TAB_ACTIVE_BG), std::string::npos);
    // The active background must be absent here, otherwise the selected tab could not be told from
    // the others by it.
    EXPECT_EQ(tab_btn_style(false).find(TAB_ACTIVE_BG), std::string::npos);
}

}  // namespace
}  // namespace quillane::card
