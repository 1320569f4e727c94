// The hunt page's History tab over a store seeded with sessions, hunts and encounters: loading on
// Refresh, the selection rules, merge, split and delete, and the running session's rows.
#include <QCoreApplication>
#include <QPushButton>
#include <QTreeWidget>

#include "hunt/hunt_tables.h"
#include "hunt_page_fixture.h"
#include "support/store_fixture.h"
#include "ui/hunt/hunt_history_tab.h"

namespace quillane {
namespace {

using namespace testing;

// The constructor seeds the store before each test, but the tab's tree stays empty until refresh()
// is called. A test then selects rows, clicks a button, joins the load that follows and checks the
// tree or the store itself. Rows are looked up again with session_row() after an edit rather than
// kept across the reload.
class HistoryTest : public HuntPageTest {
protected:
    HistoryTest() {
        HuntTables tables(db);
        // "done": finished; a hunt of five encounters, a hunt of one, two ungrouped encounters.
        tables.insert_hunt_session("done", "2026-01-02T10:00:00", std::nullopt, "Atrox");
        tables.end_hunt_session("done", "2026-01-02T12:00:00");
        tables.insert_hunt("five", "done", "2026-01-02T10:00:00", "Atrox");
        tables.end_hunt("five", "2026-01-02T10:30:00", 1.0);
        tables.insert_hunt("one", "done", "2026-01-02T11:00:00", "Merp");
        tables.end_hunt("one", "2026-01-02T11:10:00", 1.0);
        // The odd one out is at index 2, the first encounter that a split of this hunt moves, so
        // the new hunt's mob can be told from the old one's.
        const char* mobs[] = {"Atrox", "Atrox", "Atrox Young", "Atrox", "Atrox"};
        // Minutes run from 10 to 14 and costs from 100 to 500, 1500 in all. As the costs differ, a
        // hunt's total tells which encounters it holds.
        for (int i = 0; i < 5; ++i)
            add_encounter("e" + std::to_string(i), "done", "five", mobs[i], 10 + i, 100.0 * (i + 1));
        add_encounter("m0", "done", "one", "Merp", 40, 50.0);
        // Without a hunt id these two belong to the session alone and show under its "Ungrouped
        // Encounters" row.
        add_encounter("u0", "done", std::nullopt, "Feffoid", 50, 10.0);
        add_encounter("u1", "done", std::nullopt, "Feffoid", 51, 10.0);
        // "live": still running (no end time), with one hunt of two encounters.
        tables.insert_hunt_session("live", "2026-01-03T10:00:00");
        tables.insert_hunt("live-hunt", "live", "2026-01-03T10:00:00", "Atrox");
        add_encounter("l0", "live", "live-hunt", "Atrox", 0, 10.0, "2026-01-03T10:");
        add_encounter("l1", "live", "live-hunt", "Atrox", 1, 10.0, "2026-01-03T10:");
    }

    // Inserts the encounter and then fills in its end and figures by an update. The minute must be
    // 0 to 59, and hour is the timestamp's beginning up to and including the colon after the hour.
    void add_encounter(const std::string& id, const std::string& session, const std::optional<std::string>& hunt,
                       const std::string& mob, int minute, double cost, const std::string& hour = "2026-01-02T10:") {
        HuntTables tables(db);
        // Pads to two digits, so minute 5 gives "...T10:05" and the times still sort as text.
        const std::string at = hour + (minute < 10 ? "0" : "") + std::to_string(minute);
        tables.insert_mob_encounter(id, session, mob, "ocr", at + ":00", hunt);
        tables.update_mob_encounter(id, Json{{"end_time", at + ":30"},
                                             {"cost", cost},
                                             {"outcome", "kill"},
                                             {"damage_dealt", 12.34},
                                             {"loot_total_ped", 1.5}});
    }

    HuntHistoryTab* tab() { return page->history_tab(); }
    // The load posts its tree before its thread ends, so after the join one turn of the loop shows it.
    void refresh() {
        tab()->refresh_button()->click();
        tab()->join_loads();
        QCoreApplication::processEvents();
    }
    // Matches the beginning of the id, since the row's text ends in "...". Returns null when no
    // session row matches, so a test that expects the row must not use the result unchecked after
    // a delete.
    QTreeWidgetItem* session_row(const QString& prefix) {
        for (int i = 0; i < tab()->tree()->topLevelItemCount(); ++i)
            if (tab()->tree()->topLevelItem(i)->text(0).startsWith("Session: " + prefix))
                return tab()->tree()->topLevelItem(i);
        return nullptr;
    }
    // Items are selected one by one in the order given, and that order matters to the split. No
    // item may be null.
    void select(std::initializer_list<QTreeWidgetItem*> items) {
        tab()->tree()->clearSelection();
        for (QTreeWidgetItem* item : items) item->setSelected(true);
    }
    // The order is merge, split, delete, and every expected triple below is written that way.
    std::array<bool, 3> buttons() {
        return {tab()->merge_button()->isEnabled(), tab()->split_button()->isEnabled(),
                tab()->delete_button()->isEnabled()};
    }
};

TEST_F(HistoryTest, TheTreeFillsOnRefreshWithHuntsEncountersAndUngrouped) {
    EXPECT_EQ(tab()->tree()->topLevelItemCount(), 0);
    refresh();
    ASSERT_EQ(tab()->tree()->topLevelItemCount(), 2);
    QTreeWidgetItem* live = tab()->tree()->topLevelItem(0);  // newest first
    EXPECT_EQ(live->text(0), "Session: live...");
    EXPECT_EQ(live->text(1), "-");
    EXPECT_EQ(live->text(6), "active");
    QTreeWidgetItem* done = session_row("done");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->text(5), "2026-01-02T10:00:00");
    // Two hunts and the one row that gathers the ungrouped encounters.
    ASSERT_EQ(done->childCount(), 3);
    EXPECT_EQ(done->child(0)->text(0), "Hunt 1");
    EXPECT_EQ(done->child(0)->childCount(), 5);
    EXPECT_EQ(done->child(1)->text(1), "Merp");
    EXPECT_EQ(done->child(2)->text(0), "Ungrouped Encounters");
    EXPECT_EQ(done->child(2)->childCount(), 2);
    QTreeWidgetItem* encounter = done->child(0)->child(2);
    EXPECT_EQ(encounter->text(0), "Atrox Young");
    EXPECT_EQ(encounter->text(1), "ocr");
    EXPECT_EQ(encounter->text(2), "1");
    // The stored 12.34 is shown with one decimal and the stored 1.5 with two.
    EXPECT_EQ(encounter->text(3), "12.3");
    EXPECT_EQ(encounter->text(4), "1.50");
}

TEST_F(HistoryTest, ItListsTheFiftyNewestSessions) {
    HuntTables tables(db);
    // With the two seeded sessions the store holds 53. All of these start in 2027, so the seeded
    // ones fall outside the limit and so does bulk100, the oldest of the batch; the last row shown
    // is bulk101.
    for (int i = 0; i < 51; ++i) {
        const std::string id = "bulk" + std::to_string(100 + i);
        tables.insert_hunt_session(id, "2027-01-01T10:" + std::to_string(10 + i) + ":00");
        tables.end_hunt_session(id, "2027-01-01T11:00:00");
    }
    refresh();
    ASSERT_EQ(tab()->tree()->topLevelItemCount(), HISTORY_SESSION_LIMIT);
    EXPECT_EQ(tab()->tree()->topLevelItem(0)->text(0), "Session: bulk150...");
    EXPECT_EQ(tab()->tree()->topLevelItem(49)->text(0), "Session: bulk101...");
}

TEST_F(HistoryTest, TheButtonsFollowTheSelection) {
    refresh();
    QTreeWidgetItem* done = session_row("done");
    QTreeWidgetItem* five = done->child(0);
    QTreeWidgetItem* one = done->child(1);
    EXPECT_EQ(buttons(), (std::array<bool, 3>{false, false, false}));
    select({done});
    EXPECT_EQ(buttons(), (std::array<bool, 3>{false, false, true}));
    // Two ended hunts can be merged, but with two selected there is no single hunt to split.
    select({five, one});
    EXPECT_EQ(buttons(), (std::array<bool, 3>{true, false, false}));
    // One selected hunt is enough to enable Split, even with a session row beside it, while Delete
    // wants the session row alone.
    select({five, done});
    EXPECT_EQ(buttons(), (std::array<bool, 3>{false, true, false}));
    select({five->child(0)});
    EXPECT_EQ(buttons(), (std::array<bool, 3>{false, false, false}));

    // Split acts only when the hunt row is the first of the selection.
    select({done, five});
    // The dump taken before and after shows that the call wrote nothing, which the state of a
    // button could not show.
    const std::string before = data_dump(db);
    tab()->split_selected_hunt();
    EXPECT_EQ(data_dump(db), before);

    // The running session's rows offer no edits.
    QTreeWidgetItem* live = session_row("live");
    select({live});
    EXPECT_EQ(buttons(), (std::array<bool, 3>{false, false, false}));
    select({live->child(0)});
    EXPECT_EQ(buttons(), (std::array<bool, 3>{false, false, false}));
    // One row of the running session is enough to block the merge, although the other hunt is
    // finished.
    select({five, live->child(0)});
    EXPECT_EQ(buttons(), (std::array<bool, 3>{false, false, false}));
}

TEST_F(HistoryTest, TheTrackersRunningSessionOffersNoEdits) {
    refresh();
    select({session_row("done")});
    EXPECT_TRUE(tab()->delete_button()->isEnabled());
    // The store gives "done" an end time, so only the tracker's word can turn Delete off here. The
    // selection is left alone throughout: the button must follow the session events without a new
    // click or Refresh.
    start_session("done");  // the tracker says this one runs (a restored session)
    EXPECT_FALSE(tab()->delete_button()->isEnabled());
    bus.publish(EVENT_HUNT_SESSION_STOPPED, HuntSessionEvent{"done"});
    EXPECT_TRUE(tab()->delete_button()->isEnabled());
}

TEST_F(HistoryTest, SplittingAHuntOfFiveMakesAHuntOfTheLastThree) {
    refresh();
    select({session_row("done")->child(0)});
    tab()->split_button()->click();
    tab()->join_loads();
    QCoreApplication::processEvents();
    HuntTables tables(db);
    // The hunts come in order of their start: "five" at 10:00, the new one at 10:12, "one" at
    // 11:00.
    const std::vector<Json> hunts = tables.get_session_hunts("done");
    ASSERT_EQ(hunts.size(), 3u);
    EXPECT_EQ(hunts[0]["id"], "five");
    // The new hunt's id is made by the split, so it has to be read back.
    const std::string new_id = hunts[1]["id"];
    EXPECT_EQ(tables.get_hunt_encounters("five").size(), 2u);
    const std::vector<Json> moved = tables.get_hunt_encounters(new_id);
    ASSERT_EQ(moved.size(), 3u);
    EXPECT_EQ(moved[0]["id"], "e2");
    // The new hunt takes the mob of its first encounter, e2, although the other two are plain
    // Atrox; its start is that encounter's start too.
    EXPECT_EQ(hunts[1]["primary_mob"], "Atrox Young");
    EXPECT_EQ(hunts[1]["start_time"], "2026-01-02T10:12:00");
    // Both totals are recomputed from the encounters each hunt now holds, 300 and 1200, which
    // still add up to the 1500 from before.
    EXPECT_EQ(hunts[0]["total_cost"], 100.0 + 200.0);
    EXPECT_EQ(hunts[1]["total_cost"], 300.0 + 400.0 + 500.0);
    ASSERT_EQ(session_row("done")->childCount(), 4);

    // A hunt of one encounter is not split.
    select({session_row("done")->child(2)});
    // The new hunt has pushed "one" from the second place to the third; this makes sure the right
    // row was selected.
    ASSERT_EQ(session_row("done")->child(2)->text(1), "Merp");
    const std::string before = data_dump(db);
    // One selected hunt enables the button whatever its size, so the refusal comes from the click
    // and is told in the notice.
    tab()->split_button()->click();
    EXPECT_EQ(data_dump(db), before);
    EXPECT_EQ(tab()->notice()->text(), "A hunt of one encounter cannot be split.");
}

TEST_F(HistoryTest, MergingMovesTheEncountersAndRecomputesTheTarget) {
    refresh();
    QTreeWidgetItem* done = session_row("done");
    select({done->child(0), done->child(1)});
    tab()->merge_button()->click();
    // Only the store is checked from here on, so no turn of the event loop is needed to show the
    // new tree.
    tab()->join_loads();
    HuntTables tables(db);
    const std::vector<Json> hunts = tables.get_session_hunts("done");
    // The emptied hunt "one" is gone, and its encounter now counts in "five": five and one make
    // six, at a cost of 1550.
    ASSERT_EQ(hunts.size(), 1u);
    EXPECT_EQ(hunts[0]["id"], "five");
    EXPECT_EQ(hunts[0]["total_cost"], 1500.0 + 50.0);
    EXPECT_EQ(tables.get_hunt_encounters("five").size(), 6u);
}

TEST_F(HistoryTest, AMergeAcrossSessionsIsRefused) {
    HuntTables tables(db);
    tables.insert_hunt_session("other", "2026-01-01T10:00:00");
    // The session must be ended, or its hunt would count as running and Merge would be disabled
    // before the rule under test is reached.
    tables.end_hunt_session("other", "2026-01-01T11:00:00");
    tables.insert_hunt("other-hunt", "other", "2026-01-01T10:00:00", "Merp");
    tables.end_hunt("other-hunt", "2026-01-01T11:00:00");
    add_encounter("o0", "other", "other-hunt", "Merp", 5, 10.0, "2026-01-01T10:");
    refresh();
    select({session_row("done")->child(1), session_row("other")->child(0)});
    // Clicking a disabled button does nothing, so without this check the unchanged store would
    // prove nothing.
    ASSERT_TRUE(tab()->merge_button()->isEnabled());
    const std::string before = data_dump(db);
    tab()->merge_button()->click();
    EXPECT_EQ(data_dump(db), before);
    EXPECT_EQ(tab()->notice()->text(), "Hunts of different sessions cannot be merged.");
}

TEST_F(HistoryTest, DeletingASessionAsksFirst) {
    refresh();
    select({session_row("done")});
    const std::string before = data_dump(db);
    // Declined first: the question is asked, but neither the store nor the tree may change.
    question_answer = false;
    tab()->delete_button()->click();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Delete Session|Are you sure you want to delete this session and all its data?");
    EXPECT_EQ(data_dump(db), before);
    EXPECT_TRUE(session_row("done"));

    question_answer = true;
    tab()->delete_button()->click();
    tab()->join_loads();
    QCoreApplication::processEvents();
    EXPECT_FALSE(HuntTables(db).get_hunt_session("done"));
    // All eight encounters go with the session, the two ungrouped ones included.
    EXPECT_TRUE(HuntTables(db).get_session_encounters("done").empty());
    EXPECT_EQ(tab()->tree()->topLevelItemCount(), 1);
}

}  // namespace
}  // namespace quillane
