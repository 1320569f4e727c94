/*
 * Drives the hunt dashboard the way a user would, through its buttons, table clicks and menus, and
 * checks the result in widget texts, the tracker's snapshot, the published events and the rows in
 * the store. The fixture supplies the tracker, store and config, and records the dialogs, prompts
 * and events. Changes made from the open encounters panel finish on a worker, so a test clicks,
 * runs events until loading() is false, and reads the table only then. Tests that need open fights
 * get them either from rows written before the tracker starts or from fights played through it.
 */
#include <gtest/gtest.h>

#include <memory>

#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>

#include "dashboard_fixture.h"
#include "hunt/hunt_tables.h"
#include "support/app_theme.h"
#include "support/written_config.h"
#include "ui/hunt/dashboard_detail_views.h"
#include "ui/hunt/enhancer_timeline_dialog.h"
#include "ui/hunt/loot_editor_dialog.h"
#include "ui/hunt/recent_kills_model.h"

namespace quillane::testing {
namespace {

// The buttons are children of a holder widget set on column 4, so they are found by their text.
// Null comes back when the row has no holder or no such button. Callers click the result directly
// and look it up again for each click, so the rows have to be loaded first.
QPushButton* row_button(OpenEncountersPanel* panel, int row, const QString& text) {
    QWidget* holder = panel->table()->cellWidget(row, 4);
    if (!holder) return nullptr;
    for (auto* button : holder->findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

// Keeps the snapshot's order, and the comparisons below depend on it: {"e-loot", "e-zero"} does
// not equal the same ids reversed.
std::vector<std::string> open_ids(HuntTracker& tracker) {
    std::vector<std::string> ids;
    for (const auto& e : tracker.view_snapshot(false).open_encounters) ids.push_back(e.id);
    return ids;
}

TEST_F(HuntDashboardTest, AKillAndAToolOpenInTheDetailPanelAndItsCloseButtonEmptiesIt) {
    auto view = make_view(true);
    start_session();
    shots("Opalo", 3);
    loot_and_close(2.0);
    refreshed(*view);
    ASSERT_EQ(view->recent_kills()->rowCount(), 1);

    // The view is not shown in this test, so the clicked signal is emitted with a model index in
    // place of a mouse click at a position.
    const QModelIndex first = view->recent_kills()->index(0, column_index(RecentKillsModel::Column::MOB));
    emit view->recent_kills_view()->clicked(first);
    EXPECT_FALSE(view->detail_panel()->isHidden());
    // The expected title is built from the listed kill, because an encounter may have no mob name;
    // the title then reads "Unknown - kill".
    const QString mob = QString::fromStdString(view->recent_kills()->encounter_at(0)->mob_name);
    EXPECT_EQ(view->detail_panel()->title_label()->text(), (mob.isEmpty() ? "Unknown" : mob) + " - kill");
    auto* kill = qobject_cast<EncounterDetailView*>(view->detail_panel()->stack()->currentWidget());
    ASSERT_TRUE(kill);
    EXPECT_EQ(kill->value_of("Shots fired"), "3");

    view->show_tool_detail("Opalo");
    EXPECT_EQ(view->detail_panel()->title_label()->text(), "Opalo");
    // The same stack now has a tool view on top, so the current widget is fetched again; the cast
    // gives null if the kill view stayed.
    auto* tool = qobject_cast<ToolDetailView*>(view->detail_panel()->stack()->currentWidget());
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->value_of("Uses"), "3");    // utility until the categorizer has its lists
    tool->findChild<QPushButton*>()->click();  // "Edit overrides"
    EXPECT_EQ(dialogs, std::vector<QString>{"Overrides - Opalo"});

    view->detail_panel()->close_button()->click();
    EXPECT_TRUE(view->detail_panel()->isHidden());
    EXPECT_TRUE(view->detail_panel()->title_label()->text().isEmpty());
}

TEST_F(HuntDashboardTest, BlacklistEntriesAreAddedOnceWhateverTheirCaseAndAnnouncedWithoutAConfigChange) {
    config.set(&AppConfig::loot_blacklist, std::vector<std::string>{"animal hide"});
    // The check for a written file further down should see only what the view writes, not what
    // this setup left behind.
    forget_config_file(config);
    auto view = make_view(false);
    // Differs from the seeded "animal hide" only in case, so it counts as a duplicate: no event
    // and no write.
    view->add_to_global_blacklist("Animal HIDE");
    view->add_to_mob_blacklist("Animal Oil");  // no last kill: no mob to blacklist it for
    EXPECT_TRUE(take_published().empty());
    EXPECT_FALSE(config_file_written(config));

    view->add_to_global_blacklist("Animal Oil");
    MobEncounter kill;
    kill.id = "k1";
    kill.mob_name = "Atrox Young";
    // The card gets a pointer, so the kill is a local that stays alive through both per-mob calls.
    // Its mob name is what add_to_mob_blacklist files the item under.
    view->last_kill_card()->set_kill(&kill);
    view->add_to_mob_blacklist("Bone");
    view->add_to_mob_blacklist("BONE");

    // Three additions follow the empty check but two events come out: "Animal Oil" for the global
    // list and "Bone" for the mob. "BONE" repeats "Bone" and is dropped without an event.
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published[0].first, EVENT_LOOT_BLACKLIST_CHANGED.name);
    EXPECT_EQ(published[0].second, (Json{{"scope", "global"}}));
    EXPECT_EQ(published[1].second, (Json{{"scope", "per_mob"}, {"mob_name", "Atrox Young"}}));
    EXPECT_EQ(config_events, 0);
    const AppConfig saved = testing::written_config(config);
    // The new entry is appended and keeps the case it was given in, although duplicates are
    // matched without case.
    EXPECT_EQ(saved.loot_blacklist, (std::vector<std::string>{"animal hide", "Animal Oil"}));
    // The per-mob list is keyed by the lower-cased name, "atrox young", while the event above
    // carries "Atrox Young" as the kill has it. Code that looks up a mob has to fold the name
    // first.
    ASSERT_EQ(saved.loot_blacklist_per_mob.count("atrox young"), 1u);
    EXPECT_EQ(saved.loot_blacklist_per_mob.at("atrox young"), std::vector<std::string>{"Bone"});
}

// An unfinished session left in the store, restored at start with two open encounters that hold
// loot (the store had it when the program stopped).
class RestoredOpenEncountersTest : public HuntDashboardTest {
protected:
    void SetUp() override {
        HuntTables tables(db);
        tables.insert_hunt_session("s-left", "2026-05-01T12:00:00");
        // The two loots differ, so a value written to the wrong encounter would show. Both rows
        // have an end time and the outcome "timeout", yet count as open because is_open_ended is
        // 1.
        for (const auto& [id, loot] : {std::pair{"e-loot", 6.25}, std::pair{"e-zero", 3.0}}) {
            tables.insert_mob_encounter(id, "s-left", "Atrox Young", "ocr", "2026-05-01T12:00:01");
            tables.update_mob_encounter(id, Json{{"end_time", "2026-05-01T12:00:30"},
                                                 {"outcome", "timeout"},
                                                 {"is_open_ended", 1},
                                                 {"damage_dealt", 40.0},
                                                 {"loot_total_ped", loot}});
        }
        // The rows have to be in the store before this first use of the tracker, since unfinished
        // encounters are picked up when it starts.
        tracker();
        ASSERT_EQ(open_ids(tracker()), (std::vector<std::string>{"e-loot", "e-zero"}));
        view = make_view(true);
        refreshed(*view);
    }
    // Reads the store directly, not the tracker's memory, so it proves the amount was saved. The
    // id has to exist, as the first row is taken unchecked.
    double stored_loot(const char* id) {
        return db.execute("SELECT loot_total_ped FROM mob_encounters WHERE id = ?", {id})[0]["loot_total_ped"]
            .get<double>();
    }
    // A member of the derived class is destroyed before those of its base, so the view goes before
    // the fixture's store that it works on.
    std::unique_ptr<HuntDashboardView> view;
};

TEST_F(RestoredOpenEncountersTest, ResolvingAsksFromTheCurrentLootAndNeverWipesIt) {
    OpenEncountersPanel* panel = view->open_encounters_panel();
    ASSERT_TRUE(run_events_until([&] { return !panel->loading(); }));
    ASSERT_EQ(panel->table()->rowCount(), 2);

    number_answer.reset();  // cancelled
    row_button(panel, 0, "Resolve")->click();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].title, "Resolve as kill");
    EXPECT_EQ(prompts[0].label, "Loot (PED) - leave 0 for no loot:");
    // The prompt opens at the loot already held by e-loot, so accepting it unchanged writes 6.25
    // back and not 0.
    EXPECT_DOUBLE_EQ(prompts[0].value, 6.25);
    EXPECT_EQ(open_ids(tracker()).size(), 2u);

    number_answer = 6.25;  // accepted as shown
    row_button(panel, 0, "Resolve")->click();
    // The tracker's lock and store are taken on a worker: the click returns with the panel
    // saying it is updating, its buttons off, and the new rows follow.
    EXPECT_TRUE(panel->loading());
    EXPECT_FALSE(panel->loading_label()->isHidden());
    EXPECT_FALSE(panel->table()->isEnabled());
    ASSERT_TRUE(run_events_until([&] { return !panel->loading(); }));
    EXPECT_TRUE(panel->loading_label()->isHidden());
    EXPECT_TRUE(panel->table()->isEnabled());
    EXPECT_EQ(panel->table()->rowCount(), 1);
    EXPECT_EQ(open_ids(tracker()), std::vector<std::string>{"e-zero"});
    EXPECT_DOUBLE_EQ(stored_loot("e-loot"), 6.25);

    number_answer = 0.0;  // an explicit 0 sets no loot
    // With e-loot resolved, e-zero has moved up to row 0, so the same row number now reaches the
    // other encounter. Its loot goes from 3.0 to 0.0.
    row_button(panel, 0, "Resolve")->click();
    ASSERT_TRUE(run_events_until([&] { return !panel->loading(); }));
    EXPECT_EQ(panel->table()->rowCount(), 0);
    EXPECT_DOUBLE_EQ(stored_loot("e-zero"), 0.0);
    EXPECT_EQ(db.execute("SELECT outcome FROM mob_encounters WHERE id = 'e-zero'")[0]["outcome"], "kill");
}

TEST_F(HuntDashboardTest, UndoMergeSplitsTheNewestSourceAndAbandonClosesTheEncounter) {
    // Has to be on before the fights are played, because deaths are merged as they come in.
    config.set(&AppConfig::auto_merge_deaths, true);
    auto view = make_view(true);
    for (int fight = 0; fight < 3; ++fight) lost_fight("Daikiba");
    refreshed(*view);
    const auto snapshot = tracker().view_snapshot(false);
    ASSERT_EQ(snapshot.open_encounters.size(), 1u);
    // A copy of the state before the undo, kept to compare with the snapshot taken after it.
    const MobEncounter merged = snapshot.open_encounters[0];
    // Three lost fights become one open encounter: the first stays and the other two are listed as
    // its sources.
    ASSERT_EQ(merged.merged_from.size(), 2u);
    OpenEncountersPanel* panel = view->open_encounters_panel();
    // The fights' own changes are read on a worker too; the buttons are off until they are in.
    ASSERT_TRUE(run_events_until([&] { return !panel->loading(); }));
    ASSERT_EQ(panel->table()->rowCount(), 1);
    EXPECT_EQ(panel->table()->item(0, 3)->text(), "auto");

    row_button(panel, 0, "Undo merge")->click();
    ASSERT_TRUE(run_events_until([&] { return !panel->loading(); }));
    // Sources are listed oldest first, so the last one is the newest and the one an undo takes
    // out. The older source stays merged.
    const std::string split_off = merged.merged_from.back();
    EXPECT_EQ(open_ids(tracker()), (std::vector<std::string>{merged.id, split_off}));
    ASSERT_EQ(panel->table()->rowCount(), 2);
    const auto after = tracker().view_snapshot(false).open_encounters;
    EXPECT_EQ(after[0].merged_from, std::vector<std::string>{merged.merged_from.front()});
    // The split must not lose or double shots: what the remaining encounter has plus what the
    // split-off one has equals the merged count.
    EXPECT_EQ(after[0].shots_fired, merged.shots_fired - after[1].shots_fired);
    EXPECT_EQ(after[1].outcome, "death");

    // Row 1 is the split-off fight, matching the order of the ids checked above.
    row_button(panel, 1, "Abandon")->click();
    ASSERT_TRUE(run_events_until([&] { return !panel->loading(); }));
    EXPECT_EQ(open_ids(tracker()), std::vector<std::string>{merged.id});
    EXPECT_EQ(panel->table()->rowCount(), 1);
    // Abandoning takes the encounter out of the open list but keeps its row in the store, with the
    // outcome changed from "death".
    EXPECT_EQ(db.execute("SELECT outcome FROM mob_encounters WHERE id = ?", {split_off})[0]["outcome"], "abandoned");
}

TEST_F(HuntDashboardTest, EnhancersAndSessionMarkupsOpenOnlyWhileASessionRuns) {
    auto view = make_view(true);
    refreshed(*view);
    EXPECT_FALSE(view->tool_card()->edit_enhancers_button()->isEnabled());
    // Called directly because a disabled button ignores clicks; the methods themselves must also
    // refuse without a session.
    view->edit_enhancers();
    view->edit_session_markup("Animal Hide");
    EXPECT_TRUE(dialogs.empty());

    shots("Opalo", 2);
    loot_and_close(1.0);
    refreshed(*view);
    ASSERT_TRUE(view->tool_card()->edit_enhancers_button()->isEnabled());
    // Runs for each dialog the view opens. The timeline loads and saves in the background, so the
    // callback waits for both before it returns; otherwise the edited event could be missing from
    // the list checked below.
    on_dialog = [](QDialog& dialog) {
        if (auto* timeline = qobject_cast<EnhancerTimelineDialog*>(&dialog)) {
            EXPECT_TRUE(run_events_until([&] { return !timeline->loading(); }));
            timeline->save();
            EXPECT_TRUE(run_events_until([&] { return !timeline->saving(); }));
        }
        return dialog.result();
    };
    view->tool_card()->edit_enhancers_button()->click();
    view->edit_session_markup("Animal Hide");
    EXPECT_EQ(dialogs, (std::vector<QString>{"Enhancer timeline", "Session markup - Animal Hide"}));
    const auto names = take_published();
    // Looks for the event anywhere in the list, since the shots and the kill may have published
    // others before it.
    EXPECT_NE(std::find(names.begin(), names.end(), EVENT_ENHANCER_TIMELINE_EDITED.name), names.end());
}

// In the window's smallest size the detail panel beside the dashboard is narrow: the kill's event
// log keeps its time, event and amount whole (the event was cut to "...").
TEST_F(HuntDashboardTest, TheKillsEventLogShowsItsEventsWholeInTheNarrowPanel) {
    AppTheme theme;
    auto view = make_view(true);
    start_session();
    shots("Opalo", 3);
    loot_and_close(2.0);
    view->resize(960, 640);
    view->show();
    ASSERT_TRUE(run_events_until([&] { return !view->refreshing() && view->recent_kills()->rowCount() == 1; }));
    emit view->recent_kills_view()->clicked(view->recent_kills()->index(0, 0));
    auto* kill = qobject_cast<EncounterDetailView*>(view->detail_panel()->stack()->currentWidget());
    ASSERT_TRUE(kill);
    QTableWidget* events = nullptr;
    // The table is searched for on each pass because it may not exist until the log is loaded; the
    // null check has to come before the row count.
    ASSERT_TRUE(run_events_until([&] {
        events = kill->event_log()->findChild<QTableWidget*>();
        return events && events->rowCount() == 3;
    }));
    QCoreApplication::processEvents();  // the panel's layout settles
    EXPECT_EQ(events->item(0, 1)->text(), "damage_dealt");
    // QTableWidget inherits sizeHintForColumn as a protected method from QTableView, but it is
    // public in QAbstractItemView, hence the base pointer.
    const QAbstractItemView* cells = events;
    for (const int column : {0, 1, 2})
        EXPECT_GE(events->columnWidth(column), cells->sizeHintForColumn(column)) << column;
}

TEST_F(HuntDashboardTest, EditLootOfAKillOfAnEarlierSessionWarnsAndAsks) {
    auto view = make_view(true);
    shots("Opalo", 2);
    loot_and_close(1.0);
    view->resize(1200, 800);
    view->show();  // lays the rows out; showing refreshes
    ASSERT_TRUE(run_events_until([&] { return !view->refreshing(); }));
    bool past = false;
    // Records for each loot editor whether it carries a warning. Returning Rejected cancels the
    // dialog, so the same kill can be opened again unchanged.
    on_dialog = [&](QDialog& dialog) {
        if (auto* editor = qobject_cast<LootEditorDialog*>(&dialog)) past = editor->warning_label() != nullptr;
        return int(QDialog::Rejected);
    };
    // visualRect gives a usable position only once the rows are laid out, which is why the view is
    // shown first. The caller owns the returned menu.
    std::unique_ptr<QMenu> menu(
        view->make_recent_kill_menu(view->recent_kills_view()->visualRect(view->recent_kills()->index(0, 0)).center()));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    menu->actions()[0]->trigger();
    // The session is still running, so no warning is expected. The dialog count at the end proves
    // that an editor did open here.
    EXPECT_FALSE(past);

    // The session stops; its kills stay listed until the next refresh.
    bus.publish(EVENT_HUNT_SESSION_STOPPED, HuntSessionEvent{});
    view->edit_loot(0);
    EXPECT_TRUE(past);
    EXPECT_EQ(dialogs.size(), 2u);
    // A position outside the rows has no kill under it, so no menu is made and callers must expect
    // null.
    EXPECT_EQ(view->make_recent_kill_menu(QPoint(-5, -5)), nullptr);
}

}  // namespace
}  // namespace quillane::testing
