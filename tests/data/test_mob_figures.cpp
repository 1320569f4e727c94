// The mob view's figures: spans and the health-per-level ratio, damage groups and their labels,
// spawn maturities, places, density and waypoints, loot frequencies, kill figures and the loadout
// picker's entries.
#include <gtest/gtest.h>

#include "data/mob_figures.h"

namespace quillane::wiki {

namespace {

// Level and health come in as Json so that a test can pass null for a missing figure. The Boss key
// is written only for bosses, so ordinary maturities lack it instead of holding false.
Json maturity(const std::string& name, Json level, Json health, Json attacks = Json::array(), bool boss = false) {
    Json properties{{"Level", level}, {"Health", health}};
    if (boss) properties["Boss"] = true;
    return Json{{"Name", name}, {"Properties", properties}, {"Attacks", std::move(attacks)}};
}

// A null total leaves TotalDamage out of the record altogether, which is what the damage group
// test relies on. The row test passes totals.
Json attack(const std::string& name, Json damage, Json total = Json()) {
    Json record{{"Name", name}, {"Damage", std::move(damage)}};
    if (!total.is_null()) record["TotalDamage"] = total;
    return record;
}

// The mob's name sits inside the maturity, so one spawn can mix several mobs. Health is the same
// 10 throughout, which leaves the level as the figure that can order the entries.
Json spawn_entry(const std::string& mob, const std::string& name, Json level, bool boss = false) {
    Json properties{{"Level", level}, {"Health", 10}};
    if (boss) properties["Boss"] = true;
    return Json{{"Maturity", {{"Name", name}, {"Mob", {{"Name", mob}}}, {"Properties", properties}}}};
}

}  // namespace

TEST(MobFigures, SpansAndTheSmallestHealthPerLevel) {
    // The ratios are 100 / 2 = 50 and 900 / 10 = 90, and the smaller one is kept.
    const MaturityStats two = maturity_stats(Json{{"Maturities", {maturity("A", 2, 100), maturity("B", 10, 900)}}});
    ASSERT_TRUE(two.min_hp_per_level);
    EXPECT_DOUBLE_EQ(*two.min_hp_per_level, 50.0);
    EXPECT_EQ(two.level, (std::pair<Json, Json>{2, 10}));
    EXPECT_EQ(two.health, (std::pair<Json, Json>{100, 900}));

    // A health of 0 or null yields no ratio. If the 0 counted, the minimum would be 0 and not 5 /
    // 1 = 5. Equal levels still give a pair, with both ends 1.
    const MaturityStats same =
        maturity_stats(Json{{"Maturities", {maturity("A", 1, 0), maturity("B", 1, nullptr), maturity("C", 1, 5)}}});
    EXPECT_EQ(same.level, (std::pair<Json, Json>{1, 1}));
    EXPECT_DOUBLE_EQ(*same.min_hp_per_level, 5.0);
    // Neither record gives a ratio: one has no level, and the other would divide by a level of 0.
    // The level span skips the null but does count the 0.
    const MaturityStats none = maturity_stats(Json{{"Maturities", {maturity("A", nullptr, 100), maturity("B", 0, 0)}}});
    EXPECT_FALSE(none.min_hp_per_level);
    EXPECT_EQ(none.level, (std::pair<Json, Json>{0, 0}));
    // Without a maturity list there is no span at all, as opposed to a span of zeros.
    EXPECT_FALSE(maturity_stats(Json{{"Name", "Nothing"}}).level);
}

TEST(MobFigures, DamageGroupsAreRunsOfNeighboursAfterRoundingHalvesToEven) {
    // The list is out of order on purpose: Young must be moved ahead of Mature before neighbours
    // are compared. The rounded impacts then run 10, 10, 12, 12, 10, because 10.5 goes down to the
    // even 10 and 11.5 goes up to the even 12.
    const Json maturities = Json::array({
        maturity("Mature", 3, 60, {attack("Primary", {{"Impact", 10.4}})}),
        maturity("Young", 1, 50, {attack("Primary", {{"Impact", 10.5}}), attack("Secondary", {{"Burn", 5}})}),
        maturity("Old", 5, 100, {attack("Primary", {{"Impact", 11.5}})}),
        maturity("Elder", 7, 100, {attack("Primary", {{"Impact", 12.4}})}),
        maturity("Alpha", 9, 10, {attack("Primary", {{"Impact", 10}})}, true),  // bosses last
        maturity("Guardian", 9, 5000, {attack("Primary", Json::object())}),     // an empty map counts for nothing
    });
    const auto groups = get_damage_groups(maturities, "Primary");
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->size(), 3U);
    EXPECT_EQ((*groups)[0].names, (std::vector<std::string>{"Young", "Mature"}));  // 10 and 10
    // Rounding serves the comparison alone; the group still shows the unrounded 10.5.
    EXPECT_EQ((*groups)[0].spread["Impact"], 10.5);
    // No attack here has Cut, so the group itself must hold a 0 for it. The lookup is on a const
    // value and would not create the key.
    EXPECT_EQ((*groups)[0].spread["Cut"], 0);
    EXPECT_EQ((*groups)[1].names, (std::vector<std::string>{"Old", "Elder"}));  // 12 and 12
    EXPECT_EQ((*groups)[2].names, std::vector<std::string>{"Alpha"});           // equal to the first, not a neighbour
    // An attack name that no maturity uses gives no groups, not an empty list.
    EXPECT_FALSE(get_damage_groups(maturities, "Tertiary"));

    // The second argument is the number of maturities in total. Two names are listed, four shrink
    // to the first and last, and a group holding all of them (2 of 2) needs no label.
    EXPECT_EQ(format_maturity_label({"Young", "Mature"}, 6), "Young, Mature");
    EXPECT_EQ(format_maturity_label({"Young"}, 6), "Young");
    EXPECT_EQ(format_maturity_label({"Young", "Mature", "Old", "Elder"}, 6), "Young \u2013 Elder");
    EXPECT_EQ(format_maturity_label({"Young", "Mature"}, 2), "");
}

TEST(MobFigures, SpawnsNameTheirPlaceMaturitiesDensityAndWaypoint) {
    // The entries are shuffled and include a boss and another mob's "Old", so sorting, splitting
    // and filtering all show in the texts below.
    const Json spawn{
        {"Id", 4},
        {"Name", "Atrox - Young/Mature, Snablesnot - Old"},
        {"Planet", {{"Name", "Calypso"}, {"Properties", {{"TechnicalName", "calypso"}}}}},
        {"Properties", {{"Density", 6}, {"Data", {{"x", 1200.4}, {"y", 800}, {"Altitude", 0}}}}},
        {"Maturities",
         {spawn_entry("Atrox", "Old", 5), spawn_entry("Atrox", "Young", 1), spawn_entry("Atrox", "Mature", 3),
          spawn_entry("Atrox", "Alpha", 8, true), spawn_entry("Snablesnot", "Old", 4)}}};
    // Each part between commas loses what follows its " - ", which leaves the mob names.
    EXPECT_EQ(spawn_location_name(spawn), "Atrox, Snablesnot");
    // The name may also come from Location. This one has nothing but blanks around its comma, so
    // no part is left to join and the raw name is returned.
    EXPECT_EQ(spawn_location_name(Json{{"Location", {{"Name", " , "}}}}), " , ");
    EXPECT_EQ(spawn_location_name(Json::object()), "-");
    // By level, Young 1, Mature 3 and Old 5 form one run written by its ends. The boss is named
    // apart, and the Snablesnot entry does not count.
    EXPECT_EQ(spawn_maturities_for_mob(spawn, "Atrox"), "Young-Old, Alpha");
    // A mob with no entries of its own in the spawn is taken to appear in all maturities.
    EXPECT_EQ(spawn_maturities_for_mob(spawn, "Daikiba"), "All");
    // The technical name is used instead of "Calypso", 1200.4 is cut to a whole number, and an
    // altitude of 0 is replaced by 100.
    EXPECT_EQ(spawn_waypoint(spawn, "Atrox"), "/wp [calypso, 1200, 800, 100, Atrox]");
    // Coordinates with long key names serve as well as Data with x and y. With no planet the first
    // field stays empty but keeps its comma, and a non-zero altitude passes through.
    EXPECT_EQ(spawn_waypoint(
                  Json{{"Properties", {{"Coordinates", {{"Longitude", 5}, {"Latitude", 6}, {"Altitude", 7}}}}}}, "X"),
              "/wp [, 5, 6, 7, X]");

    // Zero, 6, a fraction and a number written as text all have no density look.
    for (const Json& density : {Json(0), Json(6), Json(2.5), Json("3")})
        EXPECT_FALSE(spawn_density(Json{{"Density", density}})) << density.dump();
    EXPECT_EQ(spawn_density(Json{{"Density", 3}})->label, "Medium");
    // The value under Properties wins over the one at the top level, so 5 decides and not 1.
    EXPECT_EQ(spawn_density(Json{{"Properties", {{"Density", 5}}}, {"Density", 1}})->label, "Very High");
    EXPECT_EQ(difficulty_look(5).label, "Boss");
}

TEST(MobFigures, LootFrequenciesSortAndLook) {
    EXPECT_LT(frequency_order("Always"), frequency_order("Often"));
    // Both spellings must share a rank, or rows of the same frequency would sort apart.
    EXPECT_EQ(frequency_order("Very Rare"), frequency_order("Very rare"));
    EXPECT_EQ(frequency_order(""), 99);
    EXPECT_EQ(frequency_look("Rare")->color, "#ef4444");
    EXPECT_FALSE(frequency_look("Sometimes"));
}

TEST(MobFigures, MaturityRowsAndKillFigures) {
    // The first maturity lists Secondary before Primary, the second has no Primary and no name,
    // and the third has neither level nor health but a defense map with a text in it.
    const Json mob{
        {"Maturities",
         {maturity("Young", 2, 100, {attack("Secondary", {{"Cut", 1}}, 3), attack("Primary", {{"Cut", 1}}, 12.5)}),
          maturity("", 1, 30, {attack("Secondary", {{"Cut", 1}}, 4)}),
          Json{{"Name", "Ghost"}, {"Properties", {{"Defense", {{"Impact", 2}, {"Cut", 1.5}, {"Note", "x"}}}}}}}}};
    const auto rows = maturity_rows(mob);
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0]["hpl"], 50.0);
    // Primary's total is taken although Secondary comes first in the list. The next row has
    // Secondary alone and falls back to its 4.
    EXPECT_EQ(rows[0]["damage"], 12.5);
    EXPECT_EQ(rows[1]["name"], "Single Maturity");
    EXPECT_EQ(rows[1]["damage"], 4);
    EXPECT_TRUE(rows[1]["defense"].is_null());
    // The defense is the sum of the numbers, 2 + 1.5, with the text under Note skipped.
    EXPECT_EQ(rows[2]["defense"], 3.5);
    EXPECT_TRUE(rows[2]["hpl"].is_null());

    // For the first row, 100 health / 2.5 / 100 gives a cost of 0.4. 100 / 40 rounds up to 3
    // shots, and the 2 gaps between them at 2 seconds take 4.
    const auto killed = with_kill_figures(rows, 2.5, 40, 2);
    EXPECT_DOUBLE_EQ(killed[0]["ctk"].get<double>(), 0.4);
    EXPECT_EQ(killed[0]["stk"], 3);
    EXPECT_EQ(killed[0]["ttk"], 4.0);
    EXPECT_EQ(killed[1]["stk"], 1);
    EXPECT_EQ(killed[1]["ttk"], 0.0);  // one shot takes no time between shots
    // The third row has no health, so none of its figures can be worked out and all stay null.
    EXPECT_TRUE(killed[2]["ctk"].is_null() && killed[2]["stk"].is_null() && killed[2]["ttk"].is_null());
    // Zeros in the second and fourth arguments mean the figure is unknown: cost and time become
    // null, not 0 or infinite.
    const auto no_reload = with_kill_figures(rows, 0, 40, 0);
    EXPECT_TRUE(no_reload[0]["ctk"].is_null());
    EXPECT_TRUE(no_reload[0]["ttk"].is_null());
}

TEST(MobFigures, LoadoutEntriesTakeTheRecordsDataNameAndId) {
    // The records cover a numeric id, the placeholder name "New Loadout", a bare record with
    // capitalised keys, an empty one, and a string that must be dropped.
    const Json list = Json::parse(R"([
      {"id": 7, "name": "", "data": {"Name": "Hunter", "Gear": {"Weapon": {"Name": "Opalo"}}}},
      {"id": "b", "name": "New Loadout", "data": {"Gear": {"Weapon": {"Name": "Opalo"}, "Armor": {"SetName": "Ghost"}}}},
      {"Id": "bare", "Name": "New Loadout", "Gear": {"Weapon": {"Name": "Sollomate"}}},
      {"name": "", "data": {}},
      "not a record"
    ])");
    const auto entries = loadout_entries(list);
    ASSERT_EQ(entries.size(), 4U);
    EXPECT_EQ(entries[0].id, "7");
    EXPECT_EQ(entries[0].label, "Hunter");
    // "New Loadout" does not count as a name, so the label is built from the weapon, with the
    // armor set in brackets.
    EXPECT_EQ(entries[1].label, "Opalo (Ghost)");
    EXPECT_EQ(entries[2].id, "bare");
    EXPECT_EQ(entries[2].label, "Sollomate");
    EXPECT_EQ(entries[2].data["Gear"]["Weapon"]["Name"], "Sollomate");  // a bare record is its own data
    EXPECT_EQ(entries[3].id, "");
    // With no name and no weapon to build a label from, the placeholder itself is shown.
    EXPECT_EQ(entries[3].label, "New Loadout");
}

}  // namespace quillane::wiki
