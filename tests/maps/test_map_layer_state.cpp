// The maps catalogue (planets in their groups, the four layers) and the page's layer choice per
// planet: what is visible, which buttons are on, what is saved under which planet and when, and
// what a stored entry restores.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/config.h"
#include "maps/map_catalogue.h"
#include "maps/map_layer_state.h"
#include "maps/planet_map.h"
#include "support/temp_dir.h"
#include "support/written_config.h"

namespace quillane {
namespace {

using Group = MapLayerState::Group;

TEST(MapCatalogue, PlanetsAndLayersInTheirOrder) {
    std::size_t planets = 0;
    for (const PlanetGroup& group : planet_groups())
        for (const CataloguePlanet& planet : group.planets) {
            ++planets;
            // The slug is stored beside the name, so this keeps the two from drifting apart when a
            // planet is added or renamed.
            EXPECT_EQ(planet_slug(planet.name), planet.slug);
        }
    EXPECT_EQ(planet_groups().size(), 8u);
    EXPECT_EQ(planets, 19u);
    EXPECT_EQ(planet_groups()[3].planets[2].slug, "huntthething");
    EXPECT_EQ(planet_groups().back().name, "Space");
    ASSERT_EQ(layer_defs().size(), 4u);
    EXPECT_EQ(layer_defs()[0].id, "TP");
    // These sizes return in the layer state tests: eight area kinds are all on by default, and
    // selecting everything in the other group stores ten.
    EXPECT_EQ(layer_defs()[1].kinds.size(), 8u);
    EXPECT_EQ(layer_defs()[3].kinds.size(), 10u);
    EXPECT_EQ(layer_defs()[2].full_name, "Mob Areas");
    for (const LayerDef& def : layer_defs()) EXPECT_TRUE(def.on_by_default) << def.id;
    EXPECT_TRUE(catalogue_has_slug("dsec9"));
    EXPECT_FALSE(catalogue_has_slug(""));
}

class MapLayerStateTest : public ::testing::Test {
protected:
    MapLayerStateTest() : config(AppConfig{}, dir.file("config.json")) {}

    // Reads the setting from the config in memory, whereas saved() asks about the file; the tests
    // need both to tell a changed value from a written one.
    Json stored() const { return config.get(&AppConfig::maps_layers_by_planet); }
    bool saved() { return testing::config_file_written(config); }

    // Has to stay declared before config: members are initialised in this order, and config's path
    // is made from the directory.
    testing::TempDir dir;
    SharedConfig config;
};

TEST_F(MapLayerStateTest, DefaultsAndWhatTheyShow) {
    MapLayerState state(config);
    // The simple layers and the two groups are merged into one set of kinds. The other group
    // starts with Outpost alone, which is why Npc is not visible although the OTH layer counts as
    // active.
    const auto kinds = state.visible_kinds();
    for (const char* kind : {"Teleporter", "MobArea", "Creature", "WaveEventArea", "LandArea", "EventArea", "Outpost"})
        EXPECT_TRUE(kinds.count(kind)) << kind;
    EXPECT_FALSE(kinds.count("Npc"));
    for (const char* id : {"TP", "AR", "MA", "OTH"}) EXPECT_TRUE(state.layer_active(id)) << id;

    // Changes before the first restore reach the state but are never saved.
    EXPECT_TRUE(state.toggle_simple("TP"));
    EXPECT_FALSE(state.toggle_simple("AR"));
    EXPECT_FALSE(state.toggle_simple("XX"));
    EXPECT_FALSE(state.visible_kinds().count("Teleporter"));
    EXPECT_FALSE(saved());
    // An empty name completes the restore but leaves no planet to save under, so the change that
    // follows still writes nothing.
    state.restore("");
    EXPECT_TRUE(state.restored());
    EXPECT_FALSE(state.planet_name());
    state.set_kind(Group::Other, "Npc", true);
    EXPECT_FALSE(saved());
}

TEST_F(MapLayerStateTest, ANarrowedPlanetIsSavedSortedAndOthersKeepTheDefaults) {
    MapLayerState state(config);
    state.restore("Calypso");
    EXPECT_FALSE(saved());  // restoring saves nothing
    // A group layer has no switch of its own: it is active while at least one of its kinds is
    // selected, so emptying it turns AR off and adding TreeArea turns it on again.
    state.select_none(Group::Areas);
    EXPECT_FALSE(state.layer_active("AR"));
    state.set_kind(Group::Areas, "TreeArea", true);
    EXPECT_TRUE(state.layer_active("AR"));
    state.set_kind(Group::Other, "Vendor", true);
    ASSERT_TRUE(saved());
    const Json entry = stored()["Calypso"];
    // The lists are stored in alphabetical order, and each entry holds the full selection: Vendor
    // joins the default Outpost, and the untouched simple layers are written as well.
    EXPECT_EQ(entry["simple"], Json::parse(R"(["MA", "TP"])"));
    EXPECT_EQ(entry["areas"], Json::parse(R"(["TreeArea"])"));
    EXPECT_EQ(entry["other"], Json::parse(R"(["Outpost", "Vendor"])"));
    // The file holds it too.
    EXPECT_NE(testing::read_file(dir.path() / "config.json").find("\"Vendor\""), std::string::npos);

    // This planet has no entry yet, so the defaults come back and nothing of the choice made for
    // Calypso carries over.
    state.restore("ROCKtropia");
    EXPECT_EQ(state.areas().size(), 8u);
    EXPECT_EQ(state.other(), (std::set<std::string>{"Outpost"}));
    // The first change creates an entry for this planet: MA goes off and leaves TP. Saving must
    // add to the stored map, not replace it.
    state.toggle_simple("MA");
    EXPECT_EQ(stored()["ROCKtropia"]["simple"], Json::parse(R"(["TP"])"));
    EXPECT_EQ(stored()["Calypso"]["areas"], Json::parse(R"(["TreeArea"])"));  // untouched

    state.restore("Calypso");
    EXPECT_EQ(state.areas(), (std::set<std::string>{"TreeArea"}));
    EXPECT_TRUE(state.visible_kinds().count("Vendor"));
}

TEST_F(MapLayerStateTest, WhatAStoredEntryRestores) {
    struct Case {
        const char* label;
        const char* entry;
        std::set<std::string> simple;
        std::size_t areas;
        std::set<std::string> other;
        bool ar_active;
        bool oth_active;
    };
    const std::set<std::string> both{"MA", "TP"};
    // A missing field, or one that is not a list, takes its default without affecting the others.
    // In the last case the number 1 is dropped from simple, MA stays, and the text given for areas
    // yields all eight. An entry with all three lists empty counts as no choice, so a planet
    // cannot come back blank.
    const std::vector<Case> cases{
        {"everything off comes back as defaults",
         R"({"simple": [], "areas": [], "other": []})",
         both,
         8,
         {"Outpost"},
         true,
         true},
        {"only other", R"({"other": ["Npc"]})", both, 8, {"Npc"}, true, true},
        {"not a map", R"(["TP"])", both, 8, {"Outpost"}, true, true},
        {"unknown kinds are kept",
         R"({"simple": ["TP"], "areas": ["Lava"], "other": ["Ghost"]})",
         {"TP"},
         1,
         {"Ghost"},
         true,
         true},
        {"texts only", R"({"simple": [1, "MA"], "areas": "LandArea"})", {"MA"}, 8, {"Outpost"}, true, true},
    };
    for (const Case& c : cases) {
        config.update([&](AppConfig& v) { v.maps_layers_by_planet = Json{{"Cyrene", Json::parse(c.entry)}}; });
        // The update above counts as a write of its own; it is cleared so that saved() after the
        // loop tells only whether restoring wrote something.
        testing::forget_config_file(config);
        // A new state for each case keeps one case's selection from hiding a fault in the next.
        MapLayerState state(config);
        state.restore("Cyrene");
        EXPECT_EQ(state.simple(), c.simple) << c.label;
        EXPECT_EQ(state.areas().size(), c.areas) << c.label;
        EXPECT_EQ(state.other(), c.other) << c.label;
        EXPECT_EQ(state.layer_active("AR"), c.ar_active) << c.label;
        EXPECT_EQ(state.layer_active("OTH"), c.oth_active) << c.label;
    }
    EXPECT_FALSE(saved());
    // An unknown kind reaches the canvas, where it matches locations of that kind.
    config.update([&](AppConfig& v) { v.maps_layers_by_planet = Json{{"Cyrene", {{"areas", {"Lava"}}}}}; });
    MapLayerState state(config);
    state.restore("Cyrene");
    EXPECT_TRUE(state.visible_kinds().count("Lava"));
    // A stored field that is not a map at all counts as empty.
    config.update([&](AppConfig& v) { v.maps_layers_by_planet = Json::array(); });
    // The same state held only Lava until now, so eight areas show that restoring replaces the old
    // selection instead of adding to it.
    state.restore("Cyrene");
    EXPECT_EQ(state.areas().size(), 8u);
    // Saving has to work on top of the unusable array as well: afterwards the setting is a map
    // with an entry for Cyrene.
    state.select_all(Group::Other);
    EXPECT_EQ(stored()["Cyrene"]["other"].size(), 10u);
}

}  // namespace
}  // namespace quillane
