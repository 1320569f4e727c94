// The hunt views follow a live hunt by what each event changed: an ended encounter adds its own
// rows, a corrected one announces its own as changed, a restored session's burst is installed by one rebuild,
// the loot tables never read the store on the GUI thread, and the dashboard's scope figures count
// every encounter of the session, also those the tracker let go of.
#include <QAbstractItemModel>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

#include "dashboard_fixture.h"
#include "hunt/hunt_tables.h"
#include "hunt/running_stats.h"
#include "hunt_page_fixture.h"
#include "support/ui_wait.h"
#include "ui/hunt/dashboard_detail_views.h"
#include "ui/hunt/hunt_loot_table.h"
#include "ui/hunt/kill_log_view.h"
#include "ui/hunt/recent_kills_model.h"

namespace quillane {
namespace {

using namespace testing;

// The item pointers of one column, top to bottom. They are compared, not read: equal lists before
// and after an update show that the table kept its items instead of making new ones, which equal
// texts would not show.
std::vector<QTableWidgetItem*> column_items(QTableWidget* table, int column) {
    std::vector<QTableWidgetItem*> items;
    for (int row = 0; row < table->rowCount(); ++row) items.push_back(table->item(row, column));
    return items;
}

// What a table's model announced.
struct ModelSignals {
    // The spies count from the moment of construction, so a test makes this after its setup and
    // before the step it watches.
    explicit ModelSignals(QAbstractItemModel* model)
        : resets(model, &QAbstractItemModel::modelReset),
          inserted(model, &QAbstractItemModel::rowsInserted),
          removed(model, &QAbstractItemModel::rowsRemoved),
          changed(model, &QAbstractItemModel::dataChanged) {}
    // The rows that dataChanged announced, in order, each once per announcement.
    std::vector<int> changed_rows() const {
        std::vector<int> rows;
        // The first two arguments of dataChanged are the top left and bottom right index of the
        // changed block.
        for (const QList<QVariant>& args : changed) {
            const auto top_left = args[0].value<QModelIndex>();
            const auto bottom_right = args[1].value<QModelIndex>();
            // The bottom row belongs to the block: an announcement from row 1 to row 3 gives 1, 2,
            // 3.
            for (int row = top_left.row(); row <= bottom_right.row(); ++row) rows.push_back(row);
        }
        return rows;
    }
    // For rowsInserted and rowsRemoved, argument 1 is the first row and argument 2 the last, both
    // inclusive; the tests read them as inserted[0][1] and inserted[0][2].
    QSignalSpy resets, inserted, removed, changed;
};

TEST_F(HuntPageTest, AnEndedEncounterAddsOnlyItsOwnRows) {
    start_session();
    // Every kill drops Hide and Bone, so both loot groups exist before the watched kill arrives
    // and that kill needs no new loot row.
    for (int i = 0; i < 3; ++i)
        end_encounter(kill("e" + std::to_string(i), "Atrox", 100 + i, {loot("Hide", 1.0 + i), loot("Bone", 0.5)}));
    QTableView* log = page->kill_log()->table();
    QTableView* all = page->encounter_table();
    // Cost is column 3 in the kill log and column 7 in the encounter table. These texts are
    // compared later with the same rows after the insert.
    const QStringList log_costs = column_texts(log, 3);
    const QStringList all_costs = column_texts(all, 7);
    const auto loot_items = column_items(page->session_loot_table(), column_index(hunt_loot::Column::ITEM));
    ModelSignals log_model(log->model()), all_model(all->model()), loot_model(page->session_loot_table()->model());

    end_encounter(kill("e3", "Atrox", 200, {loot("Hide", 4.0), loot("Bone", 0.5)}));
    EXPECT_EQ(log_model.resets.count(), 0);
    ASSERT_EQ(log_model.inserted.count(), 1);
    // The two tables run in opposite directions: the log puts the newest kill at row 0, the
    // encounter table appends it at row 3.
    EXPECT_EQ(log_model.inserted[0][1].toInt(), 0);  // on top, the newest
    EXPECT_EQ(log_model.inserted[0][2].toInt(), 0);
    EXPECT_TRUE(log_model.changed_rows().empty());  // the other rows only moved down
    // The kill's number in the session, not its row, so the rows below keep theirs.
    EXPECT_EQ(cell(log, 0, 0), "4");
    EXPECT_EQ(column_texts(log, 3).mid(1), log_costs);
    EXPECT_EQ(all_model.resets.count(), 0);
    ASSERT_EQ(all_model.inserted.count(), 1);
    EXPECT_EQ(all_model.inserted[0][1].toInt(), 3);  // below, the newest last
    EXPECT_EQ(all_model.inserted[0][2].toInt(), 3);
    EXPECT_TRUE(all_model.changed_rows().empty());
    EXPECT_EQ(column_texts(all, 7).mid(0, 3), all_costs);
    // The loot groups take its loot in; no row is made anew.
    EXPECT_EQ(loot_model.resets.count(), 0);
    EXPECT_EQ(loot_model.inserted.count(), 0);
    // The same item objects as before: the totals were written into the existing rows.
    EXPECT_EQ(column_items(page->session_loot_table(), column_index(hunt_loot::Column::ITEM)), loot_items);
    // Hide adds up to 1 + 2 + 3 + 4 = 10, and Bone to four times 0.5.
    EXPECT_EQ(column_texts(page->session_loot_table(), column_index(hunt_loot::Column::TT)),
              (QStringList{"10.00", "2.00"}));
    EXPECT_EQ(column_texts(page->session_loot_table(), column_index(hunt_loot::Column::QUANTITY)),
              (QStringList{"4", "4"}));
    // Everything above was done by single changes; a full rebuild would reach the same texts and
    // hide the difference.
    EXPECT_EQ(page->table_rebuilds(), 0);
}

// An encounter with a known id replaces the earlier one. Its old loot has to be taken out of the
// groups before the new loot counts, and its place in both tables stays the same.
TEST_F(HuntPageTest, AnEncounterAnnouncedAgainRewritesItsOwnRowsAndLoot) {
    start_session();
    end_encounter(kill("e1", "Atrox", 100, {loot("Hide", 1.0)}, 1.0));
    end_encounter(kill("e2", "Atrox", 100, {loot("Hide", 2.0)}, 2.0));
    QTableView* log = page->kill_log()->table();
    ModelSignals log_model(log->model()), all_model(page->encounter_table()->model());

    // Late loot: the older kill is announced again with its whole loot.
    end_encounter(kill("e1", "Atrox", 100, {loot("Hide", 1.0), loot("Oil", 3.0)}, 4.0));
    EXPECT_EQ(log_model.resets.count(), 0);
    EXPECT_EQ(log_model.inserted.count(), 0);
    // e1 is the older of two kills, so it is row 1 in the log, where the newest is on top, and row
    // 0 in the encounter table.
    EXPECT_EQ(log_model.changed_rows(), std::vector<int>{1});  // its own row, the older one, alone
    EXPECT_EQ(all_model.resets.count(), 0);
    EXPECT_EQ(all_model.inserted.count(), 0);
    EXPECT_EQ(all_model.changed_rows(), std::vector<int>{0});
    EXPECT_EQ(column_texts(log, 2), (QStringList{"2.00", "4.00"}));
    EXPECT_EQ(rows(page->encounter_table()), 2);
    EXPECT_EQ(cell(page->encounter_table(), 0, 6), "4.00");
    EXPECT_EQ(column_texts(page->hunt_loot_table(), column_index(hunt_loot::Column::ITEM)),
              (QStringList{"Hide", "Oil"}));
    // Hide is still 1 + 2 = 3; had the second announcement been added to the first, it would be 4.
    // Oil comes from the late line alone.
    EXPECT_EQ(column_texts(page->hunt_loot_table(), column_index(hunt_loot::Column::TT)),
              (QStringList{"3.00", "3.00"}));
    // No markup is set for either item, so the value with markup equals the plain 3 + 3.
    EXPECT_DOUBLE_EQ(page->session_loot_table()->mu_total(), 6.0);

    // Its loot edited away again: the group it alone held goes.
    end_encounter(kill("e1", "Atrox", 100, {loot("Hide", 1.0)}, 1.0));
    // Oil came from e1 only, so its row has to disappear instead of staying at zero.
    EXPECT_EQ(column_texts(page->session_loot_table(), column_index(hunt_loot::Column::ITEM)), QStringList{"Hide"});
    EXPECT_EQ(column_texts(log, 2), (QStringList{"2.00", "1.00"}));
}

TEST_F(HuntPageTest, ARestoredSessionsBurstIsInstalledByOneRebuild) {
    // The restored flag tells the page that stored encounters will follow in a burst, so it
    // collects them instead of drawing each one.
    bus.publish(EVENT_HUNT_SESSION_STARTED, HuntSessionStarted{.session_id = "s1", .restored = true});
    // A quarter has an exact binary form, so 600 times 0.25 is exactly 150 and the texts below do
    // not depend on rounding.
    constexpr int STORED = 600;
    for (int i = 0; i < STORED; ++i)
        end_encounter(kill("r" + std::to_string(i), i % 2 ? "Atrox" : "Merp", 100, {loot("Hide", 0.25)}, 0.25));
    // Nothing is drawn while the burst arrives.
    EXPECT_TRUE(page->rebuilding());
    EXPECT_EQ(rows(page->kill_log()->table()), 0);
    EXPECT_EQ(rows(page->encounter_table()), 0);
    // The session summary follows the burst. The rebuild finishes through the event loop, so the
    // test must run events until it is in.
    update(session_summary(STORED, STORED * 100.0, STORED * 0.25, 0));
    ASSERT_TRUE(run_events_until([&] { return !page->rebuilding(); }));
    EXPECT_EQ(page->table_rebuilds(), 1);
    EXPECT_EQ(rows(page->kill_log()->table()), STORED);
    EXPECT_EQ(rows(page->encounter_table()), STORED);
    // Numbers count up from the oldest kill, so the top row of the log shows 600 and the bottom
    // row 1.
    EXPECT_EQ(cell(page->kill_log()->table(), 0, 0), QString::number(STORED));
    EXPECT_EQ(cell(page->kill_log()->table(), STORED - 1, 0), "1");
    // Odd kills are Atrox, and the last, number 599 counted from zero, is odd. Both mobs occur,
    // which is why the log reports several mobs below.
    EXPECT_EQ(cell(page->encounter_table(), STORED - 1, 0), "Atrox");
    EXPECT_TRUE(page->kill_log()->multi_mob());
    EXPECT_EQ(column_texts(page->session_loot_table(), column_index(hunt_loot::Column::TT)), QStringList{"150.00"});
    EXPECT_EQ(column_texts(page->hunt_loot_table(), column_index(hunt_loot::Column::QUANTITY)),
              QStringList{QString::number(STORED)});
    EXPECT_EQ(page->session_summary_values()[4]->text(), "150.00");  // Value (MU) once the rows are in

    // Live again: the next kill is one more row.
    end_encounter(kill("live", "Atrox", 100, {loot("Hide", 0.25)}, 0.25));
    // Still one: after the rebuild the page is back to adding single rows, and the total goes from
    // 150.00 to 150.25.
    EXPECT_EQ(page->table_rebuilds(), 1);
    EXPECT_EQ(rows(page->kill_log()->table()), STORED + 1);
    EXPECT_EQ(column_texts(page->session_loot_table(), column_index(hunt_loot::Column::TT)), QStringList{"150.25"});
}

// Events that arrive between the start of a rebuild and its end must not be lost, nor be
// overwritten by the rebuild's older picture of the session.
TEST_F(HuntPageTest, WhatArrivesWhileARebuildIsOnItsWayFollowsIt) {
    bus.publish(EVENT_HUNT_SESSION_STARTED, HuntSessionStarted{.session_id = "s1", .restored = true});
    for (int i = 0; i < 50; ++i) end_encounter(kill("r" + std::to_string(i), "Atrox", 100, {loot("Hide", 1.0)}, 1.0));
    update(session_summary(50, 5000, 50, 0));
    // No events have run since the summary, so the result cannot have been installed yet. If this
    // failed, the two kills below would test the ordinary live path instead.
    ASSERT_TRUE(page->rebuilding());
    // Before the rebuild is in: a new kill, late loot for a restored one and a global for it.
    clock = at_seconds(1);
    end_encounter(kill("new", "Atrox", 100, {loot("Hide", 1.0)}, 1.0));
    end_encounter(kill("r3", "Atrox", 100, {loot("Hide", 1.0), loot("Oil", 2.0)}, 3.0));
    ASSERT_TRUE(run_events_until([&] { return !page->rebuilding(); }));
    // 50 restored kills and the new one; r3 came twice but keeps its single row.
    EXPECT_EQ(rows(page->kill_log()->table()), 51);
    EXPECT_EQ(rows(page->encounter_table()), 51);
    // r3 is the fourth kill from the oldest, hence row 3, and shows its new loot total.
    EXPECT_EQ(cell(page->encounter_table(), 3, 6), "3.00");
    // Hide is 50 + 1 = 51, as r3's own Hide is unchanged by its second announcement, and Oil is
    // only r3's 2.00.
    EXPECT_EQ(column_texts(page->session_loot_table(), column_index(hunt_loot::Column::TT)),
              (QStringList{"51.00", "2.00"}));
}

// A store that tells on the threads that read it.
class WatchedStore : public MarkupStore {
public:
    // Keeps a reference to the wrapped store, which must outlive this object.
    explicit WatchedStore(MarkupStore& inner) : inner_(inner) {}
    std::optional<Json> get_custom_markup(const std::string& name) override {
        // Noted before the call is passed on, so the thread counts as a reader whatever the read
        // returns.
        note();
        return inner_.get_custom_markup(name);
    }
    void set_custom_markup(const std::string& name, double value, const std::string& type,
                           const std::string& at) override {
        // Writes are passed on without a note: the test asks only where reads happen.
        inner_.set_custom_markup(name, value, type, at);
    }
    void remove_custom_markup(const std::string& name) override { inner_.remove_custom_markup(name); }
    std::vector<Json> get_all_custom_markups() override {
        note();
        return inner_.get_all_custom_markups();
    }
    Json get_session_markups(const std::string& session_id) override {
        note();
        return inner_.get_session_markups(session_id);
    }
    int reads_on(std::thread::id thread) {
        // Reads are noted on worker threads while the test asks from its own, so both sides take
        // the lock.
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(readers_.begin(), readers_.end(), thread));
    }

private:
    void note() {
        std::lock_guard lock(mutex_);
        readers_.push_back(std::this_thread::get_id());
    }
    MarkupStore& inner_;
    std::mutex mutex_;
    std::vector<std::thread::id> readers_;
};

TEST_F(HuntPageTest, LootIsValuedWithMarkupsReadOffTheGuiThread) {
    // Set before the page is made, so the page's first load of the markups already finds it.
    resolver.set_custom_markup("Hide", 200.0, "percentage");
    WatchedStore watched(markups);
    MarkupResolver watched_resolver(watched, &market);
    // Replaces the fixture's page by one whose lookups pass through the watched store.
    page = make_page(&watched_resolver);
    // The markups are loaded in the background; loot that ends before this would be valued without
    // them.
    ASSERT_TRUE(run_events_until([&] { return page->markups_loaded(); }));
    // The test body runs on the thread of the event loop, so its id is the GUI thread's.
    const auto gui = std::this_thread::get_id();
    EXPECT_EQ(watched.reads_on(gui), 0);

    start_session();
    end_encounter(kill("e1", "Atrox", 100, {loot("Hide", 1.5), loot("Oil", 1.0)}));
    // The same kill again with more Hide, so that replacing loot is covered as well as adding it.
    end_encounter(kill("e1", "Atrox", 100, {loot("Hide", 2.5), loot("Oil", 1.0)}));
    // A second session, restored, takes the rebuild's path too and starts its loot from nothing.
    bus.publish(EVENT_HUNT_SESSION_STARTED, HuntSessionStarted{.session_id = "s2", .restored = true});
    for (int i = 0; i < 30; ++i) end_encounter(kill("r" + std::to_string(i), "Atrox", 100, {loot("Hide", 1.0)}));
    update(session_summary(30, 3000, 30, 0));
    ASSERT_TRUE(run_events_until([&] { return !page->rebuilding(); }));
    // Counts all three paths: live kill, corrected kill and rebuild.
    EXPECT_EQ(watched.reads_on(gui), 0);
    // Thirty Hide of 1.00 at 200 percent make 60.00. The doubled value also shows that the markups
    // were really read, without which a count of zero on the GUI thread would say little.
    EXPECT_EQ(cell(page->session_loot_table(), 0, column_index(hunt_loot::Column::MU)), "60.00");
    EXPECT_EQ(cell(page->session_loot_table(), 0, column_index(hunt_loot::Column::SOURCE)), "Custom");
    // The page reads this test's store on its workers: it goes (joining them) before the store.
    page.reset();
}

// ---- The dashboard -------------------------------------------------------------------------------

TEST(RecentKillsModelSync, NewerKillsAreInsertedChangedOnesAnnouncedAndLetGoOnesRemoved) {
    // Encounters that differ only in id and cost, so a changed cost is the one reason for a row to
    // be announced.
    auto encounter = [](const std::string& id, double cost) {
        MobEncounter e = kill(id, "Atrox", cost, {}, 1.0);
        return e;
    };
    RecentKillsModel model;
    // The list is given oldest first while the model shows the newest on top, so the rows are c,
    // b, a.
    model.set_encounters({encounter("a", 100), encounter("b", 100), encounter("c", 100)});
    ModelSignals spy(&model);
    // Counts announcements rather than rows, so one for each changed encounter can be checked.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // Against the rows c, b, a this drops a, changes c and adds d. The result must be d, c, b
    // without a reset, since a reset would also lose a view's selection.
    model.sync_encounters({encounter("b", 100), encounter("c", 250), encounter("d", 100)});
    EXPECT_EQ(spy.resets.count(), 0);
    ASSERT_EQ(spy.inserted.count(), 1);
    EXPECT_EQ(spy.inserted[0][1].toInt(), 0);
    EXPECT_EQ(spy.inserted[0][2].toInt(), 0);
    ASSERT_EQ(spy.removed.count(), 1);  // "a", the oldest, let go
    // Row 2 is the place of "a" before "d" goes in on top; the removal is announced first,
    // otherwise it would be row 3.
    EXPECT_EQ(spy.removed[0][1].toInt(), 2);
    ASSERT_EQ(changed.count(), 1);  // "c" only: its cost changed
    EXPECT_EQ(model.encounter_at(0)->id, "d");
    EXPECT_EQ(model.encounter_at(1)->id, "c");
    EXPECT_DOUBLE_EQ(model.encounter_at(1)->cost, 250);
    EXPECT_EQ(model.rowCount(), 3);

    // Another scope altogether is a reset.
    model.sync_encounters({encounter("x", 100)});
    // The new list shares no encounter with the old one, so there is nothing to keep and a single
    // reset replaces three removals and an insert.
    EXPECT_EQ(spy.resets.count(), 1);
    EXPECT_EQ(model.rowCount(), 1);
}

TEST_F(HuntDashboardTest, ABurstOfEndedFightsDrawsTheCardsOnceWithTheNewest) {
    auto view = make_view(true);
    tracker();
    const std::size_t before = view->card_draws();
    // All thirty signals are sent without returning to the event loop. Only the last carries
    // Daikiba, so the cards' text tells which fight was drawn.
    for (int i = 0; i < 30; ++i)
        emit app_signals.hunt_encounter_ended(
            Payload::of(kill("b" + std::to_string(i), i == 29 ? "Daikiba" : "Atrox", 100, {}, 1.0 + i, i)));
    EXPECT_EQ(view->card_draws(), before) << "nothing is drawn within the turn";
    // The draw is put off to a later turn of the loop, so the cards are read only once none is
    // waiting.
    ASSERT_TRUE(run_events_until([&] { return !view->cards_waiting(); }));
    // One draw for the whole burst, not one for each fight.
    EXPECT_EQ(view->card_draws(), before + 1);
    EXPECT_EQ(view->encounter_card()->mob_label()->text(), "Last: Daikiba");
    EXPECT_EQ(view->last_kill_card()->mob_label()->text(), "Daikiba");
}

class DashboardScopeTest : public HuntDashboardTest {
protected:
    // One fight against Atrox closed by its loot; a global for it when global is set.
    void fight(int shot_count, double loot_value, bool global = false) {
        // The order follows a real fight: target, shots, loot, then a global for the same mob.
        bus.publish(EVENT_MOB_TARGET_CHANGED, MobTargetChange{"Atrox", 0.9, "ocr"});
        shots("Opalo", shot_count);
        bus.publish(EVENT_LOOT_GROUP, LootGroup{{}, {LootItem{{}, "Animal Hide", 1, loot_value}}, loot_value});
        if (global) {
            GlobalEvent g;
            g.global_type = GlobalType::KILL;
            g.target_name = "Atrox";
            g.value = std::floor(loot_value);
            bus.publish(EVENT_GLOBAL, g);
        }
        // Moves the clock past the wait after the loot so that check_timeouts() ends the fight
        // here. Without both steps the next call's shots could still fall into this encounter.
        clock.advance(3.5);
        tracker().check_timeouts();
        // Kept by the test itself, so the tracker's and the dashboard's shot counts are checked
        // against an independent figure.
        fired += shot_count;
    }
    std::int64_t tool_shots(const HuntDashboardView& view) {
        std::int64_t shots = 0;
        for (const auto& row : view.tool_rows())
            if (!row.is_header) shots += row.shots;
        return shots;
    }
    std::int64_t fired = 0;
};

TEST_F(DashboardScopeTest, SessionAndHuntFiguresCountTheEncountersTheTrackerLetGo) {
    held = 3;  // the tracker keeps its newest three ended encounters in memory
    // A shot costs 2 PEC of decay at 150 percent, so 1 PEC of it is markup: 0.48 PED for the
    // session's 48 shots and 0.21 PED for the second hunt's 21.
    markups.set_gear_override("Opalo", GearOverride{.decay_pec_per_use = 2.0, .custom_markup = 150.0});
    auto view = make_view(true, &resolver);
    start_session();
    // Six fights of 2 to 7 shots, 27 in all, with loot from 10 to 15. Only the second has a
    // global, so it lies in the first hunt.
    for (int i = 0; i < 6; ++i) fight(2 + i, 10.0 + i, i == 1);
    const auto session_id = *tracker().view_snapshot(false).session_id;
    // Ends the hunt but not the session; the fights that follow make up a second hunt.
    bus.publish(EVENT_HUNT_END_REQUESTED, HuntSessionEvent{session_id});
    // Taken between the two hunts, so the second hunt's shots are later the total less these 27.
    const std::int64_t first_hunt_shots = fired;
    // Seven fights, more than the three kept in memory, so the second hunt alone also loses some
    // of its encounters to the store.
    for (int i = 0; i < 7; ++i) fight(3, 5.0 + i);
    clock.advance(30.0);  // past the hold: all but the newest three leave memory
    tracker().check_timeouts();

    const HuntSessionSummary summary = *tracker().session_summary();
    ASSERT_EQ(summary.totals.kill_count, 13);
    ASSERT_EQ(summary.hunts.size(), 2u);
    // The hunt scope shows the latest hunt, the last in the list. The reference points into
    // summary, which lives to the end of the test.
    const EncounterTotals& hunt = summary.hunts.back().totals;

    // Both scopes go through the same checks, and the streamed flag tells which of them failed.
    for (const bool session : {true, false}) {
        (session ? view->session_scope_button() : view->hunt_scope_button())->click();
        refreshed(*view);
        ASSERT_TRUE(run_events_until([&] { return !view->lookups_pending(); }));
        // The tracker's list is three long in either scope, so any figure summed from it would
        // fall short of the 13 or 7 encounters expected below.
        EXPECT_EQ(view->scope_encounters().size(), 3u) << session;  // the tracker's list is the newest ones
        const EncounterTotals& expected = session ? summary.totals : hunt;
        const ScopeFigures& figures = view->scope_figures();
        EXPECT_EQ(figures.kills, expected.kill_count) << session;
        EXPECT_NEAR(figures.cost, expected.cost, 1e-6) << session;
        EXPECT_NEAR(figures.loot, expected.loot_total, 1e-6) << session;
        EXPECT_EQ(figures.globals, expected.global_count) << session;
        // The return percentage below divides by the cost.
        ASSERT_GT(expected.cost, 0.0);
        // Costs are in PEC and loot in PED, hence the division by 100. Both are rounded to four
        // places first, so the text compared is made from the same figures as the dashboard's.
        const double cost_ped = round_to(expected.cost, 4) / 100.0;
        const double loot = round_to(expected.loot_total, 4);
        EXPECT_EQ(stat(*view, 0).toStdString(), DashboardFormat::pct(loot / cost_ped * 100.0)) << session;
        EXPECT_EQ(stat(*view, 3), QString("%1 / 0").arg(expected.global_count)) << session;
        // 48 shots for the session, 21 for the hunt.
        const std::int64_t shots = session ? fired : fired - first_hunt_shots;
        EXPECT_EQ(tool_shots(*view), shots) << session;
        // 2 PEC of decay a shot at 150 %: half of it is markup.
        EXPECT_EQ(stat(*view, 4).toStdString(),
                  DashboardFormat::ped(round_to(2.0 / 100.0 * static_cast<double>(shots) * 0.5, 4)) + " PED")
            << session;
        // The title has to say that the list is shorter than the scope it stands for.
        EXPECT_TRUE(view->recent_kills_title()->text().startsWith("Recent Kills (newest 3 of ")) << session;

        // The tool's own view, opened from its row, counts the same encounters as the row.
        view->show_tool_detail("Opalo");
        // The cast gives null if another view is on top, so the check after it also proves that
        // the tool's view was opened.
        auto* tool = qobject_cast<ToolDetailView*>(view->detail_panel()->stack()->currentWidget());
        ASSERT_TRUE(tool) << session;
        const ToolAggregate& used = tool->aggregate();
        EXPECT_EQ(used.shots, shots) << session;
        // Each shot does 20 damage and none is critical, so the sum is 960 for the session and 420
        // for the hunt, and the average stays 20.
        EXPECT_DOUBLE_EQ(used.damage, 20.0 * static_cast<double>(shots)) << session;
        EXPECT_EQ(used.crits, 0) << session;
        EXPECT_DOUBLE_EQ(used.avg_damage, 20.0) << session;
        EXPECT_DOUBLE_EQ(used.crit_rate, 0.0) << session;
        EXPECT_EQ(used.encounters, session ? 13 : 7) << session;
        EXPECT_EQ(tool->value_of("Uses"), QString::number(shots)) << session;
        EXPECT_EQ(tool->value_of("Encounters used"), session ? "13" : "7") << session;
    }
    // The one global belongs to the first hunt, so the session scope had to show 1 above and the
    // hunt scope 0.
    EXPECT_EQ(summary.totals.global_count, 1);
}

}  // namespace
}  // namespace quillane
