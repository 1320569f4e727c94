// The loadout editor's form and its rules over the fixture catalogue: the fresh form, the ranges,
// the markup, weapon-class, scope, healing-chip and armor-mode rules and the suggestion lists.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "core/events.h"
#include "loadout_fixture.h"

namespace quillane::test {
namespace {

using LoadoutFormTest = LoadoutFixture;

// Drives a LoadoutPage through its widgets and reads back what they show, enable and hold. Tests
// that need no item data build the page straight from services(); the rest start from
// loaded_page(), because the rules on weapon class, limited items and armor sets look typed names
// up in the catalogue. Control runs from a typed field to the rows, markups and enhancers that
// depend on it, so most cases type a value, check its dependents, then type another to see the
// state undone. The row keys here are walked in full by two tests, so a row wrongly left visible
// fails just like one wrongly hidden.
const char* const ATTACHMENT_ROWS[] = {"Absorber", "Scope", "ScopeSight", "Sight", "Matrix", "Implant"};

TEST_F(LoadoutFormTest, AFreshEditorShowsTheWeaponTabWithItsDefaults) {
    LoadoutPage page(services());
    EXPECT_EQ(page.tabs()->currentIndex(), 0);
    ASSERT_EQ(page.tabs()->count(), 5);
    EXPECT_EQ(page.tabs()->tabText(3), "Accessories");
    // With no weapon typed the Implant row alone shows, the same result the empty name gives in
    // AttachmentRowsFollowTheWeaponClass.
    for (const char* key : ATTACHMENT_ROWS)
        EXPECT_EQ(shown(page.weapon_row(key)), std::string(key) == "Implant") << key;
    std::vector<std::string> keys = {"Weapon", "Ammo",   "Amplifier", "Absorber", "Scope",    "ScopeSight",
                                     "Sight",  "Matrix", "Implant",   "ArmorSet", "PlateSet", "HealingTool"};
    // The armor keys are built per slot, so a slot added to ARMOR_SLOTS is checked here without
    // touching the test.
    for (std::string_view slot : loadout::ARMOR_SLOTS) {
        keys.push_back("Armor_" + std::string(slot));
        keys.push_back("Plate_" + std::string(slot));
    }
    for (const std::string& key : keys) {
        // Asserted rather than expected, since the next line dereferences the pointer.
        ASSERT_NE(page.markup_spin(key), nullptr) << key;
        // 100 is also the value a markup falls back to when its item is not limited, so a fresh
        // form and a reset one agree.
        EXPECT_EQ(page.markup_spin(key)->value(), 100) << key;
        EXPECT_FALSE(shown(page.markup_container(key))) << key;
    }
    for (const char* key : {"Hit", "Dmg", "Heal"}) EXPECT_EQ(page.skill_input(key)->value(), 200);
    for (const char* key : {"BonusDamage", "BonusCritChance", "BonusCritDamage", "BonusReload"})
        EXPECT_EQ(page.bonus_input(key)->value(), 0);
    // A sight on the scope needs a scope first; TheScopeSightFollowsTheScope covers the change.
    EXPECT_FALSE(page.field("scope_sight")->isEnabled());
    EXPECT_FALSE(page.browse_button("weapon")->isEnabled());  // nothing to pick from yet
    EXPECT_EQ(page.browse_button("weapon")->toolTip(), QString::fromUtf8("Browse weapon\u2026"));
}

TEST_F(LoadoutFormTest, SpinsAndTheNameHoldTheirRanges) {
    LoadoutPage page(services());
    // The table mixes whole-number and decimal boxes. Their common base has no minimum() or
    // maximum(), so the type is sorted out in the lambda below.
    struct Case {
        QAbstractSpinBox* spin;
        double low, high;
    };
    // Tries the decimal box first and otherwise takes the spin for a QSpinBox, widening its limits
    // to double, so that 0 to 10 compares as 0.0 to 10.0. A spin of a third kind would leave i
    // null and crash.
    auto range = [](QAbstractSpinBox* spin) {
        if (auto* d = qobject_cast<QDoubleSpinBox*>(spin)) return std::pair(d->minimum(), d->maximum());
        auto* i = qobject_cast<QSpinBox*>(spin);
        return std::pair<double, double>(i->minimum(), i->maximum());
    };
    for (Case c : {Case{page.markup_spin("Weapon"), 0, 100000}, Case{page.weapon_enhancer("Damage"), 0, 10},
                   Case{page.armor_enhancer("Durability"), 0, 10}, Case{page.skill_input("Hit"), 0, 50000},
                   Case{page.bonus_input("BonusReload"), -1000, 1000}})
        EXPECT_EQ(range(c.spin), std::pair(c.low, c.high));
    EXPECT_EQ(page.bonus_input("BonusReload")->decimals(), 2);
    // One above the top: setValue clamps 100001 to 100000 instead of refusing it.
    page.markup_spin("Amplifier")->setValue(100001);
    EXPECT_EQ(page.markup_spin("Amplifier")->value(), 100000);
    QLineEdit* name = page.name_input();
    name->setFocus();
    // Sent as key presses, as a user would type. Of the 121 characters the last one is dropped,
    // which leaves 120.
    QTest::keyClicks(name, QString(121, 'n'));
    EXPECT_EQ(name->text().size(), 120);
}

TEST_F(LoadoutFormTest, SuggestionListsAreFilteredAndSortedByCodePoint) {
    auto page = loaded_page();
    const loadout::PreparedNames& names = page->prepared_names();
    // The lambda returns a copy of the list, as its deduced return type drops the reference.
    auto list = [&](const char* key) { return names.at(key); };
    using Names = std::vector<std::string>;
    // Whole lists are compared where they are short, so an item filed under the wrong kind fails
    // as an extra name, not just as a missing one.
    EXPECT_EQ(list("matrices"), Names{"Dagger Matrix (M,L)"});
    EXPECT_EQ(list("amplifiers").size(), 5u);
    EXPECT_EQ(list("scopes"), Names{"Scope ZX (L)"});
    EXPECT_EQ(list("sights"), (Names{"Sight One", "Sight Two (L)"}));
    EXPECT_EQ(list("armors_Head"), (Names{"Ghost Helmet A", "Ghost Helmet B"}));
    EXPECT_EQ(list("heals"), (Names{"Restoration Chip I (L)", "Vivo T10"}));
    EXPECT_EQ(list("rings_left"), Names{"Ring of Left (L)"});
    EXPECT_EQ(list("rings_right"), Names{"Right Ring"});
    EXPECT_EQ(list("clothing"), (Names{"Hat A", "Hat B", "Scarf"}));
    EXPECT_EQ(list("implants"), (Names{"Implant One (L)", "Implant Two"}));  // Properties.Name counts
    // Only the two ends of the weapon list are checked. In code point order every capital comes
    // before every small letter, which a locale-aware sort would not give.
    EXPECT_EQ(list("weapons").front(), "ArMatrix LR-35 (L)");                // capitals first
    EXPECT_EQ(list("weapons").back(), "Ziplex Z1 Mining Laser");
}

TEST_F(LoadoutFormTest, OnlyLimitedItemsOfferAMarkup) {
    auto page = loaded_page();
    type(page->field("amp"), "A-105 Amplifier (L)");
    EXPECT_TRUE(shown(page->markup_container("Amplifier")));
    // Set away from 100 first, otherwise the reset two steps later could not be told from a value
    // that never moved.
    page->markup_spin("Amplifier")->setValue(120);
    type(page->field("amp"), "A-101 Amplifier");
    EXPECT_FALSE(shown(page->markup_container("Amplifier")));
    EXPECT_EQ(page->markup_spin("Amplifier")->value(), 100);
    // A limited attachment on a row the weapon hides keeps its markup, hidden.
    type(page->field("weapon"), "Herman ARK-0");
    type(page->field("absorber"), "Absorber A (L)");
    page->markup_spin("Absorber")->setValue(150);
    // A melee weapon hides the Absorber row but leaves its text and markup alone.
    type(page->field("weapon"), "Castorian Combat Knife");
    // The trailing spaces make this a real text change, so the markup rule runs again while the
    // row is hidden. The name must still be matched without them, or the 150 would fall back to
    // 100.
    type(page->field("absorber"), "Absorber A (L)  ");
    EXPECT_FALSE(shown(page->markup_container("Absorber")));
    EXPECT_EQ(page->markup_spin("Absorber")->value(), 150);
}

TEST_F(LoadoutFormTest, AttachmentRowsFollowTheWeaponClass) {
    auto page = loaded_page();
    struct Case {
        const char* weapon;
        std::vector<const char*> rows;  // the attachment rows shown
    };
    // One page goes through all the cases in turn, so each weapon must also hide what the one
    // before it showed. An unknown name gives the same rows as no name, and the empty name after
    // the mining laser must bring the Implant row back.
    const Case cases[] = {
        {"Herman ARK-0", {"Absorber", "Scope", "ScopeSight", "Sight", "Implant"}},
        {"Mounted Cannon", {"Absorber", "Implant"}},
        {"Castorian Combat Knife", {"Matrix", "Implant"}},
        {"Mindforce Chip I", {"Implant"}},
        {"Not A Weapon", {"Implant"}},
        {"Ziplex Z1 Mining Laser", {"Scope", "ScopeSight", "Sight"}},
        {"", {"Implant"}},
    };
    for (const Case& c : cases) {
        type(page->field("weapon"), c.weapon);
        for (const char* key : ATTACHMENT_ROWS) {
            // Compares text through string_view; comparing the two char pointers would test
            // addresses instead.
            const bool expected = std::find_if(c.rows.begin(), c.rows.end(), [&](const char* shown_key) {
                                      return std::string_view(shown_key) == key;
                                  }) != c.rows.end();
            EXPECT_EQ(shown(page->weapon_row(key)), expected) << c.weapon << " " << key;
        }
        // The ammo markup asks only whether a weapon is typed: "Not A Weapon" shows it, the empty
        // name does not.
        EXPECT_EQ(shown(page->markup_container("Ammo")), std::string_view(c.weapon) != "") << c.weapon;
    }
    type(page->field("weapon"), "ArMatrix LR-35 (L)");
    EXPECT_TRUE(shown(page->markup_container("Weapon")));
}

TEST_F(LoadoutFormTest, AMiningLaserClearsItsAttachmentsWithoutNotifications) {
    auto page = loaded_page();
    type(page->field("weapon"), "Herman ARK-0");
    type(page->field("scope"), "Scope ZX (L)");
    type(page->field("scope_sight"), "Sight One");
    type(page->field("implant"), "Implant One (L)");
    // A value other than 100, so that a reset of the implant's markup would be noticed below.
    page->markup_spin("Implant")->setValue(140);
    page->weapon_enhancer("Damage")->setValue(4);
    // The spies are attached after the setup, so their counts start at zero and cover the weapon
    // change alone.
    QSignalSpy implant_changes(page->field("implant"), &QLineEdit::textChanged);
    QSignalSpy enhancer_changes(page->weapon_enhancer("Damage"), &QSpinBox::valueChanged);
    const int scheduled = page->scheduled_recalcs();

    type(page->field("weapon"), "Ziplex Z1 Mining Laser");
    for (const char* name : {"absorber", "implant", "scope", "scope_sight", "sight", "matrix"})
        EXPECT_TRUE(page->field(name)->text().isEmpty()) << name;
    for (const char* name : {"Damage", "Accuracy", "Range", "Economy", "SkillMod"})
        EXPECT_EQ(page->weapon_enhancer(name)->value(), 0);
    // The clearing must not emit the fields' own signals, since each would count as another edit
    // and schedule its own recalculation.
    EXPECT_EQ(implant_changes.count(), 0);
    EXPECT_EQ(enhancer_changes.count(), 0);
    EXPECT_EQ(page->scheduled_recalcs(), scheduled + 1);  // the weapon's own change only
    // Because the implant field was emptied without a textChanged, the reset to 100 that follows
    // an ordinary edit has not run.
    EXPECT_EQ(page->markup_spin("Implant")->value(), 140);
    EXPECT_FALSE(shown(page->weapon_enhancer_group()));
    EXPECT_TRUE(shown(page->mining_notice()));

    type(page->field("weapon"), "Herman ARK-0");
    EXPECT_TRUE(shown(page->weapon_enhancer_group()));
    EXPECT_FALSE(shown(page->mining_notice()));
    EXPECT_TRUE(shown(page->weapon_row("Absorber")));
    EXPECT_TRUE(page->field("absorber")->text().isEmpty());
}

TEST_F(LoadoutFormTest, TheScopeSightFollowsTheScope) {
    auto page = loaded_page();
    type(page->field("weapon"), "Herman ARK-0");
    type(page->field("scope"), "Scope ZX (L)");
    EXPECT_TRUE(page->field("scope_sight")->isEnabled());
    type(page->field("scope_sight"), "Sight Two (L)");
    EXPECT_TRUE(shown(page->markup_container("ScopeSight")));
    // Blanks count as no scope: the sight is disabled and emptied, and its markup goes away.
    type(page->field("scope"), "  ");
    EXPECT_FALSE(page->field("scope_sight")->isEnabled());
    EXPECT_TRUE(page->field("scope_sight")->text().isEmpty());
    EXPECT_FALSE(shown(page->markup_container("ScopeSight")));
    // A scope typed again enables the sight but does not bring the earlier "Sight Two (L)" back.
    type(page->field("scope"), "Scope ZX (L)");
    EXPECT_TRUE(page->field("scope_sight")->isEnabled());
    EXPECT_TRUE(page->field("scope_sight")->text().isEmpty());
}

TEST_F(LoadoutFormTest, AMedicalChipDisablesTheHealingEnhancersAndKeepsTheirValues) {
    auto page = loaded_page();
    // Set before the chip is chosen, to show that the chip disables the value and does not clear
    // it.
    page->heal_enhancer("Heal")->setValue(3);
    type(page->field("heal"), "Restoration Chip I (L)");
    EXPECT_TRUE(page->is_healing_chip());
    EXPECT_FALSE(page->heal_enhancer("Heal")->isEnabled());
    EXPECT_FALSE(page->heal_enhancer_group()->isEnabled());
    EXPECT_EQ(page->heal_enhancer("Heal")->value(), 3);
    type(page->field("heal"), "Vivo T10");
    EXPECT_TRUE(page->heal_enhancer("Heal")->isEnabled());
    EXPECT_EQ(page->heal_enhancer("Heal")->value(), 3);
    // Given a name, the check uses that name and not the field; an empty one is no chip.
    EXPECT_FALSE(page->is_healing_chip(QString()));
}

TEST_F(LoadoutFormTest, ArmorModesFillAndClearTheSlots) {
    auto page = loaded_page();
    type(page->field("armor_set"), "Ghost Set");
    type(page->field("plate"), "Plate 6B");
    type(page->field("armor_Legs"), "Left Over");  // hidden; set mode never reads it
    Json armor = page->build_armor_data();
    // The order of the keys is part of the contract, so the names are collected by iterating and
    // compared as a sequence.
    const std::vector<std::string> order = {
        "SetName", "PlateName", "ManageIndividual", "Enhancers", "Head", "Torso", "Arms", "Hands", "Legs",
        "Shins",   "Feet"};
    std::vector<std::string> keys;
    for (const auto& [key, value] : armor.items()) keys.push_back(key);
    EXPECT_EQ(keys, order);
    EXPECT_EQ(armor["Head"], (Json{{"Name", "Ghost Helmet A"}, {"Plate", {{"Name", "Plate 6B"}}}}));
    EXPECT_EQ(armor["Feet"]["Name"], "Ghost Boots");  // Set.Id and SetId both count
    // The set has no piece for Legs. A plate is only attached where there is a piece, so both are
    // null although "Plate 6B" is typed.
    EXPECT_EQ(armor["Legs"], (Json{{"Name", nullptr}, {"Plate", nullptr}}));

    // Ticking the box copies the set into the slot fields. It also empties slots the set lacks,
    // which removes the "Left Over" typed above.
    page->armor_individual_box()->setChecked(true);
    EXPECT_TRUE(shown(page->armor_individual_container()));
    EXPECT_FALSE(shown(page->armor_set_container()));
    EXPECT_EQ(page->field("armor_Torso")->text(), "Ghost Harness");
    EXPECT_EQ(page->field("plate_Torso")->text(), "Plate 6B");
    EXPECT_TRUE(page->field("armor_Legs")->text().isEmpty());
    EXPECT_TRUE(page->field("plate_Legs")->text().isEmpty());
    // One plate can be taken off by itself; the piece in that slot keeps its name.
    type(page->field("plate_Head"), "");
    armor = page->build_armor_data();
    EXPECT_EQ(armor["Head"], (Json{{"Name", "Ghost Helmet A"}, {"Plate", nullptr}}));
    EXPECT_TRUE(armor["ManageIndividual"].get<bool>());

    // Going back to set mode empties every slot field, so no individual choice lingers behind the
    // hidden container.
    page->armor_individual_box()->setChecked(false);
    for (std::string_view slot : loadout::ARMOR_SLOTS) {
        EXPECT_TRUE(page->field("armor_" + std::string(slot))->text().isEmpty());
        EXPECT_TRUE(page->field("plate_" + std::string(slot))->text().isEmpty());
    }
    // With no set named, the helmet typed into the hidden slot must not reach the record, and the
    // missing set name is stored as null, not as an empty string.
    type(page->field("armor_set"), "");
    type(page->field("armor_Head"), "Ghost Helmet B");
    armor = page->build_armor_data();
    for (std::string_view slot : loadout::ARMOR_SLOTS)
        EXPECT_EQ(armor[std::string(slot)], (Json{{"Name", nullptr}, {"Plate", nullptr}}));
    EXPECT_TRUE(armor["SetName"].is_null());
}

TEST_F(LoadoutFormTest, TheOveramplificationModeIsReadOnceAndSavedWithoutAnEvent) {
    // Set before the page is built, because the page takes the mode over when it is constructed.
    config.set(&AppConfig::overamp_mode, std::string("delta"));
    int published = 0;
    bus.subscribe(EVENT_CONFIG_CHANGED, [&] { ++published; });
    LoadoutPage page(services());
    EXPECT_EQ(page.overamp_mode(), "delta");
    page.set_overamp_mode("percent");
    page.save_overamp_mode();
    EXPECT_EQ(config.get(&AppConfig::overamp_mode), "percent");
    // Forces the stored setting out to disk, so the file read next holds it.
    ASSERT_TRUE(config.flush());
    EXPECT_NE(testing::read_file(dir.file("config.json")).find("\"overamp_mode\": \"percent\""), std::string::npos);
    EXPECT_EQ(published, 0);
}

TEST_F(LoadoutFormTest, BrowseButtonsOpenThePickerOnceTheListsArrived) {
    std::vector<QString> opened;
    auto page =
        loaded_page(LoadoutHooks{.open_picker = [&](const QString& kind, FuzzyLineEdit*) { opened.push_back(kind); }});
    page->browse_button("scope_sight")->click();
    page->browse_button("armor_Shins")->click();
    page->browse_button("left_ring")->click();
    // The picker's kind is not always the button's name: "armor_Shins" opens as
    // "armor_piece_Shins" and "left_ring" as "ring_left".
    EXPECT_EQ(opened, (std::vector<QString>{"scope_sight", "armor_piece_Shins", "ring_left"}));
}

TEST_F(LoadoutFormTest, TheDataNoteSaysWhenTheListsCouldNotBeLoaded) {
    auto page = loaded_page();
    EXPECT_FALSE(shown(page->data_note()));

    ToolServices offline = services();
    offline.data_client = nullptr;  // no data service: every list is empty
    LoadoutPage empty(offline);
    EXPECT_TRUE(shown(empty.data_note()));
    EXPECT_TRUE(empty.data_note()->text().startsWith("Loading game data"));
    empty.show();
    // catalogue_loaded() turns true even when nothing came, so it marks the end of the attempt,
    // not its success. The note carries the difference.
    ASSERT_TRUE(testing::run_events_until([&] { return empty.catalogue_loaded(); }));
    EXPECT_TRUE(shown(empty.data_note()));
    EXPECT_TRUE(empty.data_note()->text().contains("could not be loaded"));
}

}  // namespace
}  // namespace quillane::test
