// The hunt page's loot tables with their custom markups, and its kill log with Kill Details, the
// stored loot items and combat log read off the GUI thread, and the page's own matching of globals.
#include <QColor>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "chat_parser/chat_events.h"
#include "gui_base/theme.h"
#include "hunt/hunt_tables.h"
#include "hunt_page_fixture.h"
#include "support/app_theme.h"
#include "support/ui_wait.h"
#include "ui/hunt/hunt_loot_table.h"
#include "ui/hunt/kill_log_view.h"

namespace quillane {
namespace {

using namespace testing;

// An enhancer's refund shrapnel is not loot (the encounter's loot leaves it out), so neither table
// groups it; shrapnel the mob dropped is loot like any other item.
TEST_F(HuntPageTest, LootGroupsByExactNameAndLeavesOutFilteredItems) {
    start_session();
    EncounterLootItem ammo = loot("Universal Ammo", 4.0);
    ammo.is_blacklisted = true;
    EncounterLootItem oil = loot("Refined Oil", 3.0);
    oil.is_refining_output = true;
    EncounterLootItem refund = loot("Shrapnel", 0.8, 8000);
    refund.is_enhancer_shrapnel = true;
    end_encounter(kill("e1", "Atrox", 100,
                       {loot("Hide", 0.5, 2), ammo, oil, loot("hide", 0.1), refund, loot("Shrapnel", 0.2, 2000)}));
    end_encounter(kill("e2", "Atrox", 100, {loot("Hide", 0.7, 3)}));
    HuntLootTable* table = page->hunt_loot_table();
    EXPECT_EQ(column_texts(table, column_index(hunt_loot::Column::ITEM)), (QStringList{"Hide", "Shrapnel", "hide"}));
    EXPECT_EQ(column_texts(table, column_index(hunt_loot::Column::QUANTITY)), (QStringList{"5", "2000", "1"}));
    EXPECT_EQ(column_texts(table, column_index(hunt_loot::Column::TT)), (QStringList{"1.20", "0.20", "0.10"}));
    EXPECT_EQ(column_texts(table, column_index(hunt_loot::Column::SOURCE)),
              (QStringList{"Default", "Default", "Default"}));
    EXPECT_DOUBLE_EQ(table->mu_total(), 1.5);
    EXPECT_EQ(page->session_loot_table()->rowCount(), 3);
}

// With every markup at its default, both loot tables' value is the encounter's own loot, whatever
// the item beside the hide is.
TEST_F(HuntPageTest, TheLootTablesTotalTheEncountersCountedLoot) {
    EncounterLootItem blacklisted = loot("Universal Ammo", 4.0, 400);
    blacklisted.is_blacklisted = true;
    EncounterLootItem refining = loot("Refined Oil", 3.0, 3);
    refining.is_refining_output = true;
    EncounterLootItem refund = loot("Shrapnel", 0.8, 8000);
    refund.is_enhancer_shrapnel = true;
    const std::vector<std::pair<std::string, EncounterLootItem>> cases{{"normal", loot("Animal Oil Residue", 0.7, 7)},
                                                                       {"blacklisted", blacklisted},
                                                                       {"refining output", refining},
                                                                       {"enhancer shrapnel", refund}};
    int session = 0;
    for (const auto& [kind, item] : cases) {
        SCOPED_TRACE(kind);
        start_session("s" + std::to_string(++session));
        MobEncounter e = kill("e" + std::to_string(session), "Atrox", 100, {loot("Animal Hide", 1.25, 2), item});
        end_encounter(e);
        EXPECT_NEAR(page->hunt_loot_table()->mu_total(), e.effective_loot_ped(), 1e-9);
        EXPECT_NEAR(page->session_loot_table()->mu_total(), e.effective_loot_ped(), 1e-9);
    }
}

// A long hunt's quantities and values outgrow the columns' first widths (with the application's
// cell padding a quantity of seven digits was cut): they widen to show every cell whole, and never
// shrink below what the user made them.
TEST_F(HuntPageTest, TheNumberColumnsOfTheLootTablesWidenToTheirWidestCell) {
    start_session();
    HuntLootTable* table = page->session_loot_table();
    table->setStyleSheet(QString::fromStdString(theme::get_stylesheet()));
    table->horizontalHeader()->resizeSection(column_index(hunt_loot::Column::TT), 300);
    end_encounter(kill("e1", "Atrox", 100, {loot("Shrapnel", 104.3221, 1043221), loot("Hide", 12345.5, 2)}));
    ASSERT_EQ(cell(table, 1, column_index(hunt_loot::Column::QUANTITY)), "1043221");
    const QAbstractItemView* view = table;  // the widest cell's width, as the view measures it
    for (int column : {column_index(hunt_loot::Column::QUANTITY), column_index(hunt_loot::Column::MU)})
        EXPECT_GE(table->columnWidth(column), view->sizeHintForColumn(column)) << column;
    EXPECT_GT(view->sizeHintForColumn(column_index(hunt_loot::Column::QUANTITY)),
              table->fontMetrics().horizontalAdvance("1043221"));
    EXPECT_EQ(table->columnWidth(column_index(hunt_loot::Column::TT)), 300);
}

// At 100 % the markup total equals the TT total: the values are added first and rounded once,
// so three groups shown as 0.33 each total 1.00, as "Loot (TT)" does.
TEST_F(HuntPageTest, TheMarkupTotalAddsValuesBeforeRoundingThem) {
    start_session();
    start_hunt("Atrox");
    end_encounter(kill("e1", "Atrox", 100, {loot("Hide", 0.334), loot("Oil", 0.333), loot("Wool", 0.333)}));
    update(session_summary(1, 100, 1.0, 10, {hunt_info("Atrox", 1, 100, 1.0, 10)}));
    HuntLootTable* table = page->hunt_loot_table();
    EXPECT_EQ(column_texts(table, column_index(hunt_loot::Column::MU)), (QStringList{"0.33", "0.33", "0.33"}));
    EXPECT_NEAR(table->mu_total(), 1.0, 1e-9);
    EXPECT_EQ(texts(page->hunt_summary_values())[2], "1.00");  // Loot (TT)
    EXPECT_EQ(texts(page->hunt_summary_values())[3], "1.00");  // Loot (MU)
}

TEST_F(HuntPageTest, CustomMarkupsValueTheirGroupAndRedrawTheHuntSummary) {
    start_session();
    start_hunt("Atrox");
    end_encounter(kill("e1", "Atrox", 1000, {loot("Hide", 10.0)}));
    end_encounter(kill("e2", "Atrox", 0, {loot("Oil", 1.0), loot("Oil", 1.0), loot("Oil", 1.0)}));
    update(session_summary(2, 1000, 13, 100, {hunt_info("Atrox", 2, 1000, 13, 100)}));
    EXPECT_EQ(texts(page->hunt_summary_values())[3], "13.00");

    HuntLootTable* table = page->hunt_loot_table();
    number_answer = 150.0;
    table->set_custom_markup("Hide");
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].title, "Set Custom Markup");
    EXPECT_EQ(prompts[0].label, "Markup for 'Hide' (%, min 100):");
    EXPECT_EQ(prompts[0].value, 100.0);
    EXPECT_EQ(prompts[0].minimum, 100.0);
    EXPECT_EQ(prompts[0].maximum, 10'000'000.0);
    EXPECT_EQ(prompts[0].decimals, 2);
    ASSERT_EQ(cell(table, 0, column_index(hunt_loot::Column::ITEM)), "Hide");
    EXPECT_EQ(cell(table, 0, column_index(hunt_loot::Column::MU)), "15.00");
    EXPECT_EQ(cell(table, 0, column_index(hunt_loot::Column::SOURCE)), "Custom");
    for (int column = 0; column < 5; ++column)
        EXPECT_EQ(table->item(0, column)->foreground().color(), QColor("#4FC3F7")) << column;
    EXPECT_EQ(cell(page->session_loot_table(), 0, column_index(hunt_loot::Column::MU)), "15.00");
    EXPECT_EQ(texts(page->hunt_summary_values())[3], "18.00");  // 15 + 3, redrawn at once

    // An absolute markup is added once to the group: three items of 1.00 PED with +2.00 give 5.00.
    resolver.set_custom_markup("Oil", 1.0, "absolute");
    number_answer = 2.0;
    table->set_custom_markup("Oil");
    EXPECT_EQ(prompts.back().label, "Markup for 'Oil' (+PED, min 0):");
    EXPECT_EQ(prompts.back().minimum, 0.0);
    EXPECT_EQ(cell(table, 1, column_index(hunt_loot::Column::MU)), "5.00");
    EXPECT_EQ(resolver.resolve("Oil").markup_type, "absolute");

    // Cancelling changes nothing; removing goes back to the next source.
    number_answer.reset();
    table->set_custom_markup("Hide");
    EXPECT_EQ(cell(table, 0, column_index(hunt_loot::Column::MU)), "15.00");
    table->remove_custom_markup("Hide");
    EXPECT_EQ(cell(table, 0, column_index(hunt_loot::Column::MU)), "10.00");
    EXPECT_EQ(cell(table, 0, column_index(hunt_loot::Column::SOURCE)), "Default");
}

TEST_F(HuntPageTest, TheMarkupDialogStartsInsideItsRange) {
    ASSERT_TRUE(resolver.refresh_inventory_markups());
    ASSERT_EQ(resolver.resolve("Oil").markup_value, 90.0);
    start_session();
    end_encounter(kill("e1", "Atrox", 100, {loot("Oil", 1.0)}));
    number_answer = 120.0;
    page->hunt_loot_table()->set_custom_markup("Oil");
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].value, 100.0);
    EXPECT_EQ(cell(page->hunt_loot_table(), 0, column_index(hunt_loot::Column::MU)), "1.20");
}

TEST_F(HuntPageTest, TheContextMenuOffersBothEntriesOnRowsOnly) {
    start_session();
    end_encounter(kill("e1", "Atrox", 100, {loot("Hide", 1.0)}));
    HuntLootTable* table = page->hunt_loot_table();
    table->resize(400, 150);
    const QRect first = table->visualItemRect(table->item(0, 0));
    std::unique_ptr<QMenu> menu(table->make_context_menu(first.center()));
    ASSERT_TRUE(menu);
    QStringList entries;
    for (QAction* action : menu->actions()) entries << action->text();
    EXPECT_EQ(entries, (QStringList{"Set Custom Markup...", "Remove Custom Markup"}));
    number_answer = 200.0;
    menu->actions()[0]->trigger();
    EXPECT_EQ(cell(table, 0, column_index(hunt_loot::Column::MU)), "2.00");
    EXPECT_EQ(table->make_context_menu(QPoint(first.center().x(), first.bottom() + 60)), nullptr);
}

TEST_F(HuntPageTest, WithoutAResolverLootShowsItsTtValueAndTheMenuDoesNothing) {
    page = make_page(nullptr);
    start_session();
    end_encounter(kill("e1", "Atrox", 100, {loot("Hide", 1.25)}));
    HuntLootTable* table = page->hunt_loot_table();
    EXPECT_EQ(cell(table, 0, column_index(hunt_loot::Column::MU)), "1.25");
    EXPECT_EQ(cell(table, 0, column_index(hunt_loot::Column::SOURCE)), "Default");
    number_answer = 300.0;
    table->set_custom_markup("Hide");
    table->remove_custom_markup("Hide");
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(cell(table, 0, column_index(hunt_loot::Column::MU)), "1.25");
}

TEST_F(HuntPageTest, AHuntOfTwoMobsHidesTheMultiplierUntilTheNextHunt) {
    start_session();
    start_hunt("Atrox");
    end_encounter(kill("e1", "Atrox", 100, {loot("Hide", 1)}));
    QTableView* table = page->kill_log()->table();
    EXPECT_FALSE(table->isColumnHidden(column_index(hunt_view::kill_log::Column::MULTIPLIER)));
    end_encounter(kill("e2", "Merp", 100, {loot("Hide", 1)}));
    EXPECT_TRUE(table->isColumnHidden(column_index(hunt_view::kill_log::Column::MULTIPLIER)));
    start_hunt("Merp");
    EXPECT_FALSE(table->isColumnHidden(column_index(hunt_view::kill_log::Column::MULTIPLIER)));
}

TEST_F(HuntPageTest, GlobalsMarkTheKillInTheLog) {
    start_session();
    clock = at_seconds(2);
    end_encounter(kill("e1", "Atrox Young", 100, {}, 52.90));
    bus.publish(EVENT_GLOBAL, global("Atrox", 52, GlobalType::KILL, false, true));
    QTableView* table = page->kill_log()->table();
    const QModelIndex marker = table->model()->index(0, column_index(hunt_view::kill_log::Column::GLOBAL));
    EXPECT_EQ(cell(table, 0, column_index(hunt_view::kill_log::Column::GLOBAL)), "HoF");
    EXPECT_EQ(marker.data(Qt::ForegroundRole).value<QColor>(), QColor("#FFD700"));
    EXPECT_EQ(marker.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    // The mark lives in the page's record, so a rebuild shows it again.
    end_encounter(kill("e2", "Atrox", 100, {}, 1.0));
    EXPECT_EQ(cell(table, 1, column_index(hunt_view::kill_log::Column::GLOBAL)), "HoF");

    // Without a session nothing is marked.
    bus.publish(EVENT_HUNT_SESSION_STOPPED, HuntSessionEvent{"s1"});
    bus.publish(EVENT_GLOBAL, global("Atrox", 1, GlobalType::TEAM_KILL));
    EXPECT_EQ(cell(table, 0, column_index(hunt_view::kill_log::Column::GLOBAL)), "");
    EXPECT_FALSE(table->model()
                     ->index(0, column_index(hunt_view::kill_log::Column::GLOBAL))
                     .data(Qt::ForegroundRole)
                     .isValid());  // no gold without a mark
}

// The kill log and All Encounters as a player sees them, in the program's look: every column that
// does not stretch at least as wide as its title. With QUILLANE_DIALOG_SHOTS set to a folder, a
// picture of each is saved there.
TEST_F(HuntPageTest, TheGrowingTablesShowTheirTitlesWhole) {
    const AppTheme look;
    page = make_page(&resolver);
    page->resize(1280, 900);
    start_session();
    start_hunt("Atrox Young");
    for (int i = 0; i < 12; ++i)
        end_encounter(kill("e" + std::to_string(i), "Atrox Young", 80.0 + 9.5 * i,
                           {loot("Animal Hide", 0.4 + 0.1 * i, 3), loot("Animal Oil Residue", 0.3)}, 0.7 + 0.13 * i,
                           2.0 * i));
    end_encounter(kill("hof", "Atrox Young", 120.0, {loot("Animal Hide", 52.6, 400)}, 52.9, 30.0));
    clock = at_seconds(32);
    bus.publish(EVENT_GLOBAL, global("Atrox", 52, GlobalType::KILL, true));
    page->log_tables_button()->click();
    page->show();
    QTableView* log = page->kill_log()->table();
    select_row(log, 1);
    EXPECT_EQ(page->kill_log()->selected_encounter_id(), std::optional<std::string>("e11"));
    EXPECT_EQ(cell(log, 0, column_index(hunt_view::kill_log::Column::GLOBAL)), "HoF");

    for (QTableView* table : {log, page->encounter_table()}) {
        const QHeaderView* header = table->horizontalHeader();
        for (int column = 0; column < header->count(); ++column) {
            if (header->sectionResizeMode(column) == QHeaderView::Stretch) continue;
            EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << column;
        }
    }
    if (const char* folder = std::getenv("QUILLANE_DIALOG_SHOTS")) {
        QCoreApplication::processEvents();
        page->grab().save(QString(folder) + "/hunt_log_tables.png");
        page->tabs()->setCurrentIndex(HUNT_TAB_CURRENT_SESSION);
        QCoreApplication::processEvents();
        page->grab().save(QString(folder) + "/hunt_all_encounters.png");
    }
    page->kill_log()->join_reads();
}

class KillDetailsTest : public HuntPageTest {
protected:
    KillDetailsTest() {
        HuntTables tables(db);
        tables.insert_hunt_session("s1", "2026-01-02T03:00:00");
        for (const char* id : {"a", "b"}) {
            tables.insert_mob_encounter(id, "s1", "Atrox", "ocr", "2026-01-02T03:00:00");
            for (int i = 0; i < 3; ++i)
                tables.insert_combat_event_detail(std::string(id) + std::to_string(i), id,
                                                  "2026-01-02T03:00:0" + std::to_string(i), "damage_dealt",
                                                  id[0] == 'a' ? 10.0 : 20.0, "Opalo");
        }
        tables.insert_encounter_loot_items("b", {loot("Stored Hide", 2.0, 4), loot("Stored Bone", 3.0)});
        start_session();
        MobEncounter a = kill("a", "Atrox", 100, {loot("Hide", 1.0)});
        a.tool_stats["Opalo"] = EncounterToolStats{"Opalo", std::nullopt, 10, 123.456, 2};
        end_encounter(a);
        end_encounter(kill("b", "Atrox", 100, {}, 5.0));
    }
    KillLogView* log() { return page->kill_log(); }
};

TEST_F(KillDetailsTest, SelectingAKillShowsItsToolsLootAndCombatLog) {
    EXPECT_TRUE(log()->details()->isHidden());
    select_row(log()->table(), 1);  // the older kill, "a"
    EXPECT_EQ(log()->selected_encounter_id(), std::optional<std::string>("a"));
    EXPECT_FALSE(log()->details()->isHidden());
    EXPECT_EQ(column_texts(log()->tool_table(), 2), QStringList{"123.46"});
    EXPECT_EQ(column_texts(log()->loot_table(), 0), QStringList{"Hide"});
    ASSERT_TRUE(run_events_until([&] { return log()->combat_table()->rowCount() == 3; }));
    EXPECT_EQ(column_texts(log()->combat_table(), 0), (QStringList{"03:00:00", "03:00:01", "03:00:02"}));
    EXPECT_EQ(cell(log()->combat_table(), 0, 2), "10.00");

    // A new kill rebuilds the log and closes the panel.
    end_encounter(kill("c", "Atrox", 100, {}, 1.0));
    EXPECT_TRUE(log()->details()->isHidden());
    EXPECT_FALSE(log()->selected_encounter_id());
}

// With the application's cell padding the combat log's times and the loot's quantities were cut:
// the details' columns widen to their cells.
TEST_F(KillDetailsTest, TheDetailsColumnsShowTheirCellsWhole) {
    log()->setStyleSheet(QString::fromStdString(theme::get_stylesheet()));
    select_row(log()->table(), 1);  // "a"
    ASSERT_TRUE(run_events_until([&] { return log()->combat_table()->rowCount() == 3; }));
    const struct {
        QTableWidget* table;
        int column;
    } columns[] = {{log()->combat_table(), 0},
                   {log()->combat_table(), 2},
                   {log()->tool_table(), 1},
                   {log()->loot_table(), 1},
                   {log()->loot_table(), 2}};
    for (const auto& c : columns) {
        const QAbstractItemView* view = c.table;
        EXPECT_GE(c.table->columnWidth(c.column), view->sizeHintForColumn(c.column)) << c.column;
    }
}

TEST_F(KillDetailsTest, AKillWithoutLootItemsShowsItsStoredRows) {
    select_row(log()->table(), 0);  // "b", newest
    ASSERT_TRUE(run_events_until([&] { return log()->loot_table()->rowCount() == 2; }));
    EXPECT_EQ(column_texts(log()->loot_table(), 0), (QStringList{"Stored Bone", "Stored Hide"}));
    EXPECT_EQ(column_texts(log()->loot_table(), 1), (QStringList{"1", "4"}));
    EXPECT_EQ(column_texts(log()->loot_table(), 3), (QStringList{"Loot", "Loot"}));
}

TEST_F(KillDetailsTest, OnlyTheLastChosenKillsCombatLogShows) {
    select_row(log()->table(), 1);  // "a"
    select_row(log()->table(), 0);  // then "b" before "a"'s log arrives
    log()->join_reads();
    QCoreApplication::processEvents();
    EXPECT_EQ(column_texts(log()->combat_table(), 2), (QStringList{"20.00", "20.00", "20.00"}));
    // A late result for "a" is dropped.
    log()->apply_combat_log("a", {Json{{"timestamp", "2026-01-02T03:00:09"}, {"event_type", "deflect"}}});
    EXPECT_EQ(log()->combat_table()->rowCount(), 3);
    EXPECT_EQ(cell(log()->combat_table(), 0, 2), "20.00");
}

TEST_F(KillDetailsTest, OnlyTheLastChosenKillsStoredLootShows) {
    select_row(log()->table(), 0);  // "b", whose loot items are only in the store
    select_row(log()->table(), 1);  // then "a" before "b"'s arrive
    log()->join_reads();
    QCoreApplication::processEvents();
    EXPECT_EQ(column_texts(log()->loot_table(), 0), QStringList{"Hide"});
    // A late result for "b" is dropped.
    log()->apply_loot_items("b", {Json{{"item_name", "Late Bone"}, {"quantity", 1}, {"value_ped", 1.0}}});
    EXPECT_EQ(column_texts(log()->loot_table(), 0), QStringList{"Hide"});
}

// The store is one connection under one lock: a selection while another thread holds it must not
// wait for it, and the stored loot items follow once it is free.
TEST_F(KillDetailsTest, AKillsStoredLootIsReadOffTheGuiThread) {
    std::promise<void> holding;
    std::promise<void> release;
    std::atomic<bool> released_in_time = false;
    std::thread holder([&, released = release.get_future()] {
        db.transaction([&] {
            holding.set_value();
            // Bounded, so that a selection that waits on the store fails the test instead of hanging it.
            released_in_time = released.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        });
    });
    holding.get_future().wait();
    select_row(log()->table(), 0);  // "b"
    EXPECT_FALSE(log()->details()->isHidden());
    EXPECT_EQ(log()->loot_table()->rowCount(), 0);
    release.set_value();
    holder.join();
    EXPECT_TRUE(released_in_time);
    ASSERT_TRUE(run_events_until([&] { return log()->loot_table()->rowCount() == 2; }));
    EXPECT_EQ(column_texts(log()->loot_table(), 0), (QStringList{"Stored Bone", "Stored Hide"}));
    log()->join_reads();
}

}  // namespace
}  // namespace quillane
