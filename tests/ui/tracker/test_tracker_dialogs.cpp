/*
 * Drives two dialogs through their own widgets: one that picks recurring missions from a filtered
 * table, and one that creates or edits a custom daily. The picker tests set filters and compare
 * the rows left in the table, then click rows and read back the chosen missions. The custom daily
 * tests fill in fields, or open the dialog on an existing entry, and check what it shows or
 * returns.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include "tracker/tracker_rules.h"
#include "tracker_fixtures.h"
#include "ui/tracker/custom_daily_dialog.h"
#include "ui/tracker/mission_picker_dialog.h"

namespace quillane {
namespace {

// Reads column 0 from top to bottom, so comparing the result checks the order of the rows as well
// as their content. Each row needs an item in that column, as item() returns null for an empty
// cell.
std::vector<std::string> shown_names(const MissionPickerDialog& picker) {
    std::vector<std::string> names;
    for (int row = 0; row < picker.table()->rowCount(); ++row) {
        names.push_back(picker.table()->item(row, 0)->text().toStdString());
    }
    return names;
}

class MissionPickerTest : public ::testing::Test {
protected:
    MissionPickerDialog picker{
        nullptr, testing::recurring_fixture_missions(), {"Arkadia", "Calypso", "Cyrene"}, {entry_key(Json(105))}};
};

TEST_F(MissionPickerTest, ListsWhatIsNotTrackedAndFilters) {
    EXPECT_EQ(picker.windowTitle(), "Add Recurring Missions");
    EXPECT_EQ(picker.table()->verticalHeader()->defaultSectionSize(), 32);
    // 105 is tracked and never listed.
    EXPECT_EQ(shown_names(picker), (std::vector<std::string>{"Daily Token Hunt", "Island Weekly", "Cyrene Supply Run",
                                                             "Twenty Hour Patrol", "?"}));
    EXPECT_EQ(picker.table()->item(2, 2)->text(), "1d");  // no cooldown: one day
    EXPECT_EQ(picker.table()->item(1, 3)->text(), "Accept");
    EXPECT_EQ(picker.table()->item(2, 3)->text(), "Completion");
    EXPECT_EQ(picker.table()->item(4, 1)->text(), "?");

    // The search ignores surrounding blanks and letter case and matches inside the name, so "
    // toke " finds "Daily Token Hunt". Blanks alone count as no search and bring back all five
    // rows.
    picker.search_field()->setText("  toke ");
    EXPECT_EQ(shown_names(picker), std::vector<std::string>{"Daily Token Hunt"});
    picker.search_field()->setText("   ");
    EXPECT_EQ(picker.table()->rowCount(), 5);

    // The two cooldown choices split the five rows four to one. Cyrene Supply Run has no cooldown
    // of its own and falls on the short side with its one-day default.
    picker.cooldown_filter()->setCurrentText(PICKER_SHORT_COOLDOWN);
    EXPECT_EQ(shown_names(picker),
              (std::vector<std::string>{"Daily Token Hunt", "Cyrene Supply Run", "Twenty Hour Patrol", "?"}));
    picker.cooldown_filter()->setCurrentText(PICKER_LONG_COOLDOWN);
    EXPECT_EQ(shown_names(picker), std::vector<std::string>{"Island Weekly"});
    // Index 0 is the choice that filters nothing; going back to it keeps the cooldown from
    // narrowing the planet check.
    picker.cooldown_filter()->setCurrentIndex(0);

    picker.planet_filter()->setCurrentText("Calypso");
    EXPECT_EQ(shown_names(picker), (std::vector<std::string>{"Daily Token Hunt", "Twenty Hour Patrol"}));
    picker.search_field()->setText("zzz");
    // The dialog is never shown, so isVisible() would be false either way; isHidden() tells
    // whether the label itself was hidden.
    EXPECT_FALSE(picker.status_label()->isHidden());
    EXPECT_EQ(picker.status_label()->text(), "No missions match the filters.");
}

TEST_F(MissionPickerTest, AddsTheToggledRowsInTableOrder) {
    picker.add_selected();  // nothing chosen: stays open
    // A QDialog's result starts as Rejected, so this value means the dialog has not been accepted.
    EXPECT_EQ(picker.result(), QDialog::Rejected);
    EXPECT_TRUE(picker.selected().empty());

    // The rows need a real layout before their rectangles can be clicked.
    picker.show();
    auto click_row = [&](int row) {
        // visualRect() answers in viewport coordinates, which is why the click goes to the
        // viewport and not to the table.
        const QRect cell = picker.table()->visualRect(picker.table()->model()->index(row, 0));
        QTest::mouseClick(picker.table()->viewport(), Qt::LeftButton, {}, cell.center());
    };
    // Rows 3 and 0 stay chosen and row 1 is toggled on and off. The result lists 101 from row 0
    // before 104 from row 3, although row 3 was clicked first.
    click_row(3);
    click_row(0);
    click_row(1);
    click_row(1);  // a second click lets it go again
    QTest::mouseClick(picker.add_button(), Qt::LeftButton);
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    ASSERT_EQ(picker.selected().size(), 2u);
    EXPECT_EQ(picker.selected()[0]["Id"], 101);
    EXPECT_EQ(picker.selected()[1]["Id"], 104);
}

TEST_F(MissionPickerTest, AListThatArrivesLaterKeepsTheFilters) {
    MissionPickerDialog late(nullptr, {}, {}, {});
    late.set_status("Loading missions...");
    EXPECT_EQ(late.status_label()->text(), "Loading missions...");
    // Typed while the table is still empty; the filter must be applied to the missions when they
    // arrive.
    late.search_field()->setText("patrol");
    late.set_missions(testing::recurring_fixture_missions(), {"Calypso"});
    EXPECT_EQ(shown_names(late), std::vector<std::string>{"Twenty Hour Patrol"});
    EXPECT_TRUE(late.status_label()->isHidden());
    // The choice that filters nothing, plus Calypso.
    EXPECT_EQ(late.planet_filter()->count(), 2);
}

TEST(CustomDailyDialogTest, ANewDailySavesItsFields) {
    CustomDailyDialog dialog(nullptr, nullptr);
    EXPECT_EQ(dialog.windowTitle(), "New Custom Daily");
    EXPECT_EQ(dialog.width(), CUSTOM_DAILY_DIALOG_WIDTH);
    EXPECT_EQ(dialog.amount_box()->value(), 24);
    EXPECT_EQ(dialog.unit_list()->currentText(), "Hours");
    EXPECT_FALSE(dialog.save_button()->isEnabled());
    dialog.name_field()->setText("   ");
    EXPECT_FALSE(dialog.save_button()->isEnabled());
    // Called directly to get past the disabled button: save() has to refuse a blank name by
    // itself.
    dialog.save();
    EXPECT_FALSE(dialog.result_data());

    dialog.name_field()->setText("  Feed pet ");
    EXPECT_TRUE(dialog.save_button()->isEnabled());
    dialog.planet_field()->setText("Calypso");
    // A complete waypoint overrides the planet typed just before it, so Calypso becomes Arkadia.
    dialog.waypoint_field()->setText("/wp [Arkadia, 1, 2, 3, X]");
    EXPECT_EQ(dialog.planet_field()->text(), "Arkadia");
    dialog.waypoint_field()->setText("/wp [Arkadia, 1, 2");  // no waypoint: the planet stays
    EXPECT_EQ(dialog.planet_field()->text(), "Arkadia");
    // The leading blank is accepted, and the result keeps only the text between the brackets,
    // without the /wp prefix.
    dialog.waypoint_field()->setText(" /wp [Calypso, 1, 2, 3, Camp]");
    dialog.amount_box()->setValue(1);
    dialog.starts_on_list()->setCurrentText("Accept");
    QTest::mouseClick(dialog.save_button(), Qt::LeftButton);
    ASSERT_TRUE(dialog.result_data());
    const CustomDailyResult& result = *dialog.result_data();
    EXPECT_EQ(result.name, "Feed pet");
    // One hour is 3,600,000 ms, and the text uses the singular for an amount of 1.
    EXPECT_EQ(result.cooldown_duration, "1 hour");
    EXPECT_EQ(result.cooldown_ms, 3'600'000);
    EXPECT_EQ(result.cooldown_starts_on, "Accept");
    EXPECT_EQ(result.waypoint, "Calypso, 1, 2, 3, Camp");
    EXPECT_EQ(result.planet, "Calypso");
}

TEST(CustomDailyDialogTest, AnEditOpensWithTheEntrysCooldown) {
    struct Case {
        std::int64_t ms;
        int amount;
        const char* unit;
    };
    // The largest unit that divides the cooldown evenly is chosen: 5,400,000 ms is 1.5 hours and
    // so becomes 90 minutes, while 172,800,000 ms is 48 hours and becomes 2 days. Zero opens as 1
    // day.
    for (const Case& c : {Case{5'400'000, 90, "Minutes"}, Case{7'200'000, 2, "Hours"}, Case{172'800'000, 2, "Days"},
                          Case{0, 1, "Days"}}) {
        TrackedMission entry;
        entry.is_custom = true;
        entry.name = "Feed pet";
        entry.cooldown_ms = c.ms;
        // Not one of the list's choices, so the dialog has to fall back to Completion.
        entry.cooldown_starts_on = "Sometime";
        entry.planet = "Cyrene";
        // Names a different planet from the entry's own on purpose: if filling in the waypoint ran
        // the planet update, Cyrene would turn into Arkadia.
        entry.waypoint = "Arkadia, 1, 2, 3, Pen";
        CustomDailyDialog dialog(nullptr, &entry);
        EXPECT_EQ(dialog.windowTitle(), "Edit Custom Daily");
        EXPECT_EQ(dialog.amount_box()->value(), c.amount) << c.ms;
        EXPECT_EQ(dialog.unit_list()->currentText(), c.unit) << c.ms;
        EXPECT_EQ(dialog.starts_on_list()->currentText(), "Completion");
        EXPECT_EQ(dialog.planet_field()->text(), "Cyrene");  // filling is no change of the waypoint
        EXPECT_TRUE(dialog.save_button()->isEnabled());
    }
}

}  // namespace
}  // namespace quillane
