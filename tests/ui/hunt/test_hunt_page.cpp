// The hunt page's frame: its tabs, the live handlers driven through the real bus and bridge, the
// two commands, the summaries, the hunt tree and the encounter table.
#include <QCoreApplication>
#include <QFontMetrics>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTreeWidget>

#include "hunt_page_fixture.h"
#include "ocr/detectors/detector_events.h"
#include "support/app_theme.h"
#include "support/label_text.h"
#include "support/ui_wait.h"
#include "ui/hunt/hunt_loot_table.h"
#include "ui/hunt/kill_log_view.h"

namespace quillane {
namespace {

using namespace testing;

// Drives one hunt page by publishing the events of a session's life and reading its widgets back.
// A session start enables the buttons and empties the encounter rows, the tree and the session
// loot, so a test starts its session before it sends encounters. A hunt start clears what belongs
// to the hunt, an ended encounter adds a row or replaces the one with its id, and a summary fills
// the figures and the tree. Payload costs are in hundredths of the shown unit, so 250 shows as
// 2.50.
TEST_F(HuntPageTest, OpensIdleWithItsTabsAndTheDashboardChosen) {
    QStringList titles;
    for (int i = 0; i < page->tabs()->count(); ++i) titles << page->tabs()->tabText(i);
    EXPECT_EQ(titles, (QStringList{"Current Hunt", "Current Session", "Analytics", "Overlay", "History", "Settings"}));
    EXPECT_TRUE(page->dashboard_button()->isChecked());
    EXPECT_EQ(page->current_hunt_stack()->currentIndex(), 0);
    page->log_tables_button()->click();
    EXPECT_EQ(page->current_hunt_stack()->currentIndex(), 1);
    EXPECT_FALSE(page->dashboard_button()->isChecked());
    EXPECT_FALSE(page->stop_button()->isEnabled());
    EXPECT_FALSE(page->end_hunt_button()->isEnabled());
    EXPECT_EQ(page->status_label()->text(), HUNT_IDLE_STATUS);
    EXPECT_EQ(texts(page->session_summary_values()), QStringList(8, "-"));
    EXPECT_EQ(page->end_hunt_button()->toolTip(), "End the current hunt. A new hunt starts on the next kill.");
}

// A chosen view toggle is drawn bold under the program's style sheet: its bold text still fits.
TEST_F(HuntPageTest, TheChosenViewToggleFitsItsBoldText) {
    const testing::AppTheme look;  // the program's paddings and fonts decide what fits
    std::unique_ptr<HuntPage> themed = make_page(&resolver);
    themed->resize(1000, 700);
    themed->show();
    ASSERT_TRUE(testing::run_events_until([&] { return themed->dashboard_button()->width() > 0; }));
    // The dashboard button starts out chosen, and choosing one toggle releases the other. Taking
    // the log tables button first therefore makes both setChecked calls a real change of state.
    for (QPushButton* button : {themed->log_tables_button(), themed->dashboard_button()}) {
        button->setChecked(true);
        QCoreApplication::processEvents();
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.rect = button->rect();
        // The style's contents rectangle leaves out border and padding, so it is the width the
        // text really gets, not the button's full width.
        const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        QFont bold = button->font();
        bold.setBold(true);
        EXPECT_GE(contents.width(), QFontMetrics(bold).horizontalAdvance(button->text()))
            << button->text().toStdString();
    }
}

TEST_F(HuntPageTest, ALiveSessionFillsThePageAndStopKeepsItsRows) {
    start_session("s1");
    EXPECT_TRUE(page->stop_button()->isEnabled());
    EXPECT_EQ(page->status_label()->text(), "Hunt in progress...");
    EXPECT_EQ(texts(page->session_summary_values()), QStringList(8, "0"));

    start_hunt("Atrox");
    EXPECT_EQ(page->status_label()->text(), "Hunt started: Atrox");
    end_encounter(kill("e1", "Atrox", 250, {loot("Hide", 5)}));
    end_encounter(kill("e2", "Atrox", 100, {loot("Hide", 1)}));
    KillLogView* log = page->kill_log();
    ASSERT_EQ(rows(log->table()), 2);
    EXPECT_EQ(cell(log->table(), 0, 0), "2");  // newest first, numbered from the oldest
    // Cost 250 shows as 2.5000, and loot 5 over that cost gives 2.00x.
    EXPECT_EQ(cell(log->table(), 1, 3), "2.5000");
    EXPECT_EQ(cell(log->table(), 1, 4), "2.00x");
    EXPECT_EQ(rows(page->encounter_table()), 2);
    // Row 0 is e1 here: this table runs oldest first, the kill log newest first.
    EXPECT_EQ(cell(page->encounter_table(), 0, 7), "2.5000");

    // The clock moves first because Kills/h is worked out from it. The summary's loot is 5 while
    // the two kills dropped 5 + 1 = 6, so figures taken from the summary differ from those added
    // up from the loot.
    clock = at_seconds(1800);
    update(session_summary(2, 250, 5, 1000, {hunt_info("Atrox", 2, 250, 5, 1000)}));
    // Cost 250 is 2.50; 5.00 / 2.50 is 200.0%; damage 1000 / 250 is 4.0; 2 kills in half an hour
    // are 4 per hour.
    EXPECT_EQ(texts(page->session_summary_values()),
              (QStringList{"2", "1", "2.50", "5.00", "6.00", "200.0%", "4.0", "4"}));
    ASSERT_EQ(page->hunt_tree()->topLevelItemCount(), 1);
    EXPECT_EQ(page->hunt_tree()->topLevelItem(0)->text(0), "Hunt 1");
    EXPECT_EQ(texts(page->hunt_summary_values())[2], "5.00");
    EXPECT_EQ(texts(page->hunt_summary_values())[3], "6.00");  // the hunt loot table's market value

    // A location split names no new mob until the new hunt's start replaces the notice.
    bus.publish(EVENT_HUNT_SPLIT, HuntSplitInfo{"location", "Atrox", std::nullopt});
    EXPECT_EQ(page->status_label()->text(), "Hunt split: Atrox -> ?");
    start_hunt(std::nullopt);
    EXPECT_EQ(page->status_label()->text(), "Hunt started: Unknown");
    // A hunt start clears the kill log and the hunt figures, while the rows of the whole session
    // stay.
    EXPECT_EQ(rows(log->table()), 0);
    EXPECT_EQ(texts(page->hunt_summary_values()), QStringList(10, "-"));
    EXPECT_EQ(rows(page->encounter_table()), 2);
    EXPECT_EQ(page->session_loot_table()->rowCount(), 1);

    // Stop publishes the running session's id; the engine's answer and the page's own stop
    // handler run inside the click.
    std::vector<std::string> stopped;
    bool buttons_off_in_subscriber = false;
    bus.subscribe(EVENT_HUNT_SESSION_STOPPED,
                  [&](const HuntSessionEvent& event) { stopped.push_back(event.session_id); });
    // This second subscriber looks at the button while the event is still being delivered, so it
    // shows that the page is off by then and not merely after click() returns.
    bus.subscribe(EVENT_HUNT_SESSION_STOPPED, [&] { buttons_off_in_subscriber = !page->stop_button()->isEnabled(); });
    page->stop_button()->click();
    EXPECT_EQ(stopped, std::vector<std::string>{"s1"});
    EXPECT_TRUE(buttons_off_in_subscriber);
    EXPECT_FALSE(page->end_hunt_button()->isEnabled());
    EXPECT_EQ(page->status_label()->text(), HUNT_IDLE_STATUS);
    EXPECT_EQ(rows(page->encounter_table()), 2);
    EXPECT_EQ(page->hunt_tree()->topLevelItemCount(), 1);

    // The next session empties them.
    start_session("s2");
    EXPECT_EQ(rows(page->encounter_table()), 0);
    EXPECT_EQ(page->hunt_tree()->topLevelItemCount(), 0);
    EXPECT_EQ(page->session_loot_table()->rowCount(), 0);
}

// A correction announces an encounter again (a loot edit, resolving an open one): its row and its
// loot change in place.
TEST_F(HuntPageTest, AnEncounterAnnouncedAgainReplacesItsRowAndLoot) {
    start_session("s1");
    start_hunt("Atrox");
    end_encounter(kill("e1", "Atrox", 250, {loot("Hide", 5)}));
    end_encounter(kill("e2", "Atrox", 100, {loot("Hide", 1)}));
    end_encounter(kill("e1", "Atrox", 250, {loot("Hide", 2), loot("Oil", 4)}));
    EXPECT_EQ(rows(page->encounter_table()), 2);
    ASSERT_EQ(rows(page->kill_log()->table()), 2);
    EXPECT_EQ(page->session_encounters().size(), 2u);
    EXPECT_EQ(page->hunt_encounters()[0]->loot_items.size(), 2u);
    // Hide is now 2 + 1 = 3 against Oil's 4, so Oil leads. Had e1's first loot stayed in the sum,
    // Hide would be 8 and lead.
    EXPECT_EQ(column_texts(page->session_loot_table(), 0), QStringList({"Oil", "Hide"}));
}

// A recalculation announces no encounter: the summary after it names the ended encounters whose
// cost changed, and their rows and the kill log take the new costs.
TEST_F(HuntPageTest, ARecalculatedCostReachesTheEncounterRowsAndTheKillLog) {
    start_session("s1");
    start_hunt("Atrox");
    end_encounter(kill("e1", "Atrox", 250, {loot("Hide", 5)}));
    end_encounter(kill("e2", "Atrox", 100, {loot("Hide", 1)}));
    HuntSessionSummary summary = session_summary(2, 600, 6, 200, {hunt_info("Atrox", 2, 600, 6, 200)});
    // No encounter here is called "gone", so that entry must change nothing and add no row.
    summary.repriced_costs = {{"e1", 500.0}, {"gone", 75.0}};
    QTableView* log = page->kill_log()->table();
    // Row 1 is e1, the older kill. It is selected before the update so that the test notices if
    // repricing loses the selection.
    select_row(log, 1);
    update(summary);
    EXPECT_EQ(column_texts(page->encounter_table(), 7), QStringList({"5.0000", "1.0000"}));
    ASSERT_EQ(rows(log), 2);
    EXPECT_EQ(page->kill_log()->selected_encounter_id(), std::optional<std::string>("e1"));  // still open
    EXPECT_EQ(cell(log, 1, 0), "1");
    EXPECT_EQ(cell(log, 1, 3), "5.0000");
    EXPECT_EQ(cell(log, 1, 4), "1.00x");
    EXPECT_EQ(cell(log, 0, 3), "1.0000");
    // The page's own record takes the cost too, not just the cells, so rows built from it later
    // agree.
    EXPECT_DOUBLE_EQ(page->session_encounters()[0]->cost, 500.0);
}

// The click publishes a request with the session's id. As no hunt start comes back, the log keeps
// its row and Stop stays enabled: clearing belongs to the hunt start event.
TEST_F(HuntPageTest, EndHuntPublishesTheSessionAndChangesNothingByItself) {
    start_session("s7");
    end_encounter(kill("e1", "Atrox", 100, {loot("Hide", 1)}));
    std::vector<std::string> requested;
    bus.subscribe(EVENT_HUNT_END_REQUESTED,
                  [&](const HuntSessionEvent& event) { requested.push_back(event.session_id); });
    page->end_hunt_button()->click();
    EXPECT_EQ(requested, std::vector<std::string>{"s7"});
    EXPECT_EQ(rows(page->kill_log()->table()), 1);
    EXPECT_TRUE(page->stop_button()->isEnabled());
}

// The timeout closes the session without Stop: both buttons go off and the id is cleared. Its
// notice must outlast the encounters that arrive later, so these may add rows but not reset the
// status.
TEST_F(HuntPageTest, AnAutoTimeoutEndsTheSessionWithItsOwnNotice) {
    start_session("s1");
    bus.publish(EVENT_SESSION_AUTO_TIMEOUT, SessionAutoTimeout{"s1", 3600});
    EXPECT_EQ(page->status_label()->text(), "Session ended (auto-timeout)");
    EXPECT_FALSE(page->stop_button()->isEnabled());
    EXPECT_FALSE(page->end_hunt_button()->isEnabled());
    EXPECT_FALSE(page->active_session_id());
    // The closing encounters that follow still reach the tables.
    end_encounter(kill("e1", "Atrox", 100, {loot("Hide", 1)}));
    EXPECT_EQ(page->status_label()->text(), "Session ended (auto-timeout)");
    EXPECT_EQ(rows(page->encounter_table()), 1);
}

// Without a hunt start, all three kills still count towards the current hunt, so the log does not
// depend on that event.
TEST_F(HuntPageTest, ARestoredSessionCountsEveryEncounterInTheCurrentHunt) {
    start_session("s1");
    for (const char* id : {"e1", "e2", "e3"}) end_encounter(kill(id, "Atrox", 100, {loot("Hide", 1)}));
    update(session_summary(3, 300, 3, 300));  // no hunts: the hunt summary stays as it was
    EXPECT_EQ(rows(page->kill_log()->table()), 3);
    EXPECT_EQ(page->hunt_encounters().size(), 3u);
    EXPECT_EQ(texts(page->hunt_summary_values()), QStringList(10, "-"));
    EXPECT_EQ(page->hunt_tree()->topLevelItemCount(), 0);
}

// The first three events use the right names but carry Json instead of the typed record. A handler
// that took the name as proof of the type could show 5 kills or add a row.
TEST_F(HuntPageTest, PayloadsOfTheWrongKindAreIgnored) {
    start_session("s1");
    bus.publish(std::string_view{"hunt_session_updated"}, Json{{"kills", 5}});
    bus.publish(std::string_view{"hunt_encounter_ended"}, Json{{"id", "x"}});
    bus.publish(std::string_view{"mob_target_changed"}, Json{{"mob_name", "Atrox"}});
    EXPECT_EQ(texts(page->session_summary_values()), QStringList(8, "0"));
    EXPECT_EQ(rows(page->encounter_table()), 0);
    EXPECT_EQ(page->status_label()->text(), "Hunt in progress...");

    // The same event with its typed record does get through, so the silence above came from the
    // payload and not from the name.
    MobTargetChange change;
    change.mob_name = "Feffoid";
    bus.publish(EVENT_MOB_TARGET_CHANGED, change);
    EXPECT_EQ(page->status_label()->text(), "Hunting: Feffoid");
    // A session start without a record still starts the page's session, without an id.
    bus.publish(std::string_view{"hunt_session_started"}, Json::object());
    EXPECT_TRUE(page->stop_button()->isEnabled());
    EXPECT_FALSE(page->active_session_id());
}

TEST_F(HuntPageTest, NamesFromTheChatLogShowAsWritten) {
    start_session("s1");
    start_hunt("<b>Atrox</b>");
    bus.publish(EVENT_HUNT_SPLIT, HuntSplitInfo{"mob", "<i>A</i>", "<b>B</b>"});
    // QLabel detects rich text from tags by default, which would swallow them and show bold or
    // italic text instead of the name.
    EXPECT_TRUE(labels_showing_markup(page.get(), "<").isEmpty());
    EXPECT_EQ(page->status_label()->text(), "Hunt split: <i>A</i> -> <b>B</b>");
}

}  // namespace
}  // namespace quillane
