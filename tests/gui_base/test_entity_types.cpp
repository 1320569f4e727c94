/*
 * Pins the type tables to fixed sizes and sample rows, then checks the lookups that turn a type or
 * a JSON record into the text shown to the user. The first test ties the tables together through
 * their keys, so a type with a wiki path or an item entry must also have a name. The lookup tests
 * run rows of input and expected text, with the input as the failure message. The last test reads
 * the creatable categories by position, so their order counts as well as their content.
 */
#include <gtest/gtest.h>

#include "gui_base/entity_types.h"

namespace quillane {
namespace {

TEST(EntityTypes, TablesShareTheirKeysAndHaveTheirSizes) {
    // The sizes are exact, so adding or removing a table row means changing the number here too.
    EXPECT_EQ(TYPE_NAMES.size(), 51u);
    EXPECT_EQ(WIKI_PATHS.size(), 47u);
    EXPECT_EQ(ITEM_TYPES.size(), 37u);
    EXPECT_EQ(LOCATION_TYPE_NAMES.size(), 10u);
    for (const auto& [type, path] : WIKI_PATHS) {
        EXPECT_TRUE(TYPE_NAMES.contains(type)) << type;
        EXPECT_TRUE(path.size() == 1 || path.size() == 2) << type;
    }
    for (const auto& type : ITEM_TYPES) EXPECT_TRUE(TYPE_NAMES.contains(type)) << type;
    // These four have a display name but neither a wiki path nor an item entry; adding one of them
    // to either table fails here.
    for (const char* routed_elsewhere : {"Shop", "User", "Society", "Map"}) {
        EXPECT_TRUE(TYPE_NAMES.contains(routed_elsewhere));
        EXPECT_FALSE(WIKI_PATHS.contains(routed_elsewhere)) << routed_elsewhere;
        EXPECT_FALSE(ITEM_TYPES.contains(routed_elsewhere)) << routed_elsewhere;
    }
    EXPECT_EQ(WIKI_PATHS.at("Armor"), std::vector<std::string>{"Armor Sets"});
    EXPECT_EQ(WIKI_PATHS.at("MiscTool"), (std::vector<std::string>{"Tools", "Misc. Tools"}));
    EXPECT_EQ(WIKI_PATHS.at("WeaponVisionAttachment"), (std::vector<std::string>{"Attachments", "Sights/Scopes"}));
    EXPECT_TRUE(ITEM_TYPES.contains("Strongbox"));
    EXPECT_FALSE(ITEM_TYPES.contains("MobMaturity"));
}

TEST(EntityTypes, TypeNames) {
    const struct {
        const char* type;
        const char* name;
    } cases[] = {
        {"", "Other"},
        {"Consumable", "Stimulant"},
        {"Map", "Maps"},
        {"WeaponVisionAttachment", "Sight/Scope"},
        {"ArmorSet", "Armor Set"},
        {"Armor", "Armor"},
        {"SomethingNew", "SomethingNew"},
    };
    for (const auto& c : cases) EXPECT_EQ(get_type_name(c.type), c.name) << c.type;
}

TEST(EntityTypes, DisplayTypeOfLocationsReadsTheirSubType) {
    const struct {
        const char* record;
        const char* shown;
    } cases[] = {
        {R"({"Name": "Jack", "Type": "Location", "LocationType": "Npc"})", "NPC"},
        {R"({"Name": "Rev", "Type": "Location", "Properties": {"Type": "RevivalPoint"}})", "Revival Point"},
        {R"({"Name": "Rev", "Type": "Location", "LocationType": "", "Properties": {"Type": "InstanceEntrance"}})",
         "Instance"},
        {R"({"Name": "Spot", "Type": "Location", "LocationType": "Teleporter", "Properties": {"Type": "Camp"}})",
         "Teleporter"},
        {R"({"Name": "Spot", "Type": "Location"})", "Location"},
        {R"({"Name": "Spot", "Type": "Location", "LocationType": null, "Properties": null})", "Location"},
        {R"({"Name": "Spot", "Type": "Location", "LocationType": "Shipyard"})", "Shipyard"},
        {R"({"Name": "Atrox", "Type": "Mob", "LocationType": "Npc"})", "Mob"},
        {R"({"Name": "Pill", "Type": "Consumable"})", "Stimulant"},
        {R"({"Name": "Nothing"})", "Other"},
        {R"({"Name": "Odd", "Type": 7})", "Other"},
    };
    // LocationType wins over Properties.Type, so Teleporter beats Camp; an empty, null or absent
    // LocationType falls back to Properties.Type, and then to plain "Location". A Mob ignores its
    // LocationType, and a Type that is a number counts as no type.
    for (const auto& c : cases) EXPECT_EQ(get_display_type(Json::parse(c.record)), c.shown) << c.record;
}

TEST(EntityTypes, CreatableCategoriesAreTwoGroupsOfNineteenPaths) {
    ASSERT_EQ(CREATABLE_CATEGORIES.size(), 2u);
    EXPECT_EQ(CREATABLE_CATEGORIES[0].name, "Items");
    EXPECT_EQ(CREATABLE_CATEGORIES[1].name, "Information");
    EXPECT_EQ(CREATABLE_CATEGORIES[0].entries.size() + CREATABLE_CATEGORIES[1].entries.size(), 19u);
    EXPECT_EQ(CREATABLE_CATEGORIES[0].entries.front().path, "/items/weapons");
    EXPECT_EQ(CREATABLE_CATEGORIES[0].entries[9].label, "Tool");
    EXPECT_EQ(CREATABLE_CATEGORIES[0].entries[9].path, "/items/tools");
    EXPECT_EQ(CREATABLE_CATEGORIES[1].entries.back().path, "/information/locations");
    for (const auto& group : CREATABLE_CATEGORIES) {
        const std::string prefix = group.name == "Items" ? "/items/" : "/information/";
        // Searching backwards from position 0 can match nowhere but at the start, so a result of 0
        // means that the path begins with the prefix.
        for (const auto& entry : group.entries) EXPECT_EQ(entry.path.rfind(prefix, 0), 0u) << entry.path;
    }
}

}  // namespace
}  // namespace quillane
