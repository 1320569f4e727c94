// The rows of the detail overlay's mob, fish, mission, vendor, skill and pet tabs.
#include <gtest/gtest.h>

#include "data/detail_entity_tabs.h"

namespace quillane::wiki {

namespace {

// The maturity, loot and spawn tests share this record and only read it. Its lists are not in
// display order, and its gaps matter: one maturity has neither name nor numbers, two share level
// 20, Hide has no frequency, and the Mob of a spawn's maturity is an object in some entries and a
// plain text in others. Changing an entry here shifts the expected rows of three tests.
const Json MOB = Json::parse(R"json({"Name": "Atrox",
    "Maturities": [
        {"Name": "Queen", "Properties": {"Level": 60, "Health": 6000, "Boss": true}},
        {"Name": "Old", "Properties": {"Level": 20, "Health": 900, "Defense": {"Impact": 10.5, "Cut": 4}},
         "Attacks": [{"Name": "Secondary", "TotalDamage": 80}, {"Name": "Primary", "TotalDamage": 45}]},
        {"Name": "Young", "Properties": {"Level": 0, "Health": 100}},
        {"Name": "Mature", "Properties": {"Level": 20, "Health": 600}},
        {"Properties": {}}],
    "Loots": [
        {"Item": {"Name": "Hide"}, "Maturity": {"Name": "Old"}},
        {"Item": {"Name": "Oil"}, "Frequency": "Often"},
        {"Item": {"Name": "Ammo"}, "Frequency": "Always", "Maturity": {"Name": "Young"}},
        {"Item": {"Name": "Odd"}, "Frequency": "Weekly"}],
    "Spawns": [
        {"Id": 11, "Planet": {"Name": "Calypso", "Properties": {"TechnicalName": "Planet Calypso"}},
         "Properties": {"Coordinates": {"Longitude": 100, "Latitude": 200}, "Density": 4},
         "Maturities": [{"Maturity": {"Name": "Young", "Mob": {"Name": "Daikiba"}, "Properties": {"Level": 3}}},
                        {"Maturity": {"Name": "Old", "Mob": "Snablesnot", "Properties": {"Level": 9}}},
                        {"Maturity": {"Name": "Mature", "Mob": {"Name": "Daikiba"}, "Properties": {"Level": 5}}}]},
        {"Id": 12, "Planet": {"Name": "Calypso"}, "Properties": {"Density": 2},
         "Maturities": [{"Maturity": {"Name": "Young", "Mob": "Atrox", "Properties": {"Level": 2}}},
                        {"Maturity": {"Name": "Mature", "Mob": {"Name": "Atrox"}, "Properties": {"Level": 8}}},
                        {"Maturity": {"Name": "Old", "Mob": {"Name": "Atrox"}, "Properties": {"Level": 20}}}]}]})json");

}  // namespace

// Bosses go last; within the rest, level decides and health breaks a tie. Old and Mature are both
// level 20, so Mature with 600 health comes before Old with 900. The entry with empty properties
// lands ahead of Young, which has level 0 and health 100, and its missing name reads as "?".
TEST(DetailEntityTabs, MaturitiesListNonBossesFirstThenByLevelAndHealth) {
    std::vector<std::string> order;
    for (const Json& m : sorted_maturities(MOB)) order.push_back(maturity_cells(m).name);
    EXPECT_EQ(order, (std::vector<std::string>{"?", "Young", "Mature", "Old", "Queen"}));

    const std::vector<Json> sorted = sorted_maturities(MOB);
    EXPECT_EQ(maturity_cells(sorted[0]), (MaturityCells{"?", "-", "-", "-", "-", "-", false}));
    // Zero is a value and not a gap: level 0 prints as "0", while a cell with nothing to show gets
    // a dash.
    EXPECT_EQ(maturity_cells(sorted[1]), (MaturityCells{"Young", "0", "100", "-", "-", "-", false}));
    // Health per level is 900 / 20 = 45, and the attack named Primary also does 45, even though
    // Secondary with 80 stands first in the list. The last number adds up the defenses: 10.5 + 4 =
    // 14.5.
    EXPECT_EQ(maturity_cells(sorted[3]), (MaturityCells{"Old", "20", "900", "45.0", "45.0", "14.5", false}));
    EXPECT_TRUE(maturity_cells(sorted[4]).boss);
}

TEST(DetailEntityTabs, LootsSortByFrequencyAndOneRarityMakesTheGrid) {
    // The pairs leave out color and link, which are checked on their own below. The info joins the
    // frequency and the lowest maturity with two spaces, and either part can stand alone, as for
    // Oil and Hide. Hide without a frequency and Odd with "Weekly" follow the entries marked
    // Always and Often.
    std::vector<std::pair<std::string, std::string>> rows;
    for (const LinkRow& row : mob_loot_rows(MOB["Loots"])) rows.emplace_back(row.name, row.info);
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{
                        {"Ammo", "Always  Young+"}, {"Oil", "Often"}, {"Hide", "Old+"}, {"Odd", "Weekly"}}));
    const std::vector<LinkRow> loot_rows = mob_loot_rows(MOB["Loots"]);
    // The color belongs to the frequency, so Hide, which has only a maturity, gets an empty one.
    EXPECT_EQ(loot_rows[0].info_color, "#4ade80");
    EXPECT_EQ(loot_rows[2].info_color, "");
    // The item carries no type of its own, so the link falls back to Material.
    EXPECT_EQ(loot_rows[2].ref, (Json{{"Name", "Hide"}, {"Type", "Material"}}));

    // No loot of the mob has a Rarity, so it stays a list. In the next check one entry with a
    // Rarity is enough, although the other has none.
    EXPECT_FALSE(loots_as_grid(MOB["Loots"], "Mob"));
    EXPECT_TRUE(loots_as_grid(
        Json::parse(R"json([{"Item": {"Name": "A"}}, {"Item": {"Name": "B"}, "Rarity": "Rare"}])json"), "Mob"));
    // An empty list holds no rarity, so here the Strongbox type alone decides for the grid.
    EXPECT_TRUE(loots_as_grid(Json::array(), "Strongbox"));
}

TEST(DetailEntityTabs, SpawnsNameTheirMaturitiesOtherMobsDensityAndWaypoint) {
    // The first spawn lists maturities of other mobs only, so nothing narrows the title and it
    // reads "All". Daikiba occurs twice but is named once, and Snablesnot is found although its
    // Mob is a plain text.
    const std::vector<SpawnEntry> spawns = spawn_entries(MOB);
    ASSERT_EQ(spawns.size(), 2u);
    EXPECT_EQ(spawns[0].title, "All");
    EXPECT_EQ(spawns[0].info, "Also: Daikiba, Snablesnot | Density: 4");
    // With the title "All" the waypoint carries just the mob's name; the second spawn adds its
    // maturity range. The waypoint takes the planet's TechnicalName when there is one and its Name
    // otherwise, while the planet field keeps the plain Name.
    EXPECT_EQ(spawns[0].waypoint_name, "Atrox");
    EXPECT_EQ(spawns[0].waypoint_planet, "Planet Calypso");
    EXPECT_EQ(spawns[0].planet, "Calypso");
    EXPECT_EQ(spawns[0].id, 11);
    EXPECT_TRUE(spawns[0].has_coordinates);
    // The difficulty is optional, so the test must stop here if it is empty, before the next line
    // reads through it.
    ASSERT_TRUE(spawns[0].difficulty);
    EXPECT_EQ(spawns[0].difficulty->label, "Low");  // levels 3, 5 and 9

    // Three maturities of Atrox itself, at levels 2, 8 and 20, shrink to the first and last name.
    // No other mob is present, so the "Also" part and its separator drop out. Density 2 has a
    // word, whereas density 4 above is printed as the number.
    EXPECT_EQ(spawns[1].title, "Young-Old");
    EXPECT_EQ(spawns[1].info, "Density: Med");
    EXPECT_EQ(spawns[1].waypoint_name, "Atrox Young-Old");
    EXPECT_EQ(spawns[1].waypoint_planet, "Calypso");
    EXPECT_FALSE(spawns[1].has_coordinates);
}

TEST(DetailEntityTabs, FishingTextsEscapeTheirNames) {
    const Json fish = Json::parse(R"json({"Properties": {"Biomes": ["Ocean", "River"],
        "PreferredLures": [{"Name": "Spinner <X>"}]}, "Planets": [{"Name": "Calypso"}, {"Name": ""}, {}]})json");
    // Biomes are joined with a slash and followed by "waters". The result is HTML, so the angle
    // brackets in the lure name must arrive as entities or they would be read as a tag.
    EXPECT_EQ(fishing_intro_html(fish), "Caught in <b>Ocean / River waters</b> on:");
    EXPECT_EQ(fishing_lures_html(fish), "Requires lure: <b>Spinner &lt;X&gt;</b>");
    // A planet with an empty name and one with no name are both skipped.
    EXPECT_EQ(fishing_planets(fish), (std::vector<std::string>{"Calypso"}));
    const Json two = Json::parse(R"json({"Properties": {"PreferredLures": [{"Name": "A"}, {"Name": "B"}]}})json");
    // The label turns plural from the second lure on. This record has neither biomes nor planets,
    // so its intro is empty and not a sentence with holes in it.
    EXPECT_EQ(fishing_lures_html(two), "Requires lures: <b>A, B</b>");
    EXPECT_EQ(fishing_intro_html(two), "");
}

TEST(DetailEntityTabs, GlobalsMessagesTellAFailureFromNoGlobals) {
    // An object without a summary counts as a failed load. As soon as a summary is there, even an
    // empty one, the answer is that nothing was recorded. A count of 0 wins over a filled "recent"
    // list, and a positive count gives an empty message because there is data to show.
    EXPECT_EQ(globals_message(Json::object()), "Failed to load \u2014 try a shorter period");
    EXPECT_EQ(globals_message(Json::parse(R"json({"summary": {"total_count": 0}, "recent": [{"player": "A"}]})json")),
              "No globals recorded");
    EXPECT_EQ(globals_message(Json::parse(R"json({"summary": {}, "recent": []})json")), "No globals recorded");
    EXPECT_TRUE(globals_have_data(Json::parse(R"json({"summary": {"total_count": 3}})json")));
    EXPECT_EQ(globals_message(Json::parse(R"json({"summary": {"total_count": 3}})json")), "");
}

TEST(DetailEntityTabs, StepsComeFromStepsElseObjectives) {
    const Json mission = Json::parse(R"json({"Steps": [
        {"Index": 3, "Title": "Hunt", "Objectives": [
            {"Type": "Kill", "Payload": {"TargetName": "Atrox", "Amount": 50}},
            {"Type": "Loot", "Payload": {"Target": "Hide", "Quantity": 0}}, {"Payload": {}}],
         "Description": "hidden by the objectives"},
        {"Objective": "Talk", "Description": "Find the NPC"}, {}]})json");
    // A step's own Index wins over its position, so the first reads "#3"; the others take their
    // place in the list, 2 and 3, which makes "#3" appear twice. Quantity 0 is left out of the
    // Loot line, an objective with an empty payload adds no line, and a Description shows only
    // where there are no objectives.
    EXPECT_EQ(mission_steps(mission), (std::vector<StepEntry>{{"#3  Hunt", {"  Kill - Atrox - 50", "  Loot - Hide"}},
                                                              {"#2  Talk", {"  Find the NPC"}},
                                                              {"#3", {}}}));
    // An empty Steps list counts like a missing one, so the objectives become the steps, with
    // their Type as the title.
    const Json objectives_only = Json::parse(R"json({"Steps": [], "Objectives": [{"Type": "Explore"}]})json");
    EXPECT_EQ(mission_steps(objectives_only), (std::vector<StepEntry>{{"#1  Explore", {}}}));
}

TEST(DetailEntityTabs, RewardsOffersUnlocksAndEffects) {
    const Json one = Json::parse(R"json({"Rewards": {"Items": [{"itemName": "Oil", "quantity": 5, "rarity": "rare"},
        {"Name": "Hide", "Amount": 5, "rarity": "guaranteed"}, {"Name": "Gem", "rarity": "epic"}],
        "Skills": [{"skillName": "Aim", "pedValue": 1.5}, {"Name": "Dodge"}], "Unlocks": ["Next mission"]}})json");
    // Rewards given as one object make one package. Both spellings of the keys are read, such as
    // itemName or Name and quantity or Amount. The rarity "guaranteed" adds nothing to the text,
    // and Gem, with no quantity, shows its rarity alone. Items come first, then skills, then
    // unlocks.
    const auto packages = reward_packages(one);
    ASSERT_EQ(packages.size(), 1u);
    std::vector<std::string> infos;
    for (const LinkRow& row : packages[0]) infos.push_back(row.name + "|" + row.info);
    EXPECT_EQ(infos, (std::vector<std::string>{"Oil|5 (rare)", "Hide|5", "Gem|(epic)", "Aim|1.50 PED", "Dodge|",
                                               "Next mission|Unlock"}));
    EXPECT_EQ(packages[0][3].ref, (Json{{"Name", "Aim"}, {"Type", "Skill"}}));
    // An unlock is a bare text with no entity behind it, so its link is null.
    EXPECT_TRUE(packages[0][5].ref.is_null());
    // Rewards given as a list make one package per object. The number 3 is not an object and is
    // skipped, which leaves two of three entries.
    EXPECT_EQ(reward_packages(Json::parse(R"json({"Rewards": [{"Items": []}, 3, {"Unlocks": ["x"]}]})json")).size(),
              2u);

    const Json vendor = Json::parse(R"json({"Offers": [
        {"Item": {"Name": "Opalo", "Properties": {"Type": "Weapon"}}, "IsLimited": true},
        {"Item": {"Name": "Pack"}, "IsLimited": true,
         "Prices": [{"Item": {"Name": "Shrapnel"}, "Amount": 10}, {"Item": {"Name": "Oil"}, "Amount": 2}]},
        {"Item": {}, "Prices": [{"Item": {"Name": "Token"}}, {"Amount": 3}]}]})json");
    // A limited offer without prices spells out "[Limited]"; with prices the mark shortens to
    // "[L]" in front of them. In the third offer a price without an amount shows only its item,
    // and a missing item name becomes "?" in both columns.
    const std::vector<LinkRow> offers = offer_rows(vendor);
    EXPECT_EQ(offers[0], (LinkRow{"Opalo", "[Limited]", Json{{"Name", "Opalo"}, {"Type", "Weapon"}}, ""}));
    EXPECT_EQ(offers[1].info, "[L] 10 Shrapnel, 2 Oil");
    EXPECT_EQ(offers[1].ref["Type"], "Material");
    EXPECT_EQ(offers[2].name + "|" + offers[2].info, "?|Token, 3 ?");

    const Json skill = Json::parse(R"json({"Unlocks": [{"Profession": {"Name": "Sniper"}, "Level": 30},
        {"Name": "Laser Pistoleer"}, {"Profession": {"Name": "Ranger"}, "Level": 5}]})json");
    // Rows go up by level, and the entry without one comes first with a dash. The flag tells which
    // side is being listed: true reads the Profession and links to it, false reads the Skill. A
    // name directly on the entry serves when the nested object is absent.
    const std::vector<LinkRow> unlocks = unlock_rows(skill, true);
    EXPECT_EQ(unlocks[0],
              (LinkRow{"Laser Pistoleer", "-", Json{{"Name", "Laser Pistoleer"}, {"Type", "Profession"}}, ""}));
    EXPECT_EQ(unlocks[1].name + "|" + unlocks[1].info, "Ranger|Level 5");
    EXPECT_EQ(unlocks[2].name, "Sniper");
    const Json profession = Json::parse(R"json({"Unlocks": [{"Skill": {"Name": "Aim"}, "Level": 2}]})json");
    EXPECT_EQ(unlock_rows(profession, false)[0].ref, (Json{{"Name", "Aim"}, {"Type", "Skill"}}));

    const Json pet = Json::parse(R"json({"Effects": [
        {"Name": "Regen", "Properties": {"Strength": 2.5, "Unit": "%", "NutrioConsumptionPerHour": 10,
         "Unlock": {"Level": 10, "CostPED": 0, "CostEssence": 500, "CostRareEssence": 10,
                    "Criteria": "Kills", "CriteriaValue": 100}}},
        {"UnlockLevel": 3, "Properties": {}}]})json");
    // Blocks are sorted by unlock level, so the nameless effect at 3 precedes Regen at 10;
    // UnlockLevel stands in for a missing Unlock. A cost of 0 PED gives no line. The first cost
    // that remains carries the label "Cost" and the next one an empty label, so the two read as
    // one group.
    EXPECT_EQ(pet_effect_blocks(pet), (std::vector<EffectBlock>{{"Unknown", {{"Strength", "-"}, {"Level", "3"}}},
                                                                {"Regen",
                                                                 {{"Strength", "2.5%"},
                                                                  {"Upkeep", "10/h"},
                                                                  {"Level", "10"},
                                                                  {"Cost", "500 Animal Essence"},
                                                                  {"", "10 Rare Animal Essence"},
                                                                  {"Criteria", "Kills (100)"}}}}));
}

}  // namespace quillane::wiki
