// The Loadout Manager's draft: a stored record read into typed fields and written back keeps every
// field, every key the form does not know and their order; values of the wrong kind read as
// missing.
#include <gtest/gtest.h>

#include "core/json_parse.h"
#include "loadout/loadout_draft.h"
#include "loadout/loadout_record.h"

namespace quillane::loadout {
namespace {

// A record as a file or the service holds it: every field set to something other than the empty
// template's value, and keys of its own at every level.
Json stored_record() {
    // Parsed from text so that the keys keep the order written here, which the comparisons below
    // depend on. Some entries are easily mixed up or lost: a sight on the scope and another on the
    // weapon, plates that are null beside plates that are objects, a set without a name, and a
    // Tools list under Sets that holds plain numbers.
    return parse_json_or_throw(R"json({
        "Id": "srv-41", "Name": "Argo hunt ", "Note": {"by": "another client"},
        "Properties": {"BonusDamage": 2.5, "BonusCritChance": 1, "BonusCritDamage": -3.25, "BonusReload": 4, "Extra": 1},
        "Gear": {
            "Weapon": {"Name": "ArMatrix LR-35 (L)", "Amplifier": {"Name": "A-105 Amplifier (L)", "Tier": 2},
                       "Scope": {"Name": "Scope ZX (L)", "Sight": {"Name": "Sight One"}}, "Sight": {"Name": "Sight Two"},
                       "Absorber": {"Name": "Absorber A (L)"}, "Implant": {"Name": "Implant One (L)"},
                       "Matrix": {"Name": "Dagger Matrix (M,L)"}, "Colour": "red",
                       "Enhancers": {"Damage": 3, "Accuracy": 1, "Range": 2, "Economy": 4, "SkillMod": 5, "Spare": 9}},
            "Armor": {"SetName": "Ghost Set", "PlateName": "Plate 6B", "ManageIndividual": true,
                      "Head": {"Name": "Ghost Helmet B", "Plate": {"Name": "Plate 5A (L)", "Worn": 0.5}},
                      "Torso": {"Name": "Ghost Harness", "Plate": null}, "Arms": {"Name": null, "Plate": null},
                      "Hands": {"Name": null, "Plate": null}, "Legs": {"Name": null, "Plate": null},
                      "Shins": {"Name": null, "Plate": null}, "Feet": {"Name": "Ghost Boots", "Plate": {"Name": "Plate 6B"}},
                      "Enhancers": {"Defense": 2, "Durability": 7}},
            "Healing": {"Name": "Vivo T10", "Enhancers": {"Heal": 1, "Economy": 2, "SkillMod": 3}},
            "Clothing": [{"Name": "Hat A", "Slot": "Head", "Dye": "blue"},
                         {"Name": "Right Ring", "Slot": "Right Ring", "Side": "Right"}, {"Name": "Scarf"}],
            "Consumables": [{"Name": "Stim B", "Count": 3}, {"Name": "Stim A"}],
            "Pet": {"Name": "Sleipnir", "Effect": "Damage Done::2", "Mood": "fine"},
            "Vehicle": {"Name": "Sleigh"}},
        "Sets": {"Weapon": [{"name": "Main", "isDefault": true, "gear": {"Name": "Herman ARK-0"},
                             "markup": {"Weapon": 120}, "colour": "green"},
                            {"isDefault": false, "gear": {"Name": "Rifle(L)"}, "markup": {}}],
                 "Armor": [], "Healing": [{"name": "H", "isDefault": false, "gear": {"Name": "Vivo T10"}, "markup": {"HealingTool": 100}}],
                 "Accessories": [], "Tools": [1, 2]},
        "Skill": {"Hit": 4000, "Dmg": 3500.5, "Heal": 12, "Mining": 8},
        "Markup": {"Weapon": 120, "Ammo": 101.5, "Amplifier": 104.25, "Scope": 110, "Sight": 100, "ScopeSight": 105,
                   "Absorber": 102, "Matrix": 103, "Implant": 106, "ArmorSet": 115, "PlateSet": 99, "HealingTool": 108,
                   "Armors": {"Head": 101, "Torso": 102, "Arms": 103, "Hands": 104, "Legs": 105, "Shins": 106, "Feet": 107},
                   "Plates": {"Head": 111, "Torso": 112, "Arms": 113, "Hands": 114, "Legs": 115, "Shins": 116, "Feet": 117},
                   "Fuel": 100},
        "public": true, "share_code": "abc123", "last_seen": "2026-01-01"})json");
}

TEST(LoadoutDraft, AStoredRecordComesBackWholeWithTheKeysTheFormDoesNotKnow) {
    const Json record = stored_record();
    // The reading is filled in by from_record and tells whether a value of the wrong kind was met;
    // the unknown keys in this record must not count as such.
    DraftReading reading;
    const LoadoutDraft draft = LoadoutDraft::from_record(record, &reading);
    EXPECT_FALSE(reading.wrong);
    EXPECT_EQ(draft.to_record(), record);  // the same values, keys and order
    // Stricter than comparing values: 1 and 1.0 are equal as numbers but are written differently.
    // The bonuses are held as doubles, so a stored 1 has to be written back as a whole number.
    EXPECT_EQ(draft.to_record().dump(), record.dump());

    // Every field reached its typed place.
    EXPECT_EQ(draft.id, "srv-41");
    EXPECT_EQ(draft.name, "Argo hunt ");
    // The positions are fixed: damage, crit chance, crit damage, reload. The enhancer, skill and
    // piece arrays below are likewise read by position.
    EXPECT_EQ(draft.bonuses, (std::array<double, 4>{2.5, 1, -3.25, 4}));
    EXPECT_EQ(draft.weapon.name, "ArMatrix LR-35 (L)");
    EXPECT_EQ(draft.weapon.amplifier, "A-105 Amplifier (L)");
    EXPECT_EQ(draft.weapon.scope, "Scope ZX (L)");
    // The record holds two sights, one inside Scope and one beside it, and swapping them would go
    // unnoticed if both had the same name.
    EXPECT_EQ(draft.weapon.scope_sight, "Sight One");
    EXPECT_EQ(draft.weapon.sight, "Sight Two");
    EXPECT_EQ(draft.weapon.absorber, "Absorber A (L)");
    EXPECT_EQ(draft.weapon.implant, "Implant One (L)");
    EXPECT_EQ(draft.weapon.matrix, "Dagger Matrix (M,L)");
    // In order: Damage, Accuracy, Range, Economy, SkillMod. The record's Spare entry has no place
    // here and survives only as an unknown key.
    EXPECT_EQ(draft.weapon.enhancers, (std::array<int, 5>{3, 1, 2, 4, 5}));
    EXPECT_EQ(draft.armor.set_name, "Ghost Set");
    EXPECT_EQ(draft.armor.plate_name, "Plate 6B");
    EXPECT_TRUE(draft.armor.manage_individual);
    EXPECT_EQ(draft.armor.pieces[0].piece, "Ghost Helmet B");
    EXPECT_EQ(draft.armor.pieces[0].plate, "Plate 5A (L)");
    // Pieces run from the head at 0 to the feet at 6, and the armor and plate markups further down
    // use the same positions.
    EXPECT_EQ(draft.armor.pieces[6].plate, "Plate 6B");
    EXPECT_EQ(draft.armor.enhancers, (std::array<int, 2>{2, 7}));
    EXPECT_EQ(draft.healing.name, "Vivo T10");
    EXPECT_EQ(draft.healing.enhancers, (std::array<int, 3>{1, 2, 3}));
    ASSERT_EQ(draft.accessories.clothing.size(), 3u);
    EXPECT_EQ(draft.accessories.clothing[1].side, "Right");
    // The scarf has no Slot key, which stays distinct from an empty slot so that writing does not
    // add one.
    EXPECT_EQ(draft.accessories.clothing[2].slot, std::nullopt);
    ASSERT_EQ(draft.accessories.consumables.size(), 2u);
    EXPECT_EQ(draft.accessories.pet.effect, "Damage Done::2");
    ASSERT_EQ(draft.sets_of(SetSection::Weapon).size(), 2u);
    EXPECT_EQ(draft.sets_of(SetSection::Weapon)[0].name, "Main");
    EXPECT_TRUE(draft.sets_of(SetSection::Weapon)[0].is_default);
    // The second weapon set is stored without a name. Reading it as empty text would put a name
    // key into the written record.
    EXPECT_EQ(draft.sets_of(SetSection::Weapon)[1].name, std::nullopt);
    EXPECT_EQ(draft.skills, (std::array<double, 3>{4000, 3500.5, 12}));
    EXPECT_EQ(draft.markup.flat_value("Ammo"), 101.5);
    EXPECT_EQ(draft.markup.armors[6], 107);
    EXPECT_EQ(draft.markup.plates[0], 111);
    EXPECT_EQ(draft.is_public, true);
    EXPECT_EQ(draft.share_code, "abc123");
}

TEST(LoadoutDraft, EditedFieldsAreWrittenInTheirPlacesAndTheRestStays) {
    const Json record = stored_record();
    LoadoutDraft draft = LoadoutDraft::from_record(record);
    draft.weapon.amplifier.reset();
    draft.weapon.enhancers[0] = 2;
    draft.armor.pieces[0].plate.reset();
    // Removes the ring from the middle of the list, so the scarf moves from position 2 to 1.
    draft.accessories.clothing.erase(draft.accessories.clothing.begin() + 1);
    draft.accessories.consumables.push_back({"Stim C"});
    draft.markup.flat_value("Weapon") = 130;
    draft.is_public.reset();
    const Json written = draft.to_record();
    // A cleared attachment keeps its object with a null Name, because the unknown Tier still has
    // to be stored somewhere.
    EXPECT_EQ(written["Gear"]["Weapon"]["Amplifier"], Json({{"Name", nullptr}, {"Tier", 2}}));
    EXPECT_EQ(written["Gear"]["Weapon"]["Enhancers"]["Damage"], 2);
    EXPECT_EQ(written["Gear"]["Weapon"]["Enhancers"]["Spare"], 9);
    // A cleared plate becomes a plain null, unlike the amplifier above, and its unknown Worn goes
    // with it.
    EXPECT_EQ(written["Gear"]["Armor"]["Head"], Json({{"Name", "Ghost Helmet B"}, {"Plate", nullptr}}));
    EXPECT_EQ(written["Gear"]["Clothing"][0]["Dye"], "blue");
    // Unknown keys travel with their item and not with its position: had they stayed by index, the
    // scarf would now carry the ring's Slot and Side.
    EXPECT_EQ(written["Gear"]["Clothing"][1], Json({{"Name", "Scarf"}}));
    EXPECT_EQ(written["Gear"]["Consumables"][0]["Count"], 3);
    // An item added in the form has no stored keys to bring along, so it is written with its name
    // alone.
    EXPECT_EQ(written["Gear"]["Consumables"][2], Json({{"Name", "Stim C"}}));
    EXPECT_EQ(written["Markup"]["Weapon"], 130);
    // Clearing the flag removes the key altogether; a null left behind would be a value the record
    // never had.
    EXPECT_FALSE(written.contains("public"));
    for (const char* key : {"Note", "last_seen", "share_code"}) EXPECT_EQ(written[key], record[key]) << key;
    EXPECT_EQ(written["Sets"]["Tools"], record["Sets"]["Tools"]);
    EXPECT_EQ(written["Gear"]["Vehicle"], record["Gear"]["Vehicle"]);

    // Without a scope its sight is stored as none; a set keeps what the field holds.
    draft.weapon.scope.reset();
    // The sight is dropped only when the whole record is written. The draft still holds it, and
    // section_gear reports what the draft holds.
    EXPECT_TRUE(draft.to_record()["Gear"]["Weapon"]["Scope"]["Sight"]["Name"].is_null());
    EXPECT_EQ(draft.section_gear(SetSection::Weapon)["Scope"]["Sight"]["Name"], "Sight One");
}

TEST(LoadoutDraft, AFreshDraftWritesTheEmptyTemplateInTheFormsOrder) {
    const LoadoutDraft fresh;
    const Json written = fresh.to_record();
    // The template's values, in the form's order.
    EXPECT_EQ(nlohmann::json::parse(written.dump()), nlohmann::json::parse(create_empty_loadout().dump()));
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items()) keys.push_back(key);
    // The Public flag, share code and unknown keys are missing from this list, as a fresh draft
    // writes none of them.
    EXPECT_EQ(keys, (std::vector<std::string>{"Id", "Name", "Properties", "Gear", "Sets", "Skill", "Markup"}));
    keys.clear();
    for (const auto& [key, value] : written["Gear"]["Weapon"].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"Name", "Amplifier", "Absorber", "Scope", "Sight", "Matrix", "Implant",
                                              "Enhancers"}));
    // Compared as text because skills and markups are doubles in the draft, and 200.0 would pass a
    // comparison by value.
    EXPECT_EQ(written["Skill"]["Hit"].dump(), "200");  // whole numbers stay whole
    EXPECT_EQ(written["Markup"]["Plates"]["Feet"].dump(), "100");
}

TEST(LoadoutDraft, ValuesOfTheWrongKindReadAsMissing) {
    // All three members are text: the record and the expected value are parsed as JSON, and the
    // path picks the one value to compare.
    struct Case {
        const char* record;
        const char* path;  // a JSON pointer into the written record
        const char* expected;
    };
    // A wrong value costs only itself: in the consumables row the 7 is dropped while the bare text
    // beside it becomes an item with that name. The 1e300 row has the right kind but fits no int,
    // so it reads as 0. The last row points at Name because a fresh draft writes no public key,
    // and at() throws on a path that does not exist.
    const Case cases[] = {
        {R"({"Name": 12})", "/Name", R"("")"},
        {R"({"Gear": {"Weapon": {"Amplifier": "text"}}})", "/Gear/Weapon/Amplifier/Name", "null"},
        {R"({"Gear": {"Weapon": {"Enhancers": {"Damage": "9"}}}})", "/Gear/Weapon/Enhancers/Damage", "0"},
        {R"({"Gear": {"Weapon": {"Enhancers": {"Damage": 1e300}}}})", "/Gear/Weapon/Enhancers/Damage", "0"},
        {R"({"Gear": {"Armor": []}})", "/Gear/Armor/ManageIndividual", "false"},
        {R"({"Gear": {"Clothing": {"Name": "Hat A"}}})", "/Gear/Clothing", "[]"},
        {R"({"Gear": {"Consumables": [7, "Stim A"]}})", "/Gear/Consumables", R"([{"Name": "Stim A"}])"},
        {R"({"Skill": {"Hit": "a lot"}})", "/Skill/Hit", "200"},
        {R"({"Markup": {"Armors": 3}})", "/Markup/Armors/Head", "100"},
        {R"({"Sets": {"Weapon": [3]}})", "/Sets/Weapon", "[]"},
        {R"({"public": "yes"})", "/Name", R"("")"},
    };
    for (const Case& c : cases) {
        DraftReading reading;
        const Json written = LoadoutDraft::from_record(parse_json_or_throw(c.record), &reading).to_record();
        // Falling back to the default is not enough: each row must also be reported, so that a
        // caller can tell a damaged record from one that simply lacks the field.
        EXPECT_TRUE(reading.wrong) << c.record;
        EXPECT_EQ(written.at(Json::json_pointer(c.path)), parse_json_or_throw(c.expected)) << c.record;
    }
    // A plate stored as a bare name is read as that name; not even an object reads as nothing.
    const LoadoutDraft bare =
        LoadoutDraft::from_record(parse_json_or_throw(R"({"Gear": {"Armor": {"Head": {"Plate": "P"}}}})"));
    EXPECT_EQ(bare.armor.pieces[0].plate, "P");
    DraftReading reading;
    // An array in place of the whole record gives an empty draft and a report, not an exception.
    EXPECT_EQ(LoadoutDraft::from_record(Json::array(), &reading).weapon.name, std::nullopt);
    EXPECT_TRUE(reading.wrong);
}

TEST(LoadoutDraft, SectionsMoveBetweenTheFormAndItsSets) {
    LoadoutDraft draft = LoadoutDraft::from_record(stored_record());
    // The number passed in becomes part of the set's name, here "Set 3".
    const GearSet empty_armor = make_empty_set(SetSection::Armor, 3);
    EXPECT_EQ(empty_armor.name, "Set 3");
    EXPECT_FALSE(empty_armor.is_default);
    EXPECT_EQ(empty_armor.markup["Armors"]["Head"], 100);
    // Accessories have no markups of their own, so their sets start with an empty object, unlike
    // armor with its 100 for each piece.
    EXPECT_TRUE(make_empty_set(SetSection::Accessories, 1).markup.empty());
    for (SetSection section : {SetSection::Weapon, SetSection::Armor, SetSection::Healing, SetSection::Accessories}) {
        const Json gear = draft.section_gear(section);
        LoadoutDraft other;
        // Applied to a fresh draft, so whatever section_gear returns afterwards must have come
        // from the gear passed in. A field that one of the two functions handles and the other
        // forgets shows up as a difference.
        other.apply_section_gear(section, gear);
        EXPECT_EQ(other.section_gear(section), gear) << section_name(section);
    }
    MarkupValues markup;
    markup.read_section(SetSection::Weapon, draft.markup.write_section(SetSection::Weapon));
    EXPECT_EQ(markup.flat_value("Amplifier"), 104.25);
    // The draft holds 115 here. The weapon section does not write this key, so the fresh values
    // keep their default of 100.
    EXPECT_EQ(markup.flat_value("ArmorSet"), 100);  // another section's key
    EXPECT_EQ(section_of_name("Healing"), SetSection::Healing);
    // Tools appears under Sets in the stored record but names no section, which is why its list is
    // carried along as an unknown key.
    EXPECT_EQ(section_of_name("Tools"), std::nullopt);
}

}  // namespace
}  // namespace quillane::loadout
