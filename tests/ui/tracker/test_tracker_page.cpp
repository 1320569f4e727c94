/*
 * Drives the dailies table, its row buttons, the dialogs and the tabs of the tracker page and
 * checks both the widgets and the store behind them. Most tests open the page, plant entries with
 * set_entries, click a button found by the row's name, and then look at the table again. Dialogs
 * are answered by dialog_script, which has to be set before the click or call that opens one. Time
 * moves only by timeline.advance, except where a test waits for the real fetch thread.
 */
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>

#include <thread>

#include "gui_base/theme.h"
#include "tracker/tracker_rules.h"
#include "tracker/tracker_tables.h"
#include "tracker_page_fixture.h"
#include "ui/tracker/custom_daily_dialog.h"
#include "ui/tracker/mission_picker_dialog.h"
#include "ui/tracker/mission_settings_dialog.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;
using testing::custom_daily;
using testing::stamp_ago;
using testing::tracked;

using TrackerPageTest = testing::TrackerPageTest;

// A working list in every row state.
std::vector<TrackedMission> every_state() {
    // The orders of the running rows go against their time left: by order the row with one hour
    // (0) would come before the one with ten minutes (4). A table sorted by the wrong key
    // therefore shows.
    TrackedMission three_hours = tracked(1, "Three hours left", 5);
    three_hours.cooldown_started_at = stamp_ago(21h);
    TrackedMission ten_minutes = tracked(2, "Ten minutes left", 4);
    ten_minutes.cooldown_started_at = stamp_ago(24h - 10min);
    TrackedMission one_hour = tracked(3, "One hour left", 0);
    one_hour.cooldown_started_at = stamp_ago(23h);
    // Started 25 h ago with a 24 h cooldown, so it ended an hour ago and counts as ready.
    TrackedMission ready = tracked(4, "Ready one", 3);
    ready.cooldown_started_at = stamp_ago(25h);
    // Both have order 1 and neither was started, so their place in this list decides which comes
    // first.
    TrackedMission first = tracked(5, "Never first", 1);
    TrackedMission second = tracked(6, "Never second", 1);
    // 23 h of its cooldown are left, yet being disabled outweighs running: it belongs at the very
    // end, despite its order of 0.
    TrackedMission off = custom_daily("c_1", "Switched off", 0);
    off.enabled = false;
    off.cooldown_started_at = stamp_ago(1h);
    TrackedMission expiring = tracked(7, "Expires", 2);
    expiring.has_expiry = true;
    return {three_hours, ten_minutes, one_hour, ready, first, second, off, expiring};
}

TEST_F(TrackerPageTest, RowsSortByStateAndShowTheirActions) {
    open_page();
    EXPECT_EQ(page->table()->rowCount(), 0);
    // The one item is "All Planets"; without entries there is no planet to list.
    EXPECT_EQ(page->planet_filter()->count(), 1);
    EXPECT_FALSE(page->empty_label()->isHidden());
    set_entries(every_state());
    EXPECT_TRUE(page->empty_label()->isHidden());

    // Three groups: running rows by time left, then ready rows by order (1, 1, 2, 3), then
    // disabled ones. Dailies never started stand among the ready rows.
    EXPECT_EQ(shown_names(),
              (std::vector<std::string>{"Ten minutes left", "One hour left", "Three hours left", "Never first",
                                        "Never second", "Expires", "Ready one", "Switched off"}));
    EXPECT_EQ(page->table()->verticalHeader()->defaultSectionSize(), DAILIES_ROW_HEIGHT);
    EXPECT_EQ(page->table()->selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_EQ(status_text("Ten minutes left"), "10m 0s");
    EXPECT_EQ(status_text("Three hours left"), "3h 0m 0s");
    EXPECT_EQ(status_text("Ready one"), "Ready");
    EXPECT_EQ(page->table()->item(row_of("Ready one"), DAILIES_COL_STATUS)->foreground().color(),
              QColor(theme::SUCCESS));
    // Never started and run out are both ready to start, but only the latter says "Ready".
    EXPECT_EQ(status_text("Never first"), "—");
    EXPECT_EQ(status_text("Switched off"), "Disabled");
    EXPECT_EQ(page->table()->item(row_of("Switched off"), DAILIES_COL_PLANET)->text(), "—");
    EXPECT_EQ(page->table()->item(row_of("Switched off"), DAILIES_COL_PLANET)->foreground().color(),
              QColor(theme::DISABLED));
    // The name cell carries the entry's id, turned into text even when the id is a number.
    EXPECT_EQ(page->table()->item(row_of("Ready one"), DAILIES_COL_NAME)->data(Qt::UserRole).toString(), "4");

    // Running rows: Reset and Snooze, no moving.
    EXPECT_TRUE(button("One hour left", "resetButton"));
    EXPECT_TRUE(button("One hour left", "snoozeButton"));
    EXPECT_FALSE(button("One hour left", "startButton"));
    EXPECT_FALSE(button("One hour left", "upButton"));
    // The first ready row cannot move up past a running one, the last not down past a disabled one.
    EXPECT_FALSE(button("Never first", "upButton")->isEnabled());
    EXPECT_TRUE(button("Never first", "downButton")->isEnabled());
    EXPECT_TRUE(button("Ready one", "upButton")->isEnabled());
    EXPECT_FALSE(button("Ready one", "downButton")->isEnabled());
    // A disabled custom daily has its box, the edit button and "x" only.
    const int off = row_of("Switched off");
    for (const char* absent : {"startButton", "resetButton", "upButton", "settingsButton", "copyButton"}) {
        EXPECT_FALSE(page->row_button(off, absent)) << absent;
    }
    EXPECT_TRUE(page->row_button(off, "editButton"));
    EXPECT_TRUE(page->row_button(off, "removeButton"));
    // The name column has a widget only where a row needs more than its name, here the check box,
    // so the pointer is checked before use.
    QWidget* off_cell = page->mission_widget(off);
    ASSERT_TRUE(off_cell);
    EXPECT_FALSE(off_cell->findChild<QCheckBox*>("enabledBox")->isChecked());
    // Badges.
    QWidget* expiring = page->mission_widget(row_of("Expires"));
    ASSERT_TRUE(expiring);
    bool has_badge = false;
    for (QLabel* label : expiring->findChildren<QLabel*>()) {
        // The tooltip is compared only on the label that reads "24h". If there is no such label,
        // has_badge stays false and the test fails.
        if (label->text() == "24h") has_badge = label->toolTip() == "Expires 24h after accept";
    }
    EXPECT_TRUE(has_badge);
    EXPECT_FALSE(page->mission_widget(row_of("Ready one")));  // a plain name
}

TEST_F(TrackerPageTest, NeighboursSwapPlacesEvenWithEqualOrder) {
    open_page();
    set_entries(every_state());
    // Both rows have order 1, so exchanging the two values would change nothing; the swap has to
    // make the orders differ.
    QTest::mouseClick(button("Never first", "downButton"), Qt::LeftButton);
    EXPECT_EQ(shown_names()[3], "Never second");
    EXPECT_EQ(shown_names()[4], "Never first");
    // Here the orders do differ, 3 against 2, and simply change hands, as the store shows below.
    QTest::mouseClick(button("Ready one", "upButton"), Qt::LeftButton);
    EXPECT_EQ(shown_names()[5], "Ready one");
    EXPECT_EQ(shown_names()[6], "Expires");
    EXPECT_EQ(page->store().find(Json(4))->order, 2);
    EXPECT_EQ(page->store().find(Json(7))->order, 3);
    // A swap only schedules the save; nothing has moved the timeline on yet.
    EXPECT_TRUE(page->store().save_pending());

    page->swap_mission_order(Json(4), Json(99));  // a partner that left changes nothing
    EXPECT_EQ(page->store().find(Json(4))->order, 2);
}

TEST_F(TrackerPageTest, StartResetAndTheArmedResetButton) {
    open_page();
    set_entries(every_state());
    QTest::mouseClick(button("Never first", "startButton"), Qt::LeftButton);
    // The freshly started row has 24 h left and so sorts below the other running rows, leaving the
    // one with ten minutes on top.
    EXPECT_EQ(shown_names()[0], "Ten minutes left");
    // From a whole day on the text drops the seconds; compare "3h 0m 0s" for a shorter time.
    EXPECT_EQ(status_text("Never first"), "1d 0h 0m");
    // The timeline has not moved yet, so the start stamp is exactly TRACKER_NOW.
    EXPECT_EQ(page->store().find(Json(5))->cooldown_started_at, format_utc_stamp(testing::TRACKER_NOW));
    QTest::mouseClick(button("Ready one", "startButton"), Qt::LeftButton);  // a new cooldown
    EXPECT_EQ(status_text("Ready one"), "1d 0h 0m");

    // This pointer is used across several clicks and advances. That holds only as long as the
    // table is not rebuilt in between, since a rebuild replaces the row's buttons.
    QPushButton* reset = button("One hour left", "resetButton");
    QTest::mouseClick(reset, Qt::LeftButton);
    EXPECT_EQ(reset->text(), "Sure?");
    timeline.advance(RESET_ARM_TIME);
    EXPECT_EQ(reset->text(), "Reset");
    QTest::mouseClick(reset, Qt::LeftButton);  // armed again, then confirmed
    // Still within RESET_ARM_TIME, so the next click confirms instead of arming again.
    timeline.advance(9s);
    QTest::mouseClick(reset, Qt::LeftButton);
    EXPECT_EQ(status_text("One hour left"), "—");
    // A confirmed reset clears the start stamp, so the row is as if never started, not running
    // anew.
    EXPECT_FALSE(page->store().find(Json(3))->cooldown_started_at);

    // A rebuild replaces an armed button by an unarmed one; its timer finds nothing to do.
    QTest::mouseClick(button("Three hours left", "resetButton"), Qt::LeftButton);
    page->refresh_missions_table();
    EXPECT_EQ(button("Three hours left", "resetButton")->text(), "Reset");
    QTest::mouseClick(button("Three hours left", "resetButton"), Qt::LeftButton);
    EXPECT_EQ(button("Three hours left", "resetButton")->text(), "Sure?");  // only armed
    // Lets the arming run out for the old button and the new one; neither got a second click, so
    // the cooldown must still be there.
    timeline.advance(RESET_ARM_TIME);
    EXPECT_TRUE(page->store().find(Json(1))->cooldown_started_at);
}

TEST_F(TrackerPageTest, SnoozeEnableAndRemove) {
    open_page();
    set_entries(every_state());
    QTest::mouseClick(button("One hour left", "snoozeButton"), Qt::LeftButton);
    const std::string key = entry_key(Json(3));
    // Snoozing marks both notices as if they had been given, which keeps them quiet. The ready
    // mark is lifted again once SNOOZE_TIME has passed, so that notice can still come.
    EXPECT_TRUE(page->notices().pre_marked(key));
    EXPECT_TRUE(page->notices().ready_marked(key));
    timeline.advance(SNOOZE_TIME);
    EXPECT_FALSE(page->notices().ready_marked(key));

    page->mission_widget(row_of("Switched off"))->findChild<QCheckBox*>("enabledBox")->click();
    EXPECT_TRUE(page->store().find(Json("c_1"))->enabled);
    // 23 h were left at the start and the snooze above took 30 min of them: the cooldown counts
    // from its stamp, enabled or not.
    EXPECT_EQ(status_text("Switched off"), "22h 30m 0s");  // it ran on meanwhile

    QTest::mouseClick(button("Ready one", "removeButton"), Qt::LeftButton);
    EXPECT_FALSE(page->store().find(Json(4)));
    EXPECT_EQ(row_of("Ready one"), -1);
    // Row buttons act by id, and the id may have left the store by the time of the click; both
    // calls must then do nothing, not even leave a mark.
    page->start_cooldown(Json(4));  // a stale button changes nothing
    page->snooze(Json(4));
    EXPECT_FALSE(page->notices().pre_marked(entry_key(Json(4))));
}

TEST_F(TrackerPageTest, PlanetFilterComesFromTheEntries) {
    open_page();
    // Cyrene stands here twice and the last entry has no planet: the filter is to list each planet
    // once, sorted, and leave out the blank.
    set_entries({tracked(1, "A", 0, "Cyrene"), tracked(2, "B", 1, "Arkadia"), tracked(3, "C", 2, "Cyrene"),
                 tracked(4, "D", 3, "")});
    QStringList planets;
    for (int i = 0; i < page->planet_filter()->count(); ++i) planets << page->planet_filter()->itemText(i);
    EXPECT_EQ(planets, (QStringList{"All Planets", "Arkadia", "Cyrene"}));  // not the fetched missions' planets
    page->planet_filter()->setCurrentText("Arkadia");
    EXPECT_EQ(shown_names(), std::vector<std::string>{"B"});
    // Removes the last Arkadia entry while the filter is set to Arkadia. The filter must fall back
    // to all planets, or the table would stay empty with three entries left.
    QTest::mouseClick(button("B", "removeButton"), Qt::LeftButton);
    EXPECT_EQ(page->planet_filter()->currentText(), "All Planets");
    EXPECT_EQ(shown_names().size(), 3u);
}

TEST_F(TrackerPageTest, RowsGetTheirWidgetsAsTheyComeIntoView) {
    open_page();
    // Which rows are in view depends on a visible table, so the page has to be shown.
    page->show();
    std::vector<TrackedMission> many;
    // At any row height above 8 px, 80 rows are taller than the 700 px page, so the last one
    // starts out of view.
    for (int i = 0; i < 80; ++i) many.push_back(tracked(i + 1, "Mission", i));
    set_entries(std::move(many));
    EXPECT_TRUE(page->row_widgets_built(0));
    EXPECT_FALSE(page->row_widgets_built(79));
    // The widgets have to be there as soon as the scrolling returns; no event loop runs before the
    // check.
    page->table()->scrollToBottom();
    EXPECT_TRUE(page->row_widgets_built(79));
    EXPECT_TRUE(page->table()->cellWidget(79, DAILIES_COL_ACTIONS));
}

TEST_F(TrackerPageTest, CopyButtonCopiesTheWaypoint) {
    open_page();
    TrackedMission with = custom_daily("c_1", "Feed pet", 0);
    // The entry holds the bare waypoint. The "/wp [...]" around it is added for the tooltip and
    // the clipboard.
    with.waypoint = "Calypso, -1, 2, 3, Pen";
    set_entries({with, tracked(2, "Nowhere", 1)});
    QPushButton* none = button("Nowhere", "copyButton");
    EXPECT_FALSE(none->isEnabled());
    EXPECT_EQ(none->toolTip(), "No waypoint");
    QPushButton* copy = button("Feed pet", "copyButton");
    EXPECT_EQ(copy->toolTip(), "/wp [Calypso, -1, 2, 3, Pen]");
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/wp [Calypso, -1, 2, 3, Pen]");
}

TEST_F(TrackerPageTest, PickerAddsMissionsAndCustomDailiesAreMadeAndEdited) {
    open_page();
    EXPECT_EQ(page->recurring_missions().size(), 6u);  // not the story mission
    EXPECT_EQ(page->mission_planets(), (std::vector<std::string>{"Arkadia", "Calypso", "Cyrene", "Next Island"}));
    // The id "c_2" and the order 0 set what follows: picked missions get the orders 1 and 2, and
    // the next custom daily gets "c_3" and order 3.
    set_entries({custom_daily("c_2", "Feed pet", 0)});
    dialog_script = [](QDialog& dialog) {
        // The cast to a reference throws if the page opened another kind of dialog, so it also
        // checks which one came up.
        auto& picker = dynamic_cast<MissionPickerDialog&>(dialog);
        picker.table()->selectRow(0);
        // Must add to the first selection, not replace it, as both missions are expected in the
        // store.
        picker.table()->selectRow(3);
        picker.add_selected();
        return picker.result();
    };
    page->open_mission_picker();
    ASSERT_EQ(page->store().entries().size(), 3u);
    EXPECT_EQ(page->store().entries()[1].name, "Daily Token Hunt");
    EXPECT_EQ(page->store().entries()[1].order, 1);
    EXPECT_EQ(page->store().entries()[2].name, "Twenty Hour Patrol");
    EXPECT_EQ(page->store().entries()[2].order, 2);

    dialog_script = [](QDialog& dialog) {
        auto& picker = dynamic_cast<MissionPickerDialog&>(dialog);
        // Six recurring missions less the two just picked. The 0 returned afterwards stands for a
        // cancelled dialog.
        EXPECT_EQ(picker.shown().size(), 4u);  // the tracked ones are not listed
        return 0;
    };
    page->open_mission_picker();

    dialog_script = [](QDialog& dialog) {
        auto& custom = dynamic_cast<CustomDailyDialog&>(dialog);
        custom.name_field()->setText("Mine");
        // Pasted with its "/wp [...]", which must not be doubled in the button's tooltip. No
        // planet is entered; it is taken from the first part of the waypoint.
        custom.waypoint_field()->setText("/wp [Arkadia, 1, 2, 3, Pit]");
        custom.save();
        return custom.result();
    };
    QTest::mouseClick(page->custom_daily_button(), Qt::LeftButton);
    const TrackedMission* mine = page->store().find(Json("c_3"));
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->planet, "Arkadia");
    EXPECT_EQ(mine->order, 3);
    EXPECT_EQ(button("Mine", "copyButton")->toolTip(), "/wp [Arkadia, 1, 2, 3, Pit]");

    // Started before the edit to show that saving the dialog changes the fields but keeps the
    // cooldown.
    page->start_cooldown(Json("c_3"));
    dialog_script = [](QDialog& dialog) {
        auto& custom = dynamic_cast<CustomDailyDialog&>(dialog);
        EXPECT_EQ(custom.windowTitle(), "Edit Custom Daily");
        custom.name_field()->setText("Mine more");
        custom.save();
        return custom.result();
    };
    QTest::mouseClick(button("Mine", "editButton"), Qt::LeftButton);
    EXPECT_EQ(page->store().find(Json("c_3"))->name, "Mine more");
    EXPECT_TRUE(page->store().find(Json("c_3"))->cooldown_started_at);  // it runs on

    dialog_script = [](QDialog& dialog) {
        auto& settings = dynamic_cast<MissionSettingsDialog&>(dialog);
        EXPECT_EQ(settings.windowTitle(), "Settings — Mine more");
        EXPECT_EQ(settings.minutes_box()->value(), 5);
        settings.notify_box()->setChecked(false);
        settings.minutes_box()->setValue(45);
        // Nothing is saved inside the dialog here; the page reads the boxes once the dialog comes
        // back as accepted.
        return int(QDialog::Accepted);
    };
    QTest::mouseClick(button("Mine more", "settingsButton"), Qt::LeftButton);
    EXPECT_FALSE(page->store().find(Json("c_3"))->notify);
    EXPECT_EQ(page->store().find(Json("c_3"))->notify_minutes_before, 45);

    // Everything reaches the store 500 ms later.
    timeline.advance(TRACKER_SAVE_DELAY);
    // Two picked missions in one table, and the custom dailies "c_2" and "c_3" in the other.
    EXPECT_EQ(TrackerTables(db).get_tracked_missions().size(), 2u);
    EXPECT_EQ(TrackerTables(db).get_custom_dailies().size(), 2u);
}

TEST_F(TrackerPageTest, AFailedMissionsFetchIsTriedAgainByThePicker) {
    // Must be set before open_page, whose fetch is the first of the calls counted below.
    game->missions_throw = true;
    game->events = Json::array({Json{{"id", 1}, {"title", "Hunt Week"}}});  // a plain list: upcoming
    open_page();
    EXPECT_TRUE(page->recurring_missions().empty());
    ASSERT_EQ(page->upcoming_events().size(), 1u);
    EXPECT_TRUE(page->past_events().empty());

    // The retry fails again: the picker says so.
    bool retried = false;
    QObject::connect(page.get(), &TrackerPage::missions_retried, [&] { retried = true; });
    dialog_script = [&](QDialog& dialog) {
        auto& picker = dynamic_cast<MissionPickerDialog&>(dialog);
        // Checked before the event loop runs, as the outcome of the retry reaches the picker only
        // through the loop.
        EXPECT_EQ(picker.status_label()->text(), MISSIONS_LOADING_TEXT);
        EXPECT_TRUE(testing::run_events_until([&] { return retried; }));
        EXPECT_EQ(picker.status_label()->text(), MISSIONS_FAILED_TEXT);
        return 0;
    };
    page->open_mission_picker();
    // One call from opening the page and one from opening the picker.
    EXPECT_EQ(game->mission_calls, 2);

    // It succeeds: the open picker fills.
    {
        // The fetch thread reads the flag under this mutex. The block ends before the picker
        // opens, because a fetch would otherwise wait for the lock held here.
        std::lock_guard lock(game->mutex);
        game->missions_throw = false;
    }
    // Still true from the first retry; left so, the next wait would end at once, before the picker
    // is filled.
    retried = false;
    dialog_script = [&](QDialog& dialog) {
        auto& picker = dynamic_cast<MissionPickerDialog&>(dialog);
        EXPECT_TRUE(testing::run_events_until([&] { return retried; }));
        EXPECT_EQ(picker.shown().size(), 6u);
        EXPECT_TRUE(picker.status_label()->isHidden());
        return 0;
    };
    page->open_mission_picker();
    EXPECT_EQ(page->recurring_missions().size(), 6u);
    dialog_script = [](QDialog&) { return 0; };
    page->open_mission_picker();  // nothing failed: no third fetch
    EXPECT_EQ(game->mission_calls, 3);
}

TEST_F(TrackerPageTest, ALateFetchAfterCleanupTouchesNothing) {
    game->hold = true;
    game->events = Json{{"upcoming", Json::array({Json{{"id", 1}}})}, {"past", nullptr}};
    // The held fetch cannot end before release, so open_page must not wait for it.
    open_page(false);
    set_entries({tracked(1, "A", 0)});
    // Gives cleanup an unsaved change to write.
    page->start_cooldown(Json(1));
    EXPECT_TRUE(page->store().save_pending());
    game->release();
    // Waits for the fetch thread without running the event loop, so its result stays queued.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (page->fetching() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // The loop also ends after 10 s of real time, so this tells a finished fetch from one that
    // hangs.
    ASSERT_FALSE(page->fetching());
    page->cleanup();
    EXPECT_FALSE(page->store().save_pending());
    EXPECT_EQ(TrackerTables(db).get_tracked_missions().size(), 1u);  // written at once
    // Delivers the result queued before cleanup, which the page must now ignore.
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->recurring_missions().empty());
    EXPECT_TRUE(page->upcoming_events().empty());
}

TEST_F(TrackerPageTest, TabsSwitchAndPlaceholdersSaySo) {
    open_page();
    ASSERT_EQ(page->tab_buttons().size(), 4u);
    EXPECT_EQ(page->tab_buttons()[0]->text(), "Dailies");
    QTest::mouseClick(page->tab_buttons()[TRACKER_TAB_MINING], Qt::LeftButton);
    EXPECT_EQ(page->active_tab(), TRACKER_TAB_MINING);
    EXPECT_EQ(page->tab_pages()->currentIndex(), TRACKER_TAB_MINING);
    bool coming = false;
    for (QLabel* label : page->tab_pages()->currentWidget()->findChildren<QLabel*>()) {
        // One matching label is enough; the page may hold others.
        coming = coming || label->text() == "Mining\nComing Soon";
    }
    EXPECT_TRUE(coming);
    // The active tab is told by its accent colour, and the one left behind must have lost its bold
    // type.
    EXPECT_TRUE(page->tab_buttons()[TRACKER_TAB_MINING]->styleSheet().contains(theme::ACCENT));
    EXPECT_FALSE(page->tab_buttons()[TRACKER_TAB_DAILIES]->styleSheet().contains("font-weight: bold"));
}

}  // namespace
}  // namespace quillane
