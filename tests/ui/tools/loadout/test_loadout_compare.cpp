// The loadout comparison table and the gear picker: rows, anchors and differences, set
// combinations, stale jobs, and the picker's rows, search, colours and choices.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>

#include "gui_base/theme.h"
#include "loadout_fixture.h"
#include "ui/tools/loadout/gear_picker_config.h"
#include "ui/tools/loadout/gear_picker_dialog.h"
#include "ui/tools/loadout/loadout_compare_widget.h"

namespace quillane::test {
namespace {

// Figures from the record itself: DPS is the weapon name's length, Reload the armor's, and an
// evaluation can be held until released.
struct FakeEvaluator {
    // The returned function keeps a pointer to this object, so the evaluator has to outlive the
    // widget that calls it. The tests declare it before the widget, which destroys it last.
    LoadoutCompareWidget::Evaluate evaluate() {
        return [this](const loadout::LoadoutRecord& record, const loadout::EntityCatalog&) {
            ++calls;
            {
                // Counts the call as started and wakes a waiting test, then blocks while hold is
                // set. When hold is false the predicate is true at once and the call goes straight
                // through.
                std::unique_lock lock(mutex);
                ++started;
                changed.notify_all();
                changed.wait(lock, [&] { return !hold; });
            }
            loadout::LoadoutStats stats;
            // A null name gives 0, so a loadout with no weapon or no armor set still produces
            // figures.
            const Json& weapon = record["Gear"]["Weapon"]["Name"];
            const Json& armor = record["Gear"]["Armor"]["SetName"];
            stats.dps = weapon.is_string() ? double(weapon.get<std::string>().size()) : 0;
            stats.reload = armor.is_string() ? double(armor.get<std::string>().size()) : 0;
            // Tied to the name's length as well, so the expected text can be worked out: 11
            // letters give 0.05 + 0.11 = 0.16, shown as 16.0%.
            stats.crit_chance = 0.05 + stats.dps / 100;
            stats.total_defense = 10;
            stats.top_defense_types = "Cut, Stab";
            return stats;
        };
    }
    // The flag changes under the lock, so an evaluation cannot check it and then miss the wake-up
    // before it goes to sleep.
    void set_hold(bool value) {
        {
            std::lock_guard lock(mutex);
            hold = value;
        }
        changed.notify_all();
    }
    std::mutex mutex;  // guards hold, started
    std::condition_variable changed;
    bool hold = false;
    int started = 0;
    // Atomic because it is raised outside the lock during an evaluation and read directly by the
    // tests.
    std::atomic<int> calls{0};
};

// An empty id becomes a null Id, which marks a loadout that was never saved. The armor's SetName
// is null, so Reload is 0 for these records.
Json loadout_named(const std::string& id, const std::string& name, const std::string& weapon) {
    Json record = {{"Name", name}, {"Gear", {{"Weapon", {{"Name", weapon}}}, {"Armor", {{"SetName", nullptr}}}}}};
    record["Id"] = id.empty() ? Json(nullptr) : Json(id);
    return record;
}

// Set i has i + 1 letters after its prefix, giving "Wx", "Wxx", "Wxxx" and "Ay", "Ayy". Every set
// therefore has its own name and its own length, and a row can be traced back to its combination.
Json with_sets(int weapons, int armors) {
    Json record = loadout_named("L1", "Hunter", "Rifle");
    record["Sets"] = {{"Weapon", Json::array()},
                      {"Armor", Json::array()},
                      {"Healing", Json::array()},
                      {"Accessories", Json::array()}};
    for (int i = 0; i < weapons; ++i)
        record["Sets"]["Weapon"].push_back(
            {{"name", "Set " + std::to_string(i + 1)}, {"gear", {{"Name", "W" + std::string(i + 1, 'x')}}}});
    for (int i = 0; i < armors; ++i)
        record["Sets"]["Armor"].push_back(
            {{"name", "Set " + std::to_string(i + 1)}, {"gear", {{"SetName", "A" + std::string(i + 1, 'y')}}}});
    return record;
}

// Finds the column by its header, because the columns differ with the table type and their
// visibility. The placeholder text makes a missing column readable in a failed comparison.
QString cell(const LoadoutCompareWidget& widget, int row, const QString& header) {
    QTableWidget* table = widget.table();
    for (int c = 0; c < table->columnCount(); ++c)
        if (table->horizontalHeaderItem(c)->text() == header) return table->item(row, c)->text();
    return "<no column>";
}

QTableWidgetItem* item(const LoadoutCompareWidget& widget, int row, const QString& header) {
    QTableWidget* table = widget.table();
    for (int c = 0; c < table->columnCount(); ++c)
        if (table->horizontalHeaderItem(c)->text() == header) return table->item(row, c);
    return nullptr;
}

// jobs_shown() counts up over the widget's life, so a second comparison on the same widget is
// awaited with 2.
bool shown(const LoadoutCompareWidget& widget, int jobs) {
    return testing::run_events_until([&] { return widget.jobs_shown() >= jobs; });
}

// The names are chosen for their lengths: "Laser Rifle" has 11 characters, "Blade" and "Opalo" 5
// each.
TEST(LoadoutCompare, LibraryRowsAnchorTheCurrentLoadoutAndShowDifferences) {
    FakeEvaluator evaluator;
    LoadoutCompareWidget widget(nullptr, evaluator.evaluate());
    const Json library = Json::array(
        {loadout_named("a", "First", "Laser Rifle"), loadout_named("", "", "Blade"), loadout_named("", "", "Opalo")});
    // Two of the three records have a null Id, so the Id cannot say which one is current. The last
    // argument gives its index, and only row 2 may become the anchor.
    widget.update_comparison(library, library[2], Json::object(), 2);
    EXPECT_EQ(widget.notice()->text(), QString::fromUtf8("Evaluating 3 loadouts\u2026"));
    ASSERT_TRUE(shown(widget, 1));
    ASSERT_EQ(widget.rows().size(), 3u);
    EXPECT_FALSE(widget.rows()[1].is_anchor);  // unsaved, but not the current one
    EXPECT_TRUE(widget.rows()[2].is_anchor);
    EXPECT_EQ(cell(widget, 0, "Name"), "First");
    EXPECT_EQ(cell(widget, 1, "Name"), "Blade");
    EXPECT_EQ(item(widget, 2, "Name")->foreground().color(), QColor(theme::ACCENT));
    EXPECT_EQ(item(widget, 2, "DPS")->background().color(), QColor(theme::ACCENT_LIGHT));
    EXPECT_EQ(cell(widget, 0, "DPS"), "11.0000");
    EXPECT_EQ(cell(widget, 0, "Crit %"), "16.0%");
    EXPECT_EQ(widget.status_label()->text(), "");

    widget.mode_box()->setCurrentIndex(1);  // delta
    // Differences are taken from the anchor: 11 − 5 = +6.00. A higher DPS is coloured as a gain.
    EXPECT_EQ(cell(widget, 0, "DPS"), "+6.00");
    EXPECT_EQ(item(widget, 0, "DPS")->foreground().color(), QColor(theme::SUCCESS));
    EXPECT_EQ(cell(widget, 1, "DPS"), "0.00");  // "Blade" is as long as "Opalo"
    // A difference of zero is neither gain nor loss, so the cell has no brush at all.
    EXPECT_EQ(item(widget, 1, "DPS")->foreground().style(), Qt::NoBrush);
    EXPECT_EQ(cell(widget, 2, "DPS"), "0.00");
    // Shown in percentage points: 16% against the anchor's 10% is +6.00, not a relative rise of
    // 60%.
    EXPECT_EQ(cell(widget, 0, "Crit %"), "+6.00");
    widget.set_column_visible("Reload", true);
    EXPECT_EQ(cell(widget, 0, "Reload"), "0.00");

    // Weapons and armor: a redraw, no new evaluation.
    const int calls = evaluator.calls;
    widget.type_box()->setCurrentIndex(1);
    // A text column keeps its text in delta mode, while Defense, which is 10 for every row,
    // becomes 0.00.
    EXPECT_EQ(cell(widget, 2, "Types"), "Cut, Stab");
    EXPECT_EQ(cell(widget, 0, "Defense"), "0.00");
    EXPECT_EQ(evaluator.calls, calls);

    QSignalSpy switches(&widget, &LoadoutCompareWidget::set_switch_requested);
    emit widget.table()->cellClicked(0, 0);
    EXPECT_EQ(switches.count(), 0);  // library rows carry no sets

    // With nothing to compare, the rows go and the notice is hidden at once; there is no job to
    // wait for.
    widget.update_comparison(Json::array(), Json(), Json::object());
    EXPECT_TRUE(widget.rows().empty());
    EXPECT_TRUE(widget.notice()->isHidden());
}

// Ticking a section replaces the library rows with the combinations of the current loadout's sets.
// The options must be set first, since the boxes are made from them.
TEST(LoadoutCompare, TickedSectionsCompareTheSetCombinationsAndARowAsksForItsSets) {
    FakeEvaluator evaluator;
    LoadoutCompareWidget widget(nullptr, evaluator.evaluate());
    const Json current = with_sets(3, 2);
    widget.update_set_options(current);
    EXPECT_TRUE(widget.sets_button()->isEnabled());
    ASSERT_NE(widget.section_box("Weapon"), nullptr);
    EXPECT_EQ(widget.section_box("Weapon")->text(), "Weapon (3 sets)");
    // Healing has an empty list of sets, so there is nothing to choose and no box for it.
    EXPECT_EQ(widget.section_box("Healing"), nullptr);
    QSignalSpy changed(&widget, &LoadoutCompareWidget::set_sections_changed);
    widget.section_box("Weapon")->setChecked(true);
    widget.section_box("Armor")->setChecked(true);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(widget.set_mode());

    // The map holds zero-based set indices. Three weapons and two armors give 6 rows with the
    // armor changing fastest, so Weapon 1 with Armor 0 lands on row 1 × 2 + 0 = 2.
    widget.update_comparison(Json::array({current}), current, Json{{"Weapon", 1}, {"Armor", 0}});
    ASSERT_TRUE(shown(widget, 1));
    ASSERT_EQ(widget.rows().size(), 6u);
    EXPECT_EQ(cell(widget, 0, "Name"), "Wx + Ay");
    EXPECT_EQ(cell(widget, 5, "Name"), "Wxxx + Ayy");
    EXPECT_TRUE(widget.rows()[2].is_anchor);  // W2 A1
    EXPECT_EQ(widget.status_label()->text(), "6 permutations");
    QSignalSpy switches(&widget, &LoadoutCompareWidget::set_switch_requested);
    // Row 3 is 1 × 2 + 1, the second weapon with the second armor, and the signal has to carry
    // those two indices.
    emit widget.table()->cellClicked(3, 1);
    ASSERT_EQ(switches.count(), 1);
    EXPECT_EQ(switches.at(0).at(0).value<Json>(), (Json{{"Armor", 1}, {"Weapon", 1}}));

    // The Sets button only shows or hides the boxes.
    widget.sets_button()->setChecked(true);
    widget.sets_button()->setChecked(false);
    // Folding the boxes away leaves their ticks in force, so the comparison does not fall back to
    // the library.
    EXPECT_TRUE(widget.set_mode());

    // Ten sets in four sections: 500 rows, and the status says it was cut.
    Json many = with_sets(10, 10);
    for (const char* section : {"Healing", "Accessories"})
        for (int i = 0; i < 10; ++i)
            many["Sets"][section].push_back({{"name", std::string(section) + std::to_string(i)}});
    widget.update_set_options(many);
    // Weapon and Armor are not ticked again here: their ticks have to survive the new options for
    // all four sections to count.
    for (const char* section : {"Healing", "Accessories"}) widget.section_box(section)->setChecked(true);
    widget.update_comparison(Json::array({many}), many, Json::object());
    ASSERT_TRUE(shown(widget, 2));
    EXPECT_EQ(widget.rows().size(), 500u);
    EXPECT_EQ(widget.status_label()->text(), "500 permutations (limited to 500)");

    // A loadout without a section of two sets ends set mode.
    widget.update_set_options(with_sets(1, 1));
    EXPECT_FALSE(widget.sets_button()->isEnabled());
    EXPECT_FALSE(widget.set_mode());
}

// The old job is caught in the middle of its first loadout, so the test does not depend on timing
// to show that its result is thrown away.
TEST(LoadoutCompare, ANewerComparisonDropsTheRunningJobAndItsResult) {
    FakeEvaluator evaluator;
    LoadoutCompareWidget widget(nullptr, evaluator.evaluate());
    // Set before the comparison starts; otherwise the old job could finish before the new one is
    // asked for.
    evaluator.set_hold(true);
    const Json old_library = Json::array({loadout_named("a", "Old", "Rifle"), loadout_named("b", "Older", "Rifle")});
    widget.update_comparison(old_library, old_library[0], Json::object());
    {
        // Waits until the old job is really inside an evaluation. Without this it might be
        // replaced before it began, and the count of calls at the end would differ.
        std::unique_lock lock(evaluator.mutex);
        evaluator.changed.wait(lock, [&] { return evaluator.started == 1; });
    }
    const Json library = Json::array({loadout_named("c", "New", "Pistol")});
    widget.update_comparison(library, library[0], Json::object());
    evaluator.set_hold(false);
    ASSERT_TRUE(shown(widget, 1));
    ASSERT_EQ(widget.rows().size(), 1u);
    EXPECT_EQ(widget.rows()[0].name, "New");
    // One call for "Old" and one for "New": "Older" is never evaluated, because the job notices
    // that it is stale between loadouts.
    EXPECT_EQ(evaluator.calls, 2);  // the old job stopped after its first loadout
    widget.cleanup();
}

// --- Gear picker ---

Json picker_lists() {
    // Small lists with one entry per case. The rifle's damage is 30 + 10 = 40; "Dud" has no
    // damage, "Matrix X" has a type that is not offered, and the two bands differ only in their
    // slot.
    return Json::parse(R"({
        "weapons": [{"Name": "Rifle 40", "Properties": {"Class": "Ranged", "Type": "Laser Rifle",
                     "Damage": {"Burn": 30, "Electric": 10}, "Economy": {"Decay": 2.0, "MaxTT": 50, "MinTT": 10}}},
                    {"Name": "Pulse BLP", "Properties": {"Class": "Ranged", "Type": "BLP", "Damage": {"Impact": 20}}},
                    {"Name": "Digger", "Properties": {"Class": "Ranged", "Type": "Mining Laser", "Damage": {"Impact": 4}}}],
        "amplifiers": [{"Name": "Amp 24", "Properties": {"Type": "Energy", "Damage": {"Burn": 24}, "Economy": {"Decay": 1.0}}},
                       {"Name": "Amp 30", "Properties": {"Type": "Energy", "Damage": {"Burn": 30}}},
                       {"Name": "Amp 8", "Properties": {"Type": "Energy", "Damage": {"Burn": 8}}},
                       {"Name": "BLP Amp", "Properties": {"Type": "BLP", "Damage": {"Impact": 6}}},
                       {"Name": "Mining Amp", "Properties": {"Type": "Mining", "Damage": {"Impact": 2}}},
                       {"Name": "Dud", "Properties": {"Type": "Energy"}},
                       {"Name": "Matrix X", "Properties": {"Type": "Matrix", "Damage": {"Burn": 5}}}],
        "absorbers": [{"Name": "Absorber A", "Properties": {"Economy": {"Decay": 0.5, "Absorption": 0.1, "Efficiency": 55.55}}}],
        "medical_tools": [{"Name": "Vivo", "Properties": {"MaxHeal": 12, "MinHeal": 4.5, "Economy": {"Decay": 0.1234}}}],
        "medical_chips": [{"Name": "Abc Chip", "Properties": {"MaxHeal": 30}}],
        "clothing": [{"Name": "Left Band", "Properties": {"Slot": "Left Finger"}},
                     {"Name": "Right Band", "Properties": {"Slot": "Right Finger"}}]})");
}

std::vector<std::string> names_of(const Json& rows) {
    std::vector<std::string> names;
    for (const Json& row : rows) names.push_back(row["_name"]);
    return names;
}

// An amplifier counts for at most half of the weapon's damage. For the 40-damage rifle that is 20,
// and the Over column measures what lies above it.
TEST(LoadoutGearPicker, AmplifiersFitTheWeaponAndShowTheirOverAmplification) {
    const Json lists = picker_lists();
    const Json& rifle = lists["weapons"][0];
    auto config = build_picker_config("amplifier", lists, &rifle, "percent");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->title, "Select Amplifier");
    EXPECT_EQ(config->columns[2].header, "Over %");
    EXPECT_EQ(names_of(config->rows), (std::vector<std::string>{"Amp 24", "Amp 30", "Amp 8"}));
    const Json& amp24 = config->rows[0];
    // 24 is cut to the usable 20. The excess is 4, which is +20% of 20, or +4.0 in delta mode; Amp
    // 30 exceeds it by 10, hence +50%.
    EXPECT_EQ(amp24["Damage"], "20");
    EXPECT_EQ(amp24["Overamp"], "+20%");
    EXPECT_EQ(amp24["DPP"], "1390.00");  // 20 x 0.695 / 0.01 PED
    EXPECT_EQ(amp_row_class(amp24), "overamp-warn");
    EXPECT_EQ(config->rows[1]["Overamp"], "+50%");
    EXPECT_EQ(amp_row_class(config->rows[1]), "overamp-danger");
    // Amp 8 stays below the limit, so it shows a dash and has no row class, which leaves it
    // uncoloured in the dialog.
    EXPECT_EQ(config->rows[2]["Overamp"], "\u2014");
    EXPECT_EQ(amp_row_class(config->rows[2]), "");

    auto delta = build_picker_config("amplifier", lists, &rifle, "delta");
    EXPECT_EQ(delta->columns[2].header, "Over \u0394");
    EXPECT_EQ(delta->rows[0]["Overamp"], "+4.0");
    // The last argument leaves out the amplifiers that go over the limit, so only Amp 8 remains.
    auto hidden = build_picker_config("amplifier", lists, &rifle, "percent", true);
    EXPECT_EQ(names_of(hidden->rows), std::vector<std::string>{"Amp 8"});

    // With no weapon there is no type to match and no limit to exceed, so the BLP and mining
    // amplifiers join the list and each Over cell is a dash.
    auto none = build_picker_config("amplifier", lists, nullptr);
    EXPECT_EQ(names_of(none->rows), (std::vector<std::string>{"Amp 24", "Amp 30", "Amp 8", "BLP Amp", "Mining Amp"}));
    for (const Json& row : none->rows) EXPECT_EQ(row["Overamp"], "\u2014");
    EXPECT_EQ(names_of(build_picker_config("amplifier", lists, &lists["weapons"][1])->rows),
              std::vector<std::string>{"BLP Amp"});
    EXPECT_EQ(names_of(build_picker_config("amplifier", lists, &lists["weapons"][2])->rows),
              std::vector<std::string>{"Mining Amp"});

    auto absorber = build_picker_config("absorber", lists, &rifle);
    // This is the share taken from the rifle: its decay of 2.0 times the absorption of 0.1, not
    // the absorber's own 0.5.
    EXPECT_EQ(absorber->rows[0]["Decay"], "0.2000");
    EXPECT_EQ(absorber->rows[0]["Uses"], "8000");
    // The double nearest to 55.55 lies just below it, so one decimal gives 55.5 and not 55.6.
    EXPECT_EQ(absorber->rows[0]["Efficiency"], "55.5%");
    auto healing = build_picker_config("healing", lists, nullptr);
    // Tools and chips come from two lists but are sorted together by name, so the chip is first
    // and its Type tells it apart.
    EXPECT_EQ(names_of(healing->rows), (std::vector<std::string>{"Abc Chip", "Vivo"}));
    EXPECT_EQ(healing->rows[0]["Type"], "Chip");
    EXPECT_EQ(healing->rows[1]["Max Heal"], "12");
    EXPECT_EQ(healing->rows[1]["Min Heal"], "4.5");
    EXPECT_EQ(healing->rows[1]["Decay"], "0.1234");
    EXPECT_EQ(names_of(build_picker_config("ring_right", lists, nullptr)->rows),
              std::vector<std::string>{"Right Band"});
    // An unknown slot gives an empty result, which callers have to check before they use it.
    EXPECT_FALSE(build_picker_config("spoon", lists, nullptr));
}

// The dialog knows nothing about amplifiers: it gets columns, rows and a function that maps a row
// to a class, and it turns the class into a colour.
TEST(LoadoutGearPicker, TheDialogFiltersByScoreColoursRowsAndHandsBackAName) {
    const Json lists = picker_lists();
    auto config = build_picker_config("amplifier", lists, &lists["weapons"][0]);
    GearPickerDialog dialog(QString::fromStdString(config->title), config->columns, config->rows, nullptr,
                            amp_row_class);
    EXPECT_EQ(dialog.shown_names(), (std::vector<std::string>{"Amp 24", "Amp 30", "Amp 8"}));
    // Column 1 here and column 0 in the next row: the colour applies to the row and not just to
    // the Over column.
    EXPECT_EQ(dialog.cell_colour(0, 1), QColor(theme::WARNING));
    EXPECT_EQ(dialog.cell_colour(1, 0), QColor(theme::ERROR));
    EXPECT_FALSE(dialog.cell_colour(2, 0).isValid());
    dialog.search_box()->setText("amp 8");
    // Only the first name is checked, because a search by score may keep weaker matches below the
    // best one.
    EXPECT_EQ(dialog.shown_names().front(), "Amp 8");
    dialog.search_box()->setText("zzz");
    EXPECT_TRUE(dialog.shown_names().empty());
    dialog.search_box()->clear();
    EXPECT_EQ(dialog.shown_names().size(), 3u);
    // Names sort as text, so "Amp 8" comes after "Amp 30" and leads in descending order.
    dialog.table()->sortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(dialog.shown_names().front(), "Amp 8");

    QSignalSpy chosen(&dialog, &GearPickerDialog::item_selected);
    // Row 0 means the row as displayed. In the config's order it would be Amp 24, so this also
    // checks that sorting does not mix up the choice.
    dialog.choose_row(0);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), "Amp 8");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// In these tests the fixture's shown(const QWidget*) hides the free function of that name, so
// waiting for jobs needs run_events_until() directly.
class LoadoutPickerPage : public LoadoutFixture {};

TEST_F(LoadoutPickerPage, BrowseButtonsOpenOnePickerWhoseChoiceFillsTheField) {
    Json amps = catalogue["/weaponamplifiers"];
    amps.push_back({{"Name", "Burn Amp 24"}, {"Properties", {{"Type", "Energy"}, {"Damage", {{"Burn", 24}}}}}});
    // Has to come before loaded_page(), which fetches the lists; a reply changed later would not
    // be in the page's catalogue.
    data_api.reply("GET", "/weaponamplifiers", 200, amps.dump());
    auto page = loaded_page();
    page->field("weapon")->set_value("ArMatrix LR-35 (L)");  // total damage 40
    QToolButton* browse = page->browse_button("amp");
    ASSERT_NE(browse, nullptr);
    ASSERT_TRUE(browse->isEnabled());
    browse->click();
    GearPickerDialog* picker = page->active_picker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->windowTitle(), "Select Amplifier");
    EXPECT_EQ(picker->shown_names(), std::vector<std::string>{"Burn Amp 24"});
    // Half of the weapon's 40 is 20, so the 24-damage amplifier is over by 20%.
    EXPECT_EQ(picker->cell_text(0, 2), "+20%");
    page->browse_button("weapon")->click();  // a second browse brings the open one forward
    EXPECT_EQ(page->active_picker(), picker);

    // The mode button flips the over column and is kept for the next picker.
    auto* mode = picker->findChild<QPushButton*>("overampToggle");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->text(), QString::fromUtf8("\u0394 / %"));
    // Switching has to refresh the open picker and write the mode to the config, where the next
    // picker finds it.
    mode->click();
    EXPECT_EQ(mode->text(), QString::fromUtf8("% / \u0394"));
    EXPECT_EQ(picker->cell_text(0, 2), "+4.0");
    EXPECT_EQ(config.get(&AppConfig::overamp_mode), "delta");
    picker->findChild<QCheckBox*>("hideOvercapped")->setChecked(true);
    // The only amplifier on offer is over the limit, so the list empties; the box is cleared again
    // so that there is a row to choose.
    EXPECT_TRUE(picker->shown_names().empty());
    picker->findChild<QCheckBox*>("hideOvercapped")->setChecked(false);
    picker->choose_row(0);
    EXPECT_EQ(page->field("amp")->current_value(), "Burn Amp 24");
    // The picker goes away through the event loop, so the page may still hold it just after the
    // choice. Browsing again too early would bring the old one forward.
    ASSERT_TRUE(testing::run_events_until([&] { return page->active_picker() == nullptr; }));

    page->browse_button("amp")->click();
    ASSERT_NE(page->active_picker(), nullptr);
    EXPECT_EQ(page->active_picker()->cell_text(0, 2), "+4.0");
    page->active_picker()->reject();
    ASSERT_TRUE(testing::run_events_until([&] { return page->active_picker() == nullptr; }));

    // A left ring chosen in its picker becomes the left ring of the loadout.
    page->browse_button("left_ring")->click();
    ASSERT_NE(page->active_picker(), nullptr);
    page->active_picker()->choose_row(0);
    EXPECT_EQ(page->field("left_ring")->current_value(), "Ring of Left (L)");
    bool left = false;
    // The side is stored with the clothing item, so the name alone would not prove that the ring
    // went to the left hand.
    for (const Json& piece : page->clothing_items())
        left |= piece["Name"] == "Ring of Left (L)" && piece["Side"] == "Left";
    EXPECT_TRUE(left);
}

TEST_F(LoadoutPickerPage, TheComparisonShowsTheFormAsItIsNotAsLastStored) {
    // Declared before the page, because the page's comparison calls into it until the page is
    // destroyed.
    FakeEvaluator evaluator;
    LoadoutHooks hooks;
    hooks.evaluate = evaluator.evaluate();
    auto page = loaded_page(std::move(hooks));
    page->on_new_loadout();
    page->on_new_loadout();
    ASSERT_EQ(page->loadouts().size(), 2u);
    page->compare_button()->setChecked(true);
    // Twelve characters long, so the fake evaluator gives a DPS of 12, a figure the stored, still
    // empty loadouts cannot produce.
    page->field("weapon")->set_value("Herman ARK-0");  // not stored yet: the autosave waits 2 s
    LoadoutCompareWidget* widget = page->compare_widget();
    // Waits for the figure and not for a number of jobs, since opening the comparison and editing
    // the field may each start one. A row may have no stats yet, hence the check before reading
    // them.
    ASSERT_TRUE(testing::run_events_until([&] {
        for (const CompareRow& row : widget->rows())
            if (row.is_anchor && row.stats && row.stats->dps == 12) return true;
        return false;
    }));
    EXPECT_EQ(widget->rows().size(), 2u);
}

}  // namespace
}  // namespace quillane::test
