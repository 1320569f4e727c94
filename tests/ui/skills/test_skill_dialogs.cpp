// The goal dialog and the skill picker, driven offscreen through their own widgets.
#include <gtest/gtest.h>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "ui/skills/goal_dialog.h"
#include "ui/skills/skill_picker_dialog.h"

namespace quillane {
namespace {

// Secret is the one skill marked hidden, and Strength the one in the Attributes category, which
// has no ranks.
std::vector<SkillMeta> dialog_skills() {
    return {{"Rifle", "Combat", std::nullopt, true, false, {}},
            {"Aim", "Combat", std::nullopt, true, false, {}},
            {"Anatomy", "Medical", std::nullopt, true, false, {}},
            {"Strength", "Attributes", std::nullopt, true, false, {}},
            {"Secret", "Combat", std::nullopt, true, true, {}}};
}

// Looter has no category and Empty has no skills, which covers both edge cases in the picker.
std::vector<ProfessionMeta> dialog_professions() {
    return {{"Sniper", "Combat", {{"Rifle", 50}, {"Aim", 30}}},
            {"Looter", std::nullopt, {{"Anatomy", 40}}},
            {"Empty", "Combat", {}}};
}

// Strength has no id here, nor has the skill that picker_inputs adds. Secret has one, so a hidden
// skill can be preselected.
const std::map<std::string, std::int64_t> DIALOG_IDS{{"Rifle", 1}, {"Aim", 2}, {"Anatomy", 3}, {"Secret", 5}};

// The ranks are given out of order, so the tests can tell whether the dialog sorts them. The empty
// last entry means a new goal and not an edit.
GoalDialogInputs goal_inputs() {
    return {dialog_skills(),
            dialog_professions(),
            {{"Rifle", 150}, {"Strength", 12}},
            {{"Looter", 7.26}},
            {{"Amateur", 100}, {"Newcomer", 0}, {"Grand Master", 1000}},
            std::nullopt};
}

TEST(GoalDialog, TargetsTypesAndRanks) {
    GoalDialog dialog(goal_inputs());
    EXPECT_EQ(dialog.windowTitle(), "Add Goal");
    EXPECT_EQ(dialog.ok_button()->text(), "Add Goal");
    ASSERT_EQ(dialog.target_box()->count(), 4) << "hidden skills are left out";
    EXPECT_EQ(dialog.target_box()->itemText(0), "Aim");
    EXPECT_EQ(dialog.rank_box()->itemText(0), "\u2014 or pick rank \u2014");
    EXPECT_EQ(dialog.rank_box()->itemText(1), "Newcomer (0)");
    // Entry 0 is the prompt, and the ranks follow by rising threshold, which puts the highest of
    // three at index 3.
    EXPECT_EQ(dialog.rank_box()->itemText(3), "Grand Master (1,000)");

    // 150 points lie between Amateur at 100 and Grand Master at 1000, so the rank shown is
    // Amateur.
    dialog.target_box()->setCurrentText("Rifle");
    EXPECT_EQ(dialog.current_label()->text(), "Current: 150.00 points (Amateur)");
    EXPECT_EQ(dialog.start_hint()->text(), "Current: 150.00 points");
    EXPECT_DOUBLE_EQ(dialog.start_field()->value(), 150);
    dialog.target_box()->setCurrentText("Strength");
    EXPECT_TRUE(dialog.rank_box()->isHidden()) << "attributes have no ranks";
    EXPECT_EQ(dialog.current_label()->text(), "Current: 12.00 points");
    // A typed name that is not in the list counts as 0 points and gets no rank, even though
    // Newcomer begins at 0.
    dialog.target_box()->setCurrentText("Nobody Knows");
    EXPECT_DOUBLE_EQ(dialog.start_field()->value(), 0);
    EXPECT_EQ(dialog.current_label()->text(), "Current: 0.00 points");

    // A type switch resets the start to the first profession's level, with one decimal.
    dialog.profession_radio()->setChecked(true);
    // Professions are listed by name, so Empty comes first.
    EXPECT_EQ(dialog.target_box()->currentText(), "Empty");
    dialog.target_box()->setCurrentText("Looter");
    // The stored level is 7.26; the field keeps one decimal and so holds 7.3.
    EXPECT_DOUBLE_EQ(dialog.start_field()->value(), 7.3);
    EXPECT_EQ(dialog.start_field()->decimals(), 1);
    EXPECT_EQ(dialog.current_label()->text(), "Current level: 7.3");
    EXPECT_TRUE(dialog.rank_box()->isHidden());
}

TEST(GoalDialog, AcceptKeepsTheDialogOpenWithoutATarget) {
    GoalDialog dialog(goal_inputs());
    dialog.show();
    // A name of nothing but spaces counts as no target.
    dialog.target_box()->setCurrentText("   ");
    EXPECT_TRUE(dialog.start_hint()->text().isEmpty());
    dialog.ok_button()->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.get_goal());
    EXPECT_EQ(dialog.current_label()->text(), "Pick or type a target first.") << "it says what it waits for";

    // A target at or below the start is taken as it is.
    dialog.target_box()->setCurrentText(" Rifle ");
    dialog.target_field()->setValue(100);
    dialog.ok_button()->click();
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_TRUE(dialog.get_goal());
    EXPECT_EQ(dialog.get_goal()->goal_type, "skill_points");
    // The spaces typed around the name are gone from the result, and they did not keep the start
    // from being filled with Rifle's 150 points.
    EXPECT_EQ(dialog.get_goal()->target_name, "Rifle");
    EXPECT_DOUBLE_EQ(dialog.get_goal()->target_value, 100);
    EXPECT_DOUBLE_EQ(dialog.get_goal()->start_value, 150);
}

// Offline the lists are empty: the dialog says where they come from and that a typed name is taken.
TEST(GoalDialog, EmptyListsSayWhy) {
    GoalDialog dialog(GoalDialogInputs{});
    EXPECT_EQ(dialog.target_box()->count(), 0);
    EXPECT_EQ(dialog.current_label()->text(), GOAL_NO_SKILLS_TEXT);
    // The explanation follows the chosen type, so switching to professions replaces it.
    dialog.profession_radio()->setChecked(true);
    EXPECT_EQ(dialog.current_label()->text(), GOAL_NO_PROFESSIONS_TEXT);
}

TEST(GoalDialog, EditingLocksTheTargetAndKeepsTheStart) {
    GoalDialogInputs inputs = goal_inputs();
    inputs.ranks.clear();
    SkillGoal goal;
    goal.id = 4;
    goal.target_name = "Rifle";
    goal.target_value = 900;
    goal.start_value = 20;
    // An existing goal is what turns the dialog from adding to editing.
    inputs.existing = goal;
    GoalDialog dialog(std::move(inputs));
    EXPECT_EQ(dialog.windowTitle(), "Edit Goal");
    EXPECT_EQ(dialog.ok_button()->text(), "Save");
    EXPECT_FALSE(dialog.skill_radio()->isEnabled());
    EXPECT_FALSE(dialog.target_box()->isEnabled());
    EXPECT_EQ(dialog.target_box()->currentText(), "Rifle");
    // The start comes from the goal and not from the current 150 points, so opening a goal for
    // editing does not lose the progress made since.
    EXPECT_DOUBLE_EQ(dialog.start_field()->value(), 20);
    EXPECT_DOUBLE_EQ(dialog.target_field()->value(), 900);
    // Without ranks the box holds its prompt alone.
    EXPECT_EQ(dialog.rank_box()->count(), 1);
    EXPECT_EQ(dialog.current_label()->text(), "Current: 150.00 points") << "no ranks, no rank";
    // Resetting is the explicit way to move the start to the current value.
    dialog.reset_button()->click();
    EXPECT_DOUBLE_EQ(dialog.start_field()->value(), 150);
    EXPECT_EQ(goal_rank_name(5, {{"Newcomer", 10}, {"Amateur", 100}}), "Newcomer") << "below the lowest";
    // Zero points have no rank, even when a rank begins at 0.
    EXPECT_EQ(goal_rank_name(0, {{"Newcomer", 0}}), std::nullopt);
}

SkillPickerInputs picker_inputs() {
    SkillPickerInputs inputs;
    inputs.metadata = dialog_skills();
    inputs.metadata.push_back({"Unmapped", "Medical", std::nullopt, true, false, {}});
    inputs.professions = dialog_professions();
    inputs.values = {{"Rifle", 1234.56}, {"Aim", 999}, {"Anatomy", 5}};
    inputs.levels = {{"Sniper", 3.5}};
    // Id 3 is Anatomy; 77 belongs to no skill in the map, so it must be passed over.
    inputs.top_skill_ids = {3, 77};
    inputs.preselected_ids = {1, 5};  // 5 is hidden
    inputs.name_to_id = DIALOG_IDS;
    return inputs;
}

// Reads a column from top to bottom as displayed, so the result also shows the current sort order.
std::vector<QString> column_texts(QTableWidget* table, int column) {
    std::vector<QString> texts;
    for (int r = 0; r < table->rowCount(); ++r) texts.push_back(table->item(r, column)->text());
    return texts;
}

TEST(SkillPicker, RowsTicksAndPresets) {
    SkillPickerDialog picker(picker_inputs());
    EXPECT_EQ(picker.windowTitle(), "Pick Skills to Chart");
    QTableWidget* table = picker.table();
    // By category, then name; the unmapped skill is listed but cannot be ticked.
    EXPECT_EQ(column_texts(table, 0), (std::vector<QString>{"Strength", "Aim", "Rifle", "Anatomy", "Unmapped"}));
    // Two ids were preselected, but the hidden one does not count.
    EXPECT_EQ(picker.count_label()->text(), "Selected: 1 skill");
    EXPECT_EQ(table->item(2, 0)->checkState(), Qt::Checked);
    EXPECT_EQ(table->item(2, 2)->text(), "1,234.56");
    // Emits the table's signal directly in place of a mouse click. Row 4 is Unmapped, which has no
    // id and so stays unticked.
    table->cellClicked(4, 1);
    EXPECT_EQ(table->item(4, 0)->checkState(), Qt::Unchecked);
    // A click in any column toggles the row, here Aim through its last column.
    table->cellClicked(1, 2);
    EXPECT_EQ(picker.count_label()->text(), "Selected: 2 skills");

    // "Current" sorts by number: 999.00 below 1,234.56.
    table->horizontalHeader()->sectionClicked(2);
    // Sorted as text, "1,234.56" would come before "5.00"; by number it is the largest and stands
    // last.
    EXPECT_EQ(column_texts(table, 0).back(), "Rifle");
    EXPECT_EQ(column_texts(table, 2)[3], "999.00");

    // A preset replaces the ticks.
    picker.category_box()->setCurrentIndex(picker.category_box()->findText("Medical"));
    // The box returns to its first entry once the preset is applied, so the same preset can be
    // chosen again.
    EXPECT_EQ(picker.category_box()->currentIndex(), 0);
    // Medical has two skills, but Unmapped cannot be ticked, which leaves Anatomy. The ticks on
    // Rifle and Aim are gone.
    EXPECT_EQ(picker.count_label()->text(), "Selected: 1 skill");
    picker.link_box()->setCurrentIndex(picker.link_box()->findText("Sniper"));
    EXPECT_EQ(picker.count_label()->text(), "Selected: 2 skills");

    // A search ranks by score and keeps every tick; nothing found shows nothing.
    picker.search_field()->setText("zzz");
    EXPECT_EQ(table->rowCount(), 0);
    picker.search_field()->setText("a");
    // Aim leads although Anatomy, with 5 points, comes before it when sorted by the current value.
    EXPECT_EQ(column_texts(table, 0).front(), "Aim") << "prefixes first, in list order";
    EXPECT_EQ(picker.count_label()->text(), "Selected: 2 skills");

    // The profession ticks are kept apart, and the skill ticks survive the switch.
    picker.professions_radio()->setChecked(true);
    EXPECT_TRUE(picker.search_field()->text().isEmpty());
    EXPECT_EQ(picker.search_field()->placeholderText(), "Search professions\u2026");
    EXPECT_EQ(column_texts(table, 0), (std::vector<QString>{"Empty", "Looter", "Sniper"}));
    // A profession without a stored level shows 0.0.
    EXPECT_EQ(column_texts(table, 1), (std::vector<QString>{"Lv 0.0", "Lv 0.0", "Lv 3.5"}));
    EXPECT_EQ(table->item(0, 2)->text(), "0");
    EXPECT_EQ(picker.count_label()->text(), "Selected: 0 professions");
    // In this mode the button ticks the professions that contain a top skill: id 3 is Anatomy,
    // which belongs to Looter.
    picker.top_button()->click();
    EXPECT_EQ(picker.count_label()->text(), "Selected: 1 profession");
    EXPECT_EQ(table->item(1, 0)->checkState(), Qt::Checked) << "Looter holds the top skill";
    picker.category_box()->setCurrentIndex(picker.category_box()->findText("Uncategorized"));
    EXPECT_EQ(picker.category_box()->itemText(picker.category_box()->count() - 1), "Uncategorized");
    picker.skills_radio()->setChecked(true);
    EXPECT_EQ(picker.count_label()->text(), "Selected: 2 skills");
    picker.accept();
    ASSERT_TRUE(picker.get_result());
    EXPECT_EQ(picker.get_result()->mode, "skills");
    // Ids follow the rows, so Aim with id 2 comes before Rifle with id 1.
    EXPECT_EQ(picker.get_result()->skill_ids, (std::vector<std::int64_t>{2, 1})) << "row order, hidden 5 dropped";
    EXPECT_TRUE(picker.get_result()->profession_names.empty());
}

TEST(SkillPicker, ProfessionModeNeedsProfessions) {
    SkillPickerInputs inputs = picker_inputs();
    inputs.professions.clear();
    // Professions are asked for but there are none, so the dialog falls back to skills and
    // disables the other choice.
    inputs.mode = "professions";
    SkillPickerDialog picker(std::move(inputs));
    EXPECT_FALSE(picker.profession_mode());
    EXPECT_FALSE(picker.professions_radio()->isEnabled());
    picker.clear_button()->click();
    // Accepting with nothing ticked is allowed and gives a result with an empty list, which
    // differs from having no result.
    picker.accept();
    ASSERT_TRUE(picker.get_result());
    EXPECT_TRUE(picker.get_result()->skill_ids.empty());
}

}  // namespace
}  // namespace quillane
