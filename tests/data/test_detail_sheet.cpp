// The Details sheets of the detail card: rows per kind with their "-" rules and conditions, the
// damage bars, skill and effects sections, mob damage groups, places with their waypoints and map
// buttons, the generic rows, the day-cycle window, and records of the wrong shape.
#include <tuple>

#include <gtest/gtest.h>

#include "core/waypoint.h"
#include "data/detail_sheet.h"
#include "support/detail_records.h"

namespace quillane::card {

namespace {

using Row = std::tuple<std::string, std::string, std::string>;  // section, label, value

// Flattens a sheet so that tests can compare plain text. The last section title is carried along
// and stamped on each row after it, and rows before the first title get an empty section.
// Sub-titles, bars, badges and buttons are dropped without ending the section, as are a row's link
// and highlight; tests that need those walk the sheet itself.
std::vector<Row> rows_of(const DetailSheet& sheet) {
    std::vector<Row> rows;
    std::string section;
    for (const SheetItem& item : sheet) {
        if (item.kind == SheetItem::Kind::Section) section = item.label;
        if (item.kind == SheetItem::Kind::Row) rows.emplace_back(section, item.label, item.value);
    }
    return rows;
}

// Titles keep their order and repeats, so comparing the whole list checks that a section is
// present, absent and in its place all at once.
std::vector<std::string> sections_of(const DetailSheet& sheet) {
    std::vector<std::string> titles;
    for (const SheetItem& item : sheet)
        if (item.kind == SheetItem::Kind::Section) titles.push_back(item.label);
    return titles;
}

// The value of the first row with that label in that section; "<none>" when there is none.
std::string value_of(const DetailSheet& sheet, const std::string& section, const std::string& label) {
    for (const auto& [in, name, value] : rows_of(sheet))
        if (in == section && name == label) return value;
    return "<none>";
}

// The pointer aims into the sheet that was passed in, so that sheet has to be a named variable
// that outlives it. Null means that no item of the kind exists, which some tests expect as the
// right answer.
const SheetItem* first(const DetailSheet& sheet, SheetItem::Kind kind) {
    for (const SheetItem& item : sheet)
        if (item.kind == kind) return &item;
    return nullptr;
}

// Looks in all sections but only at rows. A bars item or a section title with the same label does
// not count.
bool has_label(const DetailSheet& sheet, const std::string& label) {
    for (const auto& row : rows_of(sheet))
        if (std::get<1>(row) == label) return true;
    return false;
}

}  // namespace

TEST(DetailSheet, WeaponRowsWithAndWithoutDamage) {
    const DetailSheet sheet = weapon_sheet(testing::detail_weapon(), "weapons");
    // These rows are looked up one by one, so the sheet may hold more of them, such as DPS and
    // DPP, and their order is not checked here. Only the list of sections below is compared as a
    // whole.
    const std::vector<Row> expected = {
        {"Key Stats", "Efficiency", "55.5%"},
        {"Performance", "Damage", "12.5 - 25.0"},
        {"Performance", "Range", "45m"},
        {"Performance", "Uses/Min", "60"},
        {"Performance", "Cost/Use", "3.0000 PEC"},
        {"Economy", "Max TT", "10.50 PED"},
        {"Economy", "Decay", "2.00 PEC"},
        {"Economy", "Ammo", "Weapon Cell"},
        {"Economy", "Ammo Burn", "100"},
        {"Economy", "Uses", "500"},
        {"Skill", "SiB", "Yes"},
        {"Skill", "Hit Prof.", "Laser Sniper (Hit)"},
        {"Skill", "Dmg Prof.", "Laser Sniper (Dmg)"},
        {"Skill", "Level Range", "1 - 12"},
    };
    for (const auto& [section, label, value] : expected) EXPECT_EQ(value_of(sheet, section, label), value) << label;
    EXPECT_EQ(sections_of(sheet), (std::vector<std::string>{"Key Stats", "Performance", "Economy", "Damage", "Skill"}));
    // The highlight is not part of the flattened rows, so the item itself has to be found. The
    // check for null must stop the test before the pointer is used.
    const SheetItem* sib = nullptr;
    for (const SheetItem& item : sheet)
        if (item.label == "SiB") sib = &item;
    ASSERT_NE(sib, nullptr);
    EXPECT_TRUE(sib->highlight);

    // The fixture returns a fresh record, so erasing keys here does not touch the sheet built
    // above.
    Json bare = testing::detail_weapon();
    bare["Properties"].erase("Damage");
    bare["Properties"]["Economy"].erase("Efficiency");
    const DetailSheet without = weapon_sheet(bare, "weapons");
    for (const char* label : {"DPS", "DPP"}) EXPECT_EQ(value_of(without, "Key Stats", label), "-") << label;
    // A missing efficiency keeps its unit and reads "-%", while the figures that depend on damage
    // collapse to a bare dash. Without damage there is also nothing to draw, so the Damage section
    // goes away with its title.
    EXPECT_EQ(value_of(without, "Key Stats", "Efficiency"), "-%");
    EXPECT_EQ(value_of(without, "Performance", "Damage"), "-");
    EXPECT_EQ(value_of(without, "Performance", "Eff. Damage"), "-");
    EXPECT_EQ(sections_of(without), (std::vector<std::string>{"Key Stats", "Performance", "Economy", "Skill"}));
}

TEST(DetailSheet, DamageBarsKeepTypesAboveZeroWithStretchesOfAtLeastOne) {
    // Stretches are relative to the largest type and not to the total: Impact with 10 gets 100 and
    // Cut with 5 gets 50. Burn at 0 gets no bar. The total adds the amounts, 10 + 5 = 15, and not
    // the stretches.
    const auto bars = damage_bars(Json{{"Impact", 10}, {"Cut", 5}, {"Burn", 0}});
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].type, "Impact");
    EXPECT_EQ(bars[0].stretch, 100);
    EXPECT_EQ(bars[1].type, "Cut");
    EXPECT_EQ(bars[1].stretch, 50);
    EXPECT_DOUBLE_EQ(damage_total(bars), 15.0);

    // Acid is 0.5 of 1000, or 0.05 on the scale of 100, and is lifted to 1 so that its bar does
    // not vanish. Cold holds a text and is dropped, and a list in place of the map gives no bars.
    const auto tiny = damage_bars(Json{{"Electric", 1000}, {"Acid", 0.5}, {"Cold", "hot"}});
    ASSERT_EQ(tiny.size(), 2u);
    EXPECT_EQ(tiny[0].type, "Acid");  // the standard order, not by size
    EXPECT_EQ(tiny[0].stretch, 1);
    EXPECT_TRUE(damage_bars(Json::array({1, 2})).empty());
}

TEST(DetailSheet, MedicalToolsNeverShowChipRows) {
    // Tools and chips go through the same builder, and the page type decides whether ammo and the
    // Mindforce section appear.
    const DetailSheet tool = medical_sheet(testing::detail_medical_tool(), "medicaltools");
    EXPECT_FALSE(has_label(tool, "Ammo Burn"));
    EXPECT_EQ(value_of(tool, "Key Stats", "HPS"), "3.0");  // 9 HP every 3 s
    EXPECT_EQ(value_of(tool, "Healing", "Interval"), "3.00s");
    // The titles are kept in a variable because begin and end must come from the same vector.
    auto titles = sections_of(tool);
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Mindforce"), 0);
    EXPECT_EQ(titles.back(), "Effects");

    const DetailSheet chip = medical_sheet(testing::detail_medical_chip(), "medicalchips");
    EXPECT_EQ(value_of(chip, "Economy", "Ammo Burn"), "150");
    const std::vector<Row> mindforce = {{"Mindforce", "Level", "2"},
                                        {"Mindforce", "Concentration", "1.5s"},
                                        {"Mindforce", "Range", "14m"},
                                        {"Mindforce", "Cooldown", "10s"}};
    for (const auto& [section, label, value] : mindforce) EXPECT_EQ(value_of(chip, section, label), value);
    // Two effect lists: each under its sub-title.
    std::vector<std::string> subtitles;
    for (const SheetItem& item : chip)
        if (item.kind == SheetItem::Kind::SubTitle) subtitles.push_back(item.label);
    EXPECT_EQ(subtitles, (std::vector<std::string>{"On Equip", "On Use"}));
    // Effect labels are indented by two spaces, and the lookup needs them exactly. Regeneration
    // has a row with an empty value, which differs from having no row.
    EXPECT_EQ(value_of(chip, "Effects", "  Focus"), "1");
    EXPECT_EQ(value_of(chip, "Effects", "  Regeneration"), "");
    // The tool also ends with an Effects section, but no sub-title splits it.
    EXPECT_EQ(first(tool, SheetItem::Kind::SubTitle), nullptr);
}

TEST(DetailSheet, ToolsByPageType) {
    struct Case {
        Json record;
        std::string page_type;
        std::vector<Row> rows;
        std::vector<std::string> sections;
    };
    // The page type moves rows between sections: Depth is a key stat for finders but falls under
    // Performance for misctools, and Max TT sits in Economy for finders but in Key Stats for
    // scanners. The empty record shows that the finder's rows stay and keep their unit, as "-m".
    const std::vector<Case> cases = {
        {testing::detail_finder(),
         "finders",
         {{"Key Stats", "Depth", "245.5m"}, {"Key Stats", "Range", "40m"}, {"Economy", "Max TT", "50.00 PED"}},
         {"Key Stats", "Economy"}},
        {testing::detail_excavator(),
         "excavators",
         {{"Key Stats", "Efficiency", "8"}, {"Economy", "Min TT", "-"}, {"Economy", "Cost/Use", "0.4000 PEC"}},
         {"Key Stats", "Economy"}},
        {testing::detail_scanner(),
         "scanners",
         {{"Key Stats", "Uses/Min", "12"}, {"Key Stats", "Max TT", "2.00 PED"}, {"Economy", "Uses", "4000"}},
         {"Key Stats", "Economy"}},
        {Json{{"Properties", {{"Depth", 5}}}},
         "misctools",
         {{"Performance", "Depth", "5m"}, {"Key Stats", "Max TT", "-"}, {"Economy", "Cost/Use", "<none>"}},
         {"Key Stats", "Performance", "Economy"}},
        {Json::object(),
         "finders",
         {{"Key Stats", "Depth", "-m"}, {"Key Stats", "Range", "-m"}},
         {"Key Stats", "Economy"}},
    };
    for (const Case& c : cases) {
        const DetailSheet sheet = tool_sheet(c.record, c.page_type);
        // The page type is printed with the label on a failure because several cases share labels
        // such as "Range" and "Max TT".
        for (const auto& [section, label, value] : c.rows)
            EXPECT_EQ(value_of(sheet, section, label), value) << c.page_type << " " << label;
        EXPECT_EQ(sections_of(sheet), c.sections) << c.page_type;
    }
}

TEST(DetailSheet, ArmorBlueprintVehicleAndPet) {
    const DetailSheet armor = armor_sheet(testing::detail_armor_set(), "armorsets");
    EXPECT_EQ(value_of(armor, "Key Stats", "Total Defense"), "10.0");
    EXPECT_EQ(value_of(armor, "Economy", "Weight"), "7.5 kg");
    EXPECT_FALSE(has_label(armor, "Pieces"));
    // A set effect's row is labelled with the number of pieces it needs and has the effect's name
    // as its value; an effect without a name reads "Unknown".
    EXPECT_EQ(value_of(armor, "Set Effects", "  7-piece"), "Increased Run Speed");
    EXPECT_EQ(value_of(armor, "Set Effects", "  3-piece"), "Unknown");
    // The piece count appears only when the record has no set effects, so the same set is built
    // again without them. The row then shows 2.
    Json pieces_only = testing::detail_armor_set();
    pieces_only.erase("SetEffects");
    EXPECT_EQ(value_of(armor_sheet(pieces_only, "armorsets"), "Economy", "Pieces"), "2");

    const DetailSheet blueprint = blueprint_sheet(testing::detail_blueprint(12), "blueprints");
    std::vector<const SheetItem*> materials;
    // Collects everything between the Materials title and the next section, whatever its kind, so
    // a closing line of another kind would be counted too. The blueprint is built with 12, yet the
    // section stops at ten items, and the tenth is still a material with its link.
    bool in_materials = false;
    for (const SheetItem& item : blueprint) {
        if (item.kind == SheetItem::Kind::Section) in_materials = item.label == "Materials";
        else if (in_materials) materials.push_back(&item);
    }
    ASSERT_EQ(materials.size(), 10u);
    EXPECT_EQ(materials[9]->label, "Material 10");
    EXPECT_EQ(materials[9]->entity, (Json{{"Name", "Material 10"}, {"Type", "Material"}}));
    EXPECT_EQ(value_of(blueprint, "Key Stats", "Cost"), "0.78 PED");
    EXPECT_EQ(value_of(blueprint, "General", "Near Success"), "12.5%");
    EXPECT_EQ(value_of(blueprint, "General", "Skill Interval"), "0 \u2013 4.5");
    // A plain row has a null link. Only rows that name something to open, such as the product or a
    // material, carry a name and type.
    EXPECT_EQ(first(blueprint, SheetItem::Kind::Row)->entity, Json());
    // Starts out false, so a missing Product row fails the check just as a wrong link does.
    bool product_link = false;
    for (const SheetItem& item : blueprint)
        if (item.label == "Product") product_link = item.entity == Json{{"Name", "Opalo"}, {"Type", "Weapon"}};
    EXPECT_TRUE(product_link);

    const DetailSheet vehicle = vehicle_sheet(testing::detail_vehicle(), "vehicles");
    EXPECT_EQ(value_of(vehicle, "Key Stats", "Max Speed"), "80 km/h");
    EXPECT_EQ(sections_of(vehicle).back(), "Defense");
    // Vehicle weight drops its unit when it is missing and shows a bare dash, unlike the "-m" of
    // the tools.
    EXPECT_EQ(value_of(vehicle_sheet(Json::object(), "vehicles"), "General", "Weight"), "-");

    // Taming level 0 is shown as a number, while the Exportable row is left out altogether for
    // this pet.
    const std::vector<Row> pet = {{"General", "Training", "Easy"},        {"General", "Taming Level", "0"},
                                  {"General", "Exportable", "<none>"},    {"General", "Nutrio Cap.", "25.00 PED"},
                                  {"General", "Nutrio/Hour", "1.25 PED"}, {"General", "Planet", "Calypso"}};
    const DetailSheet pet_rows = pet_sheet(testing::detail_pet(), "pets");
    for (const auto& [section, label, value] : pet) EXPECT_EQ(value_of(pet_rows, section, label), value) << label;
}

TEST(DetailSheet, SkillSectionRules) {
    struct Case {
        Json skill;
        std::string sib;
        bool highlighted;
        std::string level_range;
    };
    // The number 1 counts as true for IsSiB. The level range shows only when SiB is on, so the
    // first case has none although its interval is complete. A start of 0 is a real start. In the
    // third case the top-level start 2 wins over the 0 under Hit, and the missing end becomes a
    // dash, which gives "2 - -".
    const std::vector<Case> cases = {
        {Json{{"IsSiB", false}, {"LearningIntervalStart", 1}, {"LearningIntervalEnd", 5}}, "No", false, "<none>"},
        {Json{{"IsSiB", 1}, {"LearningIntervalStart", 0}, {"LearningIntervalEnd", 5}}, "Yes", true, "0 - 5"},
        {Json{{"IsSiB", true}, {"Hit", {{"LearningIntervalStart", 0}}}, {"LearningIntervalStart", 2}}, "Yes", true,
         "2 - -"},
    };
    for (const Case& c : cases) {
        // The smallest record that reaches the skill section: everything else is absent, and the
        // builder has to cope with that.
        const DetailSheet sheet = weapon_sheet(Json{{"Properties", {{"Skill", c.skill}}}}, "weapons");
        EXPECT_EQ(value_of(sheet, "Skill", "SiB"), c.sib);
        EXPECT_EQ(value_of(sheet, "Skill", "Level Range"), c.level_range);
        for (const SheetItem& item : sheet)
            if (item.label == "SiB") {
                // Asserted only if the row is found; the value check above already fails when the
                // SiB row is missing.
                EXPECT_EQ(item.highlight, c.highlighted);
            }
    }
    // A damage profession alone adds nothing; a profession equal to the hit one is not repeated.
    EXPECT_EQ(value_of(weapon_sheet(Json{{"ProfessionDmg", {{"Name", "X"}}}}, "weapons"), "Skill", "Dmg Prof."),
              "<none>");
    // Both professions are X, so the general Profession row gives way and only the Hit Prof. row
    // remains.
    const DetailSheet same =
        weapon_sheet(Json{{"Profession", {{"Name", "X"}}}, {"ProfessionHit", {{"Name", "X"}}}}, "weapons");
    EXPECT_EQ(value_of(same, "Skill", "Profession"), "<none>");
    EXPECT_EQ(value_of(same, "Skill", "Hit Prof."), "X");
}

TEST(DetailSheet, MobLevelsAsteroidsAndDamageGroups) {
    const DetailSheet mob = mob_sheet(testing::detail_mob(), "mobs");
    // Several levels make a "Level Range" row, and several health values an "HP Range" row. When
    // all maturities agree, as further down, the labels become "Level" and "HP" with a single
    // number.
    EXPECT_EQ(value_of(mob, "Key Stats", "Level Range"), "1 - 20");
    EXPECT_EQ(value_of(mob, "Key Stats", "HP Range"), "50 - 1600");
    EXPECT_EQ(value_of(mob, "Key Stats", "Avg HP/Lvl"), "30.00");
    EXPECT_EQ(value_of(mob, "General", "Attack Range"), "3.0m");
    // Maturities with the same damage share one group of bars. Two names are listed with a comma,
    // as in (A, B), and a run of three is written as its ends, C to E. Mob bars are percentages,
    // so they show no total.
    std::vector<std::string> groups;
    for (const SheetItem& item : mob)
        if (item.kind == SheetItem::Kind::Bars) {
            groups.push_back(item.label);
            EXPECT_TRUE(item.is_pct);
            EXPECT_FALSE(item.show_total);
        }
    EXPECT_EQ(groups, (std::vector<std::string>{"Primary (A, B)", "Primary (C \u2013 E)"}));
    for (const SheetItem& item : mob)
        if (item.label == "Defense") {
            EXPECT_EQ(item.entity, (Json{{"Name", "Evader"}, {"Type", "Profession"}}));
        }

    // Makes the maturities alike in level, health and damage. Only one damage group is left, so
    // its title needs no maturity names and reads just "Primary". Each maturity of the fixture
    // must have a first attack for this edit to work.
    Json level_ten = testing::detail_mob();
    for (Json& maturity : level_ten["Maturities"]) {
        maturity["Properties"] = Json{{"Level", 10}, {"Health", 200}};
        maturity["Attacks"][0]["Damage"] = Json{{"Cut", 100}};
    }
    const DetailSheet flat = mob_sheet(level_ten, "mobs");
    EXPECT_EQ(value_of(flat, "Key Stats", "Level"), "10");
    EXPECT_EQ(value_of(flat, "Key Stats", "HP"), "200");
    EXPECT_EQ(first(flat, SheetItem::Kind::Bars)->label, "Primary");

    // The Asteroid type drops the rows on attacks, aggro, defense and scanning, and the damage
    // section with them. Sweatable stays.
    const DetailSheet asteroid = mob_sheet(testing::detail_mob("Asteroid"), "mobs");
    for (const char* label : {"APM", "Attack Range", "Aggro Range", "Defense", "Scanning"})
        EXPECT_FALSE(has_label(asteroid, label)) << label;
    EXPECT_EQ(value_of(asteroid, "General", "Sweatable"), "Yes");
    EXPECT_EQ(sections_of(asteroid), (std::vector<std::string>{"Key Stats", "General"}));

    const DetailSheet bare = mob_sheet(Json{{"Name", "Nothing"}}, "mobs");
    // The average is a computed figure and says "N/A" when there is no level or health to work
    // with; plain fields show a dash.
    EXPECT_EQ(value_of(bare, "Key Stats", "Avg HP/Lvl"), "N/A");
    EXPECT_EQ(value_of(bare, "General", "Type"), "-");
    EXPECT_EQ(value_of(bare, "General", "Sweatable"), "-");
}

TEST(DetailSheet, PlacesWithCoordinatesWaypointsAndMapButtons) {
    const DetailSheet teleporter = location_sheet(testing::detail_teleporter(), "locations");
    EXPECT_EQ(value_of(teleporter, "General", "Coordinates"), "1235, 2345");
    EXPECT_EQ(value_of(teleporter, "General", "Fee"), "1.00 PED");
    const SheetItem* buttons = first(teleporter, SheetItem::Kind::Buttons);
    ASSERT_NE(buttons, nullptr);
    // The waypoint lists planet, longitude, latitude, altitude and name. It uses the planet's
    // technical name, "Planet Calypso", while the map button takes the plain "Calypso", so the two
    // must not be swapped.
    EXPECT_EQ(buttons->waypoint, "/wp [Planet Calypso, 1235, 2345, 120, Port Atlantis]");
    EXPECT_EQ(buttons->map_planet, "Calypso");
    EXPECT_EQ(buttons->location_id, 42);

    const DetailSheet estate = location_sheet(testing::detail_estate(), "locations");
    EXPECT_EQ(value_of(estate, "General", "Owner"), "Someone");
    // No buttons item at all is expected for the estate, rather than one with empty fields.
    EXPECT_EQ(first(estate, SheetItem::Kind::Buttons), nullptr);

    const DetailSheet wave = location_sheet(testing::detail_wave_area(), "locations");
    EXPECT_EQ(value_of(wave, "General", "Waves"), "3");
    // Facility names are the row labels, so the labels are collected and not the values. An entry
    // without a usable name keeps its place as "?", which is why the third one is checked.
    std::vector<std::string> facilities;
    for (const auto& [section, label, value] : rows_of(wave))
        if (section == "Facilities") facilities.push_back(label);
    ASSERT_EQ(facilities.size(), 8u);
    EXPECT_EQ(facilities[1], "Repair Terminal");
    EXPECT_EQ(facilities[2], "?");

    const DetailSheet area = location_sheet(testing::detail_mob_area(), "locations");
    const SheetItem* badge = first(area, SheetItem::Kind::Badge);
    ASSERT_NE(badge, nullptr);
    EXPECT_FALSE(badge->label.empty());
    // The flag stays false when no item is labelled Atrox, so one check covers the row, its link
    // to the mob and a value that is not empty.
    bool atrox = false;
    for (const SheetItem& item : area)
        if (item.label == "Atrox")
            atrox = item.entity == Json{{"Name", "Atrox"}, {"Type", "Mob"}} && !item.value.empty();
    EXPECT_TRUE(atrox);

    const DetailSheet vendor = vendor_sheet(testing::detail_vendor(), "vendors");
    EXPECT_EQ(value_of(vendor, "General", "Offers"), "3");
    EXPECT_EQ(value_of(vendor, "General", "Limited"), "1");
    ASSERT_NE(first(vendor, SheetItem::Kind::Buttons), nullptr);
    // The vendor's own number ends up in the location field of the button, so the map can open at
    // it.
    EXPECT_EQ(first(vendor, SheetItem::Kind::Buttons)->location_id, 77);

    const DetailSheet with_id = mission_sheet(testing::detail_mission(true), "missions");
    EXPECT_EQ(value_of(with_id, "General", "Steps"), "2");
    EXPECT_EQ(value_of(with_id, "Start Location", "Coordinates"), "6, 6");
    EXPECT_EQ(first(with_id, SheetItem::Kind::Buttons)->location_id, 314);
    const DetailSheet without_id = mission_sheet(testing::detail_mission(false), "missions");
    const SheetItem* no_map = first(without_id, SheetItem::Kind::Buttons);
    ASSERT_NE(no_map, nullptr);
    // Without an id for the start location there is nothing to open on the map: the id is 0 and
    // the map planet empty. The waypoint needs only the coordinates and is still offered, so the
    // buttons item must not disappear.
    EXPECT_EQ(no_map->location_id, 0);
    EXPECT_TRUE(no_map->map_planet.empty());
    EXPECT_EQ(no_map->waypoint, "/wp [Calypso, 6, 6, 100, Camp]");
}

TEST(DetailSheet, ProfessionsAndSkillsSortedByWeight) {
    const DetailSheet profession = profession_sheet(testing::detail_profession(), "professions");
    // Visible and hidden skills are counted apart, two of each. The total is 35 + 20 + 20 = 75;
    // the skill without a weight adds nothing.
    EXPECT_EQ(value_of(profession, "General", "Skills"), "2 + 2 hidden");
    EXPECT_EQ(value_of(profession, "General", "Total Weight"), "75.0");
    std::vector<Row> skills;
    for (const Row& row : rows_of(profession))
        if (std::get<0>(row) == "Skills") skills.push_back(row);
    // The heaviest skill comes first, Aim and Weapons Handling tie at 20 and fall back to their
    // names, and the skill without a weight goes last with a dash. The order is compared as a
    // whole.
    const std::vector<Row> expected = {{"Skills", "Rifle  \u2022 hidden", "35.0%"},
                                       {"Skills", "Aim", "20.0%"},
                                       {"Skills", "Weapons Handling", "20.0%"},
                                       {"Skills", "Inflict Ranged Damage  \u2022 hidden", "-"}};
    EXPECT_EQ(skills, expected);
    for (const SheetItem& item : profession)
        if (item.label == "Rifle  \u2022 hidden") {
            // The hidden mark belongs to the label only. The link must carry the bare name, or it
            // would look for a skill that does not exist.
            EXPECT_EQ(item.entity, (Json{{"Name", "Rifle"}, {"Type", "Skill"}}));
        }

    const DetailSheet skill = skill_sheet(testing::detail_skill(), "skills");
    std::vector<std::string> professions;
    for (const auto& [section, label, value] : rows_of(skill))
        if (section == "Professions") professions.push_back(label);
    // The list stops at eight. The heaviest comes first, so it runs from Profession 10 down to
    // Profession 3, and lighter ones are cut off.
    ASSERT_EQ(professions.size(), 8u);
    EXPECT_EQ(professions.front(), "Profession 10");
    EXPECT_EQ(professions.back(), "Profession 3");
    EXPECT_EQ(value_of(skill, "General", "Visibility"), "Visible");
    EXPECT_EQ(value_of(skill, "General", "Extractable"), "Yes");
    EXPECT_EQ(value_of(skill, "Health", "HP/Point"), "0.2500");
}

TEST(DetailSheet, DayCycleWindow) {
    // Start and End are fractions of a day, so 0.25 x 1440 = 360 minutes, or 06:00. A full day
    // wraps to 00:00, both for 1.0 and for 1439.6 minutes, which rounds up to 1440. Both ends have
    // to be numbers; if one is missing or a text, the whole window is "Unknown".
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json{{"Start", 0.25}, {"End", 0.75}}, "06:00 - 18:00"},
        {Json{{"Start", 1.0}, {"End", 0.5}}, "00:00 - 12:00"},
        {Json{{"Start", 0.25}}, "Unknown"},
        {Json(), "Unknown"},
        {Json{{"Start", "dawn"}, {"End", 0.5}}, "Unknown"},
        // 0.6 minutes past rounds up; 0.5 minutes rounds to the even neighbour.
        {Json{{"Start", 0.5 / 1440}, {"End", 1.5 / 1440}}, "00:00 - 00:02"},
        {Json{{"Start", 1439.6 / 1440}, {"End", 0}}, "00:00 - 00:00"},
    };
    for (const auto& [window, text] : cases) EXPECT_EQ(fmt_time_window(window), text) << window.dump();
}

TEST(DetailSheet, GenericRowsHideDashesButKeepTitles) {
    GenericConfig config;
    // Each section is a title with rows, and each row is a label with a function that turns the
    // record into text. A result of exactly "-" hides the row, but "- kg" is a different text and
    // stays visible.
    config.sections = {{"Properties",
                        {{"Type", [](const Json&) { return std::string("-"); }},
                         {"Weight", [](const Json&) { return std::string("- kg"); }}}},
                       {"Economy", {{"Max TT", [](const Json&) { return std::string("0.50 PED"); }}}}};
    // The effects are gathered from these keys of the record, and the defense section also needs
    // the record to have defense values, which are added below.
    config.effects_keys = {"EffectsOnEquip", "EffectsOnUse"};
    config.defense_grid = true;
    Json clothing = testing::detail_strongbox();
    clothing["Properties"]["Defense"] = Json{{"Cut", 2}};
    // The extra level of braces makes a list with one object in it, the shape effects are read
    // from. Joy gives no number of pieces, so its label becomes "?-piece".
    clothing["Set"] = Json{{"Name", "Festive"}, {"EffectsOnSetEquip", {{{"Name", "Joy"}}}}};
    const DetailSheet sheet = generic_sheet(clothing, "clothing", config);
    EXPECT_EQ(sections_of(sheet), (std::vector<std::string>{"Properties", "Economy", "Defense", "Effects", "Set"}));
    EXPECT_FALSE(has_label(sheet, "Type"));
    EXPECT_EQ(value_of(sheet, "Properties", "Weight"), "- kg");
    EXPECT_EQ(value_of(sheet, "Set", "Set"), "Festive");
    EXPECT_EQ(value_of(sheet, "Set", "  ?-piece"), "Joy");
    EXPECT_EQ(value_of(sheet, "Effects", "  Loot"), "");
    // Only clothing shows its set.
    EXPECT_EQ(sections_of(generic_sheet(clothing, "materials", config)).back(), "Effects");
    // Null means that the page type has no builder of its own. Otherwise the result is a plain
    // function pointer, so it can be compared with the builder's address.
    EXPECT_EQ(sheet_builder("strongboxes"), nullptr);
    EXPECT_EQ(sheet_builder("medicalchips"), &medical_sheet);
}

TEST(DetailSheet, RecordsOfTheWrongShapeCountAsAbsent) {
    // Lists where maps belong, texts where numbers belong, maps where texts belong.
    const Json odd = Json::parse(R"({
        "Name": ["not", "a", "name"], "Type": {"x": 1},
        "Properties": {"Economy": [1, 2], "Damage": "lots", "Defense": [3], "Range": "far", "Type": 5,
                       "Coordinates": {"Longitude": "east", "Latitude": 2}, "Skill": [true],
                       "MaxHeal": {"a": 1}, "UsesPerMinute": "60", "AreaType": "MobArea"},
        "Materials": {"Item": 1}, "Maturities": "many", "Skills": {"Weight": 3}, "Professions": 4,
        "Offers": "x", "SetEffects": 7, "Armors": {}, "Planet": "Calypso", "StartLocation": [1],
        "Facilities": [1, "two", null], "EffectsOnEquip": [[], 3], "Set": [1]
    })");
    // Each page type gets the same broken record, including clothing, which has its rows come from
    // this config.
    GenericConfig config;
    config.effects_keys = {"EffectsOnEquip"};
    for (const char* page_type : {"weapons", "weaponamplifiers", "armorsets", "medicaltools", "medicalchips", "finders",
                                  "excavators", "scanners", "blueprints", "vehicles", "pets", "mobs", "locations",
                                  "professions", "skills", "vendors", "missions", "clothing"}) {
        DetailSheet sheet;
        // The sheet is assigned inside the macro so that the checks after it can look at the
        // result. A broken record must still give a sheet with something in it, but no bars from a
        // damage text and no buttons from a longitude of "east".
        EXPECT_NO_THROW(sheet = details_sheet(odd, page_type, config)) << page_type;
        EXPECT_FALSE(sheet.empty()) << page_type;
        EXPECT_EQ(first(sheet, SheetItem::Kind::Bars), nullptr) << page_type;
        EXPECT_EQ(first(sheet, SheetItem::Kind::Buttons), nullptr) << page_type;
    }
    EXPECT_EQ(value_of(weapon_sheet(odd, "weapons"), "Performance", "Range"), "-");
    // The text "60" is not read as a number here, unlike the texts in the price rows, so the row
    // shows a dash.
    EXPECT_EQ(value_of(weapon_sheet(odd, "weapons"), "Performance", "Uses/Min"), "-");
    EXPECT_EQ(value_of(location_sheet(odd, "locations"), "General", "Type"), "-");
    // Facilities that are not objects still produce rows, with "?" as the label and an empty
    // value.
    EXPECT_EQ(value_of(location_sheet(odd, "locations"), "Facilities", "?"), "");
}

}  // namespace quillane::card
