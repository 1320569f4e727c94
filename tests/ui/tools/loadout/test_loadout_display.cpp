// The figures panel's texts: the format kinds, the derived figures, effect rows with their cap
// lines, and the panel's pools, arrangement and expanded rows.
#include <gtest/gtest.h>

#include <QGraphicsEffect>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "gui_base/theme.h"
#include "loadout/loadout_stats.h"
#include "ui/tools/loadout/loadout_display.h"
#include "ui/tools/loadout/loadout_stats_panel.h"

namespace quillane::test {
namespace {

using loadout::EffectCaps;
using loadout::EffectSummary;
using loadout::LoadoutStats;

// Each row pins one rule of fmt_stat. Pct scales a fraction by 100 (0.05 gives 5.0%), while PctRaw
// takes a value that is already a percentage. A missing value gives a dash whatever the kind here,
// but a zero gives a dash for Pec, Pct and Int and a plain "0" for Plain. The dash for Int depends
// on the value before its decimals are dropped: -0.5 is not zero, so it reads "0", with no minus
// sign left.
TEST(LoadoutDisplayTest, FormatKindsWriteTheirTexts) {
    struct Case {
        std::optional<double> value;
        const char* suffix;
        StatKind kind;
        const char* text;
    };
    const Case cases[] = {
        {65.34, "%", StatKind::PctRaw, "65.3%"},
        {0.05, "%", StatKind::Pct, "5.0%"},
        {1.0, "%", StatKind::Pct, "100.0%"},
        {7.46, "/10.0", StatKind::Hit, "7.5/10.0"},
        {2.5, " PEC", StatKind::Pec, "2.5000 PEC"},
        {0, " PEC", StatKind::Pec, "-"},
        {0, "%", StatKind::Pct, "-"},
        {0, "", StatKind::Int, "-"},
        {0, "", StatKind::Plain, "0"},
        {0, " m", StatKind::Plain, "0 m"},
        {std::nullopt, "", StatKind::Plain, "-"},
        {std::nullopt, "", StatKind::Int, "-"},
        {499.9, "", StatKind::Int, "499"},
        {-0.5, "", StatKind::Int, "0"},
        {0.375, "", StatKind::Plain, "0.38"},  // exactly half: to even
        {0.125, "", StatKind::Plain, "0.12"},  // exactly half: to even, as printf does
        {2.675, "", StatKind::Plain, "2.67"},  // the binary value is below the half
    };
    // An empty optional cannot be dereferenced for the failure message, so -1 stands in for it
    // there; the expected text then tells which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(fmt_stat(c.value, c.suffix, c.kind), c.text) << (c.value ? *c.value : -1) << " " << c.text;
    EXPECT_EQ(fmt_stat_text(std::string()), "-");
    EXPECT_EQ(fmt_stat_text(std::string("Cut, Stab")), "Cut, Stab");
}

// A weapon the catalogue lacks evaluates to zeros that would read as a useless weapon: the panel
// names it above the figures, and the weapon's figures read "-".
TEST(LoadoutDisplayTest, AWeaponTheCatalogueLacksIsNamedAndItsFiguresAreDashes) {
    // One catalogue holds a single weapon and the other is built from an object without a weapon
    // list. A name missing from a loaded list and a list that is absent must give different
    // notices, since the user can only correct the first by choosing another weapon.
    const loadout::EntityCatalog catalog(Json{{"weapons", Json::array({Json{{"Name", "Opalo"}}})}});
    const loadout::EntityCatalog empty(Json::object());
    const auto with_weapon = [](const char* name) { return Json{{"Gear", {{"Weapon", {{"Name", name}}}}}}; };
    const struct {
        const char* name;
        Json record;
        const loadout::EntityCatalog* catalog;
        // An empty notice also means that the weapon's figures keep their values; the loop derives
        // its expectation for the texts and for the label's visibility from it.
        const char* notice;
    } cases[] = {
        {"known", with_weapon("Opalo"), &catalog, ""},
        {"unknown", with_weapon("Mystery Gun"), &catalog,
         "Unknown weapon: Mystery Gun is not in the weapon list, so its damage and cost are unknown."},
        {"no weapon", Json{{"Gear", {{"Weapon", {{"Name", ""}}}}}}, &catalog, ""},
        {"no gear", Json::object(), &catalog, ""},
        {"list not loaded", with_weapon("Opalo"), &empty,
         "The weapon list has not been loaded yet, so Opalo cannot be evaluated: its damage and cost are unknown."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // mark_unknown_weapon changes the display it is given, so each case prepares a fresh one;
        // otherwise the dashes of one case would show up in the next.
        StatsDisplay display = prepare_display_data(LoadoutStats{});
        mark_unknown_weapon(display, LoadoutStats{}, c.record, *c.catalog);
        EXPECT_EQ(display.weapon_notice, c.notice);
        const bool unknown = !std::string(c.notice).empty();
        // Weapon Cost reads "-" even for a known weapon, because these empty stats have a cost of
        // zero. The other four labels turn into dashes only when the weapon is unknown, hence the
        // extra condition in the comparison.
        for (const char* label : {"DPS", "DPP", "Total Damage", "Range", "Weapon Cost"})
            EXPECT_EQ(display.texts.at(label) == "-", unknown || std::string(label) == "Weapon Cost") << label;
        EXPECT_EQ(display.texts.at("Total Defense").substr(0, 1), "0");  // armor figures are not the weapon's

        LoadoutStatsPanel panel;
        panel.apply(display);
        // The panel is not shown in this test. isHidden() reports whether the label itself is
        // hidden, whereas isVisible() would be false in every case because of the unshown parent.
        EXPECT_EQ(panel.weapon_notice()->isHidden(), !unknown);
        EXPECT_EQ(panel.weapon_notice()->text().toStdString(), c.notice);
    }
    // An evaluation that still found damage (an evaluator of its own) is believed.
    LoadoutStats damaging;
    // The weapon name is the one that gave a notice in the "unknown" case, so the non-zero DPS is
    // the only thing that can suppress the notice here.
    damaging.dps = 4.0;
    StatsDisplay display = prepare_display_data(damaging);
    mark_unknown_weapon(display, damaging, with_weapon("Mystery Gun"), catalog);
    EXPECT_TRUE(display.weapon_notice.empty());
    EXPECT_NE(display.texts.at("DPS"), "-");
}

// Default stats separate the two ways of showing nothing: figures for which zero is a real result
// start with "0", and those that would mislead as a zero read "-".
TEST(LoadoutDisplayTest, NothingEquippedShowsZerosAndDashes) {
    const StatsDisplay display = prepare_display_data(LoadoutStats{});
    // There must be one text for each stat definition. The lookups below use at(), which throws
    // for a label that has no text.
    ASSERT_EQ(display.texts.size(), STAT_DEFS.size());
    // Only the first character is compared, since the labels differ in decimals and suffix.
    for (const char* label : {"DPS", "DPP", "Total Damage", "Range", "Total Defense", "HPS"})
        EXPECT_EQ(display.texts.at(label).substr(0, 1), "0") << label;
    for (const char* label : {"Cost", "Decay", "Ammo Burn", "Total Uses", "PED/repair", "PED/h", "Time to break",
                              "Top Types", "Hit Ability", "Crit Ability", "Efficiency", "Total HPS", "Instant Heal"})
        EXPECT_EQ(display.texts.at(label), "-") << label;
    // Without any gear a critical hit still has a damage figure, so this one is neither a zero nor
    // a dash.
    EXPECT_EQ(display.texts.at("Crit Damage"), "100.0%");
    EXPECT_TRUE(display.effects.empty());
    EXPECT_FALSE(display.is_mining_weapon);
}

// With 5000 uses at 2.5 PEC, a repair cycle costs 12500 PEC, which is 125 PED. A reload of 2
// seconds gives 1800 uses an hour, so 4500 PEC or 45 PED an hour, and 5000 uses last 10000
// seconds, or 2.78 hours.
TEST(LoadoutDisplayTest, DerivedFiguresFollowUsesCostReloadAndHealing) {
    LoadoutStats stats;
    stats.lowest_total_uses = 5000;
    stats.cost = 2.5;
    stats.reload = 2;
    stats.hps = 10;
    StatsDisplay display = prepare_display_data(stats);
    EXPECT_EQ(display.texts.at("PED/repair"), "125.00 PED");
    EXPECT_EQ(display.texts.at("PED/h"), "45.00 PED");
    EXPECT_EQ(display.texts.at("Time to break"), "2.78h");
    EXPECT_EQ(display.texts.at("Total Uses"), "5000");
    EXPECT_EQ(display.texts.at("Total HPS"), "-");  // no lifesteal and no heal over time

    // Lifesteal is added on top of the healing rate: 10 + 2 = 12.
    stats.lifesteal_hps = 2;
    EXPECT_EQ(prepare_display_data(stats).texts.at("Total HPS"), "12.00");
    // Lifesteal goes back to zero so that the heal over time alone has to turn Total HPS from a
    // dash into a figure. Adding its rate of 1.5 again would give 11.50 instead of 10.00.
    stats.lifesteal_hps = 0;
    stats.hot_breakdown = loadout::HotBreakdown{.instantHeal = 6, .hotHeal = 4, .hotHPS = 1.5};
    display = prepare_display_data(stats);
    EXPECT_EQ(display.texts.at("Total HPS"), "10.00");  // the heal-over-time rate is already in hps
    EXPECT_EQ(display.texts.at("Instant Heal"), "6.00");
    EXPECT_EQ(display.texts.at("HoT HPS"), "1.50");
}

// Builds an effect whose three caps do not all behave alike: the item part exceeds its cap, the
// action part stays just under, and the total exceeds its own cap even after the item part has
// been cut to 10. The total is negative to show that the texts use its size without the sign.
EffectSummary capped_effect() {
    EffectSummary effect;
    effect.name = "Damage Done";
    effect.unit = "%";
    effect.rawItem = 12;
    effect.rawAction = 5;
    effect.rawBonus = 1;
    effect.cappedItem = 10;
    effect.cappedAction = 5;
    effect.signedTotal = -16;
    effect.polarity = "negative";
    effect.caps = EffectCaps{.item = 10, .action = 5.00005, .total = 15};
    effect.cappedAny = true;
    return effect;
}

TEST(LoadoutDisplayTest, ACappedEffectShowsItsValueInBracketsAndItsCapLines) {
    LoadoutStats stats;
    stats.offensive_effects.push_back(capped_effect());
    EffectSummary plain;
    // This effect has no unit and no caps, as a counterpart to the capped one.
    plain.name = "Run Speed";
    plain.signedTotal = 3;
    plain.polarity = "positive";
    stats.utility_effects.push_back(plain);
    const StatsDisplay display = prepare_display_data(stats);
    // The stats hold no defensive effects, and no empty section may appear for them; the utility
    // section follows directly as the second.
    ASSERT_EQ(display.effects.size(), 2u);
    EXPECT_EQ(display.effects[0].title, "Offensive Effects");
    EXPECT_EQ(display.effects[1].title, "Utility Effects");
    const EffectRow& row = display.effects[0].rows.at(0);
    EXPECT_TRUE(row.has_caps);
    // The key joins name and unit. The panel remembers expanded rows by it, so it has to stay the
    // same from one evaluation to the next.
    EXPECT_EQ(row.key, "Damage Done::%");
    EXPECT_NE(row.markup.find("[16.00%]"), std::string::npos);
    EXPECT_NE(row.markup.find(theme::ERROR), std::string::npos);
    // The checks below index the lines in the order item, action, total, so a wrong count must
    // stop the test here.
    ASSERT_EQ(row.cap_lines.size(), 3u);
    // Item 12 over 10 warns; action 5 is within 0.0001 of its cap; total 10 + 5 + 1 = 16 over 15 warns.
    EXPECT_NE(row.cap_lines[0].find("12.00% / 10.00%"), std::string::npos);
    EXPECT_NE(row.cap_lines[0].find(theme::WARNING), std::string::npos);
    EXPECT_EQ(row.cap_lines[1].find(theme::WARNING), std::string::npos);
    EXPECT_NE(row.cap_lines[2].find("16.00% / 15.00%"), std::string::npos);
    EXPECT_NE(row.cap_lines[2].find("TOTAL"), std::string::npos);
    const EffectRow& other = display.effects[1].rows.at(0);
    EXPECT_FALSE(other.has_caps);
    EXPECT_TRUE(other.cap_lines.empty());
    // The number is followed at once by markup, which shows that no unit is written after it.
    EXPECT_NE(other.markup.find("3.00<"), std::string::npos);

    // A cap of zero counts as no cap, just like an empty one, so of the three lines only the item
    // line remains.
    stats.offensive_effects[0].caps = EffectCaps{.item = 10, .action = 0, .total = std::nullopt};
    EXPECT_EQ(prepare_display_data(stats).effects[0].rows[0].cap_lines.size(), 1u);
}

TEST(LoadoutDisplayTest, ThePanelPoolsRowsKeepsExpandedKeysAndDimsMiningOffense) {
    LoadoutStatsPanel panel;
    panel.resize(400, 800);
    LoadoutStats stats;
    stats.dps = 12.5;
    stats.offensive_effects = {capped_effect(), capped_effect()};
    // Both entries are copies of the same effect. Without a new name they would share one key, and
    // expanding one row would stand for both.
    stats.offensive_effects[1].name = "Critical Chance";
    stats.defensive_effects.push_back(capped_effect());
    stats.defensive_effects[0].name = "Block";
    stats.is_mining_weapon = true;
    panel.apply(prepare_display_data(stats));
    EXPECT_EQ(panel.value_text("DPS"), "12.50");
    EXPECT_TRUE(panel.empty_label()->isHidden());
    // Rows are pooled across sections: rows 0 and 1 are the offensive effects and row 2 the
    // defensive one. The headers have a pool of their own, in section order.
    ASSERT_EQ(panel.shown_rows(), 3);
    EXPECT_NE(panel.header_pool()[0]->graphicsEffect(), nullptr);  // offensive, dimmed
    EXPECT_EQ(panel.header_pool()[1]->graphicsEffect(), nullptr);
    EXPECT_NE(panel.row_pool()[0].button->graphicsEffect(), nullptr);
    EXPECT_EQ(panel.row_pool()[2].button->graphicsEffect(), nullptr);

    // This reference is used only until the next apply(); after that the test fetches the rows
    // from the pool again.
    const auto& first = panel.row_pool()[0];
    EXPECT_TRUE(first.cap_box->isHidden());
    first.button->click();
    EXPECT_FALSE(first.cap_box->isHidden());
    EXPECT_TRUE(panel.expanded_keys().contains("Damage Done::%"));

    // A later evaluation without effects says so and reuses the pool; the next one with the
    // effect shows it expanded again.
    panel.apply(prepare_display_data(LoadoutStats{}));
    EXPECT_FALSE(panel.empty_label()->isHidden());
    EXPECT_TRUE(panel.row_pool()[0].button->isHidden());
    // The third evaluation needs two rows, so Block moves from pooled row 2 to row 1 and row 2 is
    // hidden rather than deleted. The reused header must also lose the dimming it got while the
    // weapon was a mining one.
    stats.is_mining_weapon = false;
    stats.offensive_effects.pop_back();
    panel.apply(prepare_display_data(stats));
    EXPECT_EQ(panel.row_pool().size(), 3u);
    EXPECT_EQ(panel.shown_rows(), 2);
    EXPECT_FALSE(panel.row_pool()[0].cap_box->isHidden());
    EXPECT_EQ(panel.header_pool()[0]->graphicsEffect(), nullptr);
    EXPECT_TRUE(panel.row_pool()[2].button->isHidden());
    // Row 0 has been filled more than once by now. If each apply() connected another handler, one
    // click would toggle twice and the row would stay open.
    panel.row_pool()[0].button->click();  // one click handler only: it closes
    EXPECT_TRUE(panel.row_pool()[0].cap_box->isHidden());
}

// The width is passed to arrange() directly, so the limit can be checked on both sides without
// laying out a window: 499 gives one column and 500 gives two.
TEST(LoadoutDisplayTest, GroupsTakeTwoColumnsFromFiveHundredPixels) {
    LoadoutStatsPanel panel;
    panel.arrange(499);
    EXPECT_EQ(panel.columns(), 1);
    panel.arrange(500);
    EXPECT_EQ(panel.columns(), 2);
    const std::vector<QGroupBox*>& groups = panel.groups();
    // The indexing below needs all five groups, in their order from Offense to Skill.
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_EQ(groups[0]->title(), "Offense");
    EXPECT_EQ(groups[4]->title(), "Skill");
}

}  // namespace
}  // namespace quillane::test
