// The dashboard's cards, tools table and detail panel: what each setter shows and what each choice
// emits.
#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextDocument>
#include <QToolButton>

#include "gui_base/theme.h"
#include "hunt_records.h"
#include "ui/hunt/dashboard_cards.h"
#include "ui/hunt/dashboard_panels.h"

namespace quillane {
namespace {

using testing::at_seconds;
using testing::kill;
using testing::loot;

// Separators are left out but disabled entries are listed. The text is raw, so an ampersand
// escaped for the menu reads as "&&".
QStringList action_texts(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) texts << action->text();
    return texts;
}

// Matches the whole raw text, with "&&" for a shown ampersand, and gives null when no entry has
// it.
QAction* action_named(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text) return action;
    return nullptr;
}

// The point of a loot table row's first cell.
QPoint row_point(QTableWidget* table, int row) { return table->visualRect(table->model()->index(row, 0)).center(); }

// Turns rich text into what a reader sees: escaped angle brackets come back as characters, while
// real tags vanish. A name that was not escaped would therefore lose its tags here and fail the
// comparison.
QString rendered(const QString& rich_text) {
    QTextDocument document;
    document.setHtml(rich_text);
    return document.toPlainText();
}

TEST(DashboardCards, TheToolCardWritesCostsDppAndEscapedEnhancers) {
    CurrentToolCard card;
    EXPECT_EQ(card.title_label()->text(), "Current Tool");
    EXPECT_EQ(card.edit_enhancers_button()->toolTip(), "Record an enhancer change at a chosen anchor");
    struct Case {
        std::optional<double> cost;
        std::optional<double> dpp;
        const char* cost_text;
        const char* dpp_text;
    };
    // Cost is written with four decimals and DPP with three, so 2.8567 becomes 2.857. A zero shows
    // the same dash as a missing value.
    const Case cases[] = {
        {0.05, 2.8567, "Cost/shot: 0.0500 PED", "DPP: 2.857"},
        {0.0, 0.0, "Cost/shot: -", "DPP: -"},
        {std::nullopt, std::nullopt, "Cost/shot: -", "DPP: -"},
    };
    for (const Case& c : cases) {
        card.set_tool("Sollomate Opalo", c.cost, c.dpp, {}, {});
        EXPECT_EQ(card.cost_label()->text(), c.cost_text);
        EXPECT_EQ(card.dpp_label()->text(), c.dpp_text);
        EXPECT_EQ(card.enhancers_label()->text(), "Enhancers: -");
    }
    // An empty tool name shows a dash. The first name's tags must survive as visible characters,
    // while the name from the second list sits in real italic markup, which rendered() strips
    // before the plain text is compared.
    card.set_tool("", std::nullopt, std::nullopt, {"<b>x</b>"}, {"Damage 2"});
    EXPECT_EQ(card.name_label()->text(), "-");
    EXPECT_EQ(card.name_label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(rendered(card.enhancers_label()->text()), "Enhancers: <b>x</b>, Damage 2");
    EXPECT_TRUE(card.enhancers_label()->text().contains("<i>Damage 2</i>"));
}

TEST(DashboardCards, TheEncounterCardShowsIdleLastAndActiveEncounters) {
    HuntTime now = at_seconds(100.0);
    // The lambda holds now by reference, so assigning now later moves the card's clock without
    // building a new card.
    CurrentEncounterCard card(DashboardFormat([&now] { return now; }));
    EXPECT_TRUE(card.idle());
    card.set_idle(nullptr);
    EXPECT_EQ(card.title_label()->text(), "Current Encounter (idle)");
    EXPECT_EQ(card.mob_label()->text(), "Waiting for encounter...");
    EXPECT_EQ(card.duration_label()->text(), "Duration: -");

    MobEncounter last = kill("a", "", 100.0, {}, 0.0, 50.0);  // 5 s long
    // Damage is rounded to whole numbers, 12.6 to 13, and the empty mob name becomes "Unknown".
    last.damage_taken = 12.6;
    card.set_idle(&last);
    EXPECT_EQ(card.mob_label()->text(), "Last: Unknown");
    EXPECT_EQ(card.damage_label()->text(), "DMG dealt: 100 / taken: 13");
    EXPECT_EQ(card.shots_label()->text(), "Shots: 10");
    EXPECT_EQ(card.duration_label()->text(), "Duration: 5s");

    MobEncounter active = kill("b", "<b>Atrox</b>", 100.0);
    // 60 s before now. kill() always sets an end time, so it is reset to make the encounter a
    // running one whose duration is measured against the clock.
    active.start_time = at_seconds(40.0);
    active.end_time.reset();
    card.set_active(active);
    EXPECT_FALSE(card.idle());
    EXPECT_EQ(card.title_label()->text(), "Current Encounter");
    EXPECT_EQ(card.mob_label()->text(), "<b>Atrox</b>");
    EXPECT_EQ(card.mob_label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(card.duration_label()->text(), "Duration: 1m 00s");
    now = at_seconds(105.0);
    // Only the duration is worked out again, from the encounter already set: 105 - 40 = 65 s,
    // hence 1m 05s.
    card.refresh_duration();
    EXPECT_EQ(card.duration_label()->text(), "Duration: 1m 05s");

    MobEncounter unstarted = active;
    // A default HuntTime means no start is known. Without that case the card would count from the
    // clock's own epoch and show a huge duration.
    unstarted.start_time = HuntTime{};
    card.set_active(unstarted);
    EXPECT_EQ(card.duration_label()->text(), "Duration: -");
}

TEST(DashboardCards, TheLastKillCardsLootMenuNamesItsMobAndEmitsTheItem) {
    LastKillCard card;
    // The menu is looked up by a point in the table, so the table needs real geometry: the card
    // gets a size, the toggle opens the loot and the card is shown before any row is located.
    card.resize(400, 400);
    card.loot_toggle()->setChecked(true);
    card.show();
    // The item values are row totals and are not multiplied by quantity: 0.5 + 2.5 = 3.00 PED
    // returned. The cost of 150 PEC is 1.50 PED, so the multiplier is 3.00 / 1.50 = 2.00.
    MobEncounter e = kill("a", "Atrox & Co", 150.0, {loot("Animal Oil", 0.5, 3), loot("Hide", 2.5, 10)});
    e.is_global = true;
    card.set_kill(&e);
    EXPECT_EQ(card.cost_label()->text(), "Cost: 1.50 PED | Return: 3.00 PED");
    EXPECT_EQ(card.multiplier_label()->text(), "Multiplier: 2.00x");
    EXPECT_EQ(card.badge_label()->text(), "Global!");
    EXPECT_EQ(card.loot_toggle()->text(), "Hide loot");
    ASSERT_EQ(card.loot_table()->rowCount(), 2);
    EXPECT_EQ(card.loot_table()->item(1, 1)->text(), "10");
    EXPECT_EQ(card.loot_table()->item(1, 2)->text(), "2.50");

    {
        // Between sessions there is no session to set a markup for.
        std::unique_ptr<QMenu> idle(card.make_loot_menu(row_point(card.loot_table(), 1)));
        EXPECT_FALSE(action_named(idle.get(), "Set session markup...")->isEnabled());
    }
    card.set_session_running(true);
    // The caller owns the returned menu. It is made anew after the session starts, because the
    // entry's enabled state is checked on a menu built in the new state.
    std::unique_ptr<QMenu> menu(card.make_loot_menu(row_point(card.loot_table(), 1)));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(action_named(menu.get(), "Set session markup...")->isEnabled());
    // Qt menus read a single ampersand as a shortcut mark, so the one in "Atrox & Co" is doubled
    // to be shown as itself.
    EXPECT_EQ(action_texts(menu.get()), QStringList({"Set session markup...", "Add to blacklist (global)",
                                                     "Add to blacklist (this mob: Atrox && Co)"}));
    // The spies must be listening before the actions are triggered. Both signals should carry
    // "Hide", the item of row 1 where the menu was opened, and not the first row's item.
    QSignalSpy per_mob(&card, &LastKillCard::blacklist_per_mob_requested);
    QSignalSpy markup(&card, &LastKillCard::markup_edit_requested);
    action_named(menu.get(), "Add to blacklist (this mob: Atrox && Co)")->trigger();
    action_named(menu.get(), "Set session markup...")->trigger();
    ASSERT_EQ(per_mob.count(), 1);
    EXPECT_EQ(per_mob[0][0].toString(), "Hide");
    EXPECT_EQ(markup[0][0].toString(), "Hide");
    QTableWidget* table = card.loot_table();
    // Two pixels past the bottom of the last row. The assertion that this is still inside the
    // viewport makes sure the missing menu is due to there being no row, not to a point outside
    // the table.
    const int below = table->rowViewportPosition(1) + table->rowHeight(1) + 2;
    ASSERT_LT(below, table->viewport()->height());
    EXPECT_EQ(card.make_loot_menu(QPoint(5, below)), nullptr) << "below the rows";

    // With no cost there is nothing to divide by, so the multiplier is a dash although the kill
    // returned loot.
    MobEncounter free_kill = kill("b", "Atrox", 0.0, {loot("Hide", 1.0)});
    free_kill.is_hof = true;
    card.set_kill(&free_kill);
    EXPECT_EQ(card.multiplier_label()->text(), "Multiplier: -");
    EXPECT_EQ(card.badge_label()->text(), "HoF!");

    card.set_kill(nullptr);
    EXPECT_FALSE(card.current_mob());
    EXPECT_EQ(card.cost_label()->text(), "Cost: - | Return: -");
    EXPECT_EQ(card.badge_label()->text(), "");
    EXPECT_EQ(card.loot_table()->rowCount(), 0);
    // Fills and clears once more, so the table has held a row before it is empty. row_point then
    // works from an invalid index with an empty rectangle, and the menu must be refused because no
    // row lies there.
    card.set_kill(&free_kill);
    card.set_kill(nullptr);
    EXPECT_EQ(card.make_loot_menu(row_point(card.loot_table(), 0)), nullptr) << "no rows, no menu";
}

TEST(DashboardCards, WithoutACurrentMobTheMenuHasNoPerMobEntry) {
    LastKillCard card;
    card.resize(400, 400);
    card.loot_toggle()->setChecked(true);
    card.show();
    MobEncounter e = kill("a", "Atrox", 10.0, {loot("Hide", 1.0)});
    card.set_kill(&e);
    // A row filled later, while the card shows no kill, has no mob to name.
    card.set_kill(nullptr);
    card.loot_table()->setRowCount(1);
    card.loot_table()->setItem(0, 0, new QTableWidgetItem("Hide"));
    // The item comes from the row under the point and the mob from the card's current kill, so
    // only the per-mob entry falls away. No session runs here, but the disabled markup entry is
    // still listed.
    std::unique_ptr<QMenu> menu(card.make_loot_menu(row_point(card.loot_table(), 0)));
    ASSERT_TRUE(menu);
    EXPECT_EQ(action_texts(menu.get()), QStringList({"Set session markup...", "Add to blacklist (global)"}));
}

// The dashboard's tick repaints the last kill card every second while a kill shows. Under the
// program's style sheet every paint hands the style a palette of its own, and a pixmap the style
// caches under the palette's key would be a new entry of the pixmap cache each time: about 100 KB a
// minute until the cache is full. Painting the toggle again and again keeps nothing new.
TEST(DashboardCards, RepaintingTheLootToggleUnderTheProgramsStyleSheetKeepsNoHeap) {
#if defined(__GLIBC__)
    // The style sheet belongs to the whole application. It is put back at the end, after the inner
    // scope has destroyed the card, so later tests start with the sheet this one found.
    const QString before = qApp->styleSheet();
    qApp->setStyleSheet(QString::fromStdString(theme::get_stylesheet()));
    {
        LastKillCard card;
        card.resize(400, 400);
        card.show();
        // Delivers the pending show, layout and paint events now, so that what they allocate is
        // not counted below.
        QCoreApplication::processEvents();
        QToolButton* toggle = card.loot_toggle();
        // Both states once, so the glyphs, icons and style rules are all in their caches.
        for (bool shown : {true, false}) {
            toggle->setChecked(shown);
            toggle->repaint();
        }
        for (bool shown : {true, false}) {
            toggle->setChecked(shown);
            // Bytes the heap has in use, read after the state change so that only the paints are
            // measured. repaint() paints at once, whereas update() calls would be merged into
            // fewer paints.
            const std::size_t in_use = mallinfo2().uordblks;
            for (int paint = 0; paint < 300; ++paint) toggle->repaint();
            const std::size_t after = mallinfo2().uordblks;
            // 32 KiB over 300 paints allows about 109 bytes each, room for noise but not for a
            // cached pixmap per paint. The limit is written as a sum because the figures are
            // unsigned: if the heap shrank, a difference would wrap to a huge number. The
            // message's subtraction is evaluated only on failure, when after is the larger.
            EXPECT_LT(after, in_use + 32 * 1024)
                << (shown ? "shown" : "hidden") << ": 300 paints kept " << (after - in_use) / 1024 << " KiB";
        }
    }
    qApp->setStyleSheet(before);
#else
    GTEST_SKIP() << "reads glibc's heap figures";
#endif
}

TEST(DashboardCards, TheStatisticsKeepZeroMarkupButHideAZeroKillCost) {
    StatsBlock block;
    StatsFigures figures;
    // Row by row: 1234.56 is grouped and rounded to 1,234.6%, 3900 s is 65 minutes or 1h 05m, and
    // globals and HoFs share one row. The zero kill cost becomes a dash, while zero markup is a
    // real figure and stays 0.00 PED.
    figures.return_pct = 1234.56;
    figures.profit_loss = -12.3;
    figures.duration_s = 3900.0;
    figures.avg_kill_cost = 0.0;
    figures.globals_count = 3;
    figures.hof_count = 1;
    figures.mu_consumed = 0.0;
    block.set_stats(figures);
    QStringList values;
    for (int row = 0; row < 5; ++row) values << block.value_label(row)->text();
    EXPECT_EQ(values, QStringList({"1,234.6%", "1h 05m", "-", "3 / 1", "0.00 PED"}));

    // In this mode the first row shows profit_loss with its sign instead of the percentage. Markup
    // gets a dash only when it has no value at all.
    figures.return_mode = "signed_ped";
    figures.avg_kill_cost = 0.456;
    figures.mu_consumed.reset();
    block.set_stats(figures);
    EXPECT_EQ(block.value_label(0)->text(), "-12.30");
    EXPECT_EQ(block.value_label(2)->text(), "0.46 PED");
    EXPECT_EQ(block.value_label(4)->text(), "-");
}

TEST(DashboardCards, TheGlobalsFeedKeepsFiveEntries) {
    const HuntTime now = at_seconds(600.0);
    GlobalFeedPanel panel(DashboardFormat([now] { return now; }));
    std::vector<GlobalFeedEntry> entries;
    // Entry i is i minutes old and worth 50 + i, newest first. Row 2 is thus "2m ago" and row 4,
    // the last one kept, shows 54.00; entries 5 and 6 are dropped. Entry 0 is the HoF and entry 1
    // has no name.
    for (int i = 0; i < 7; ++i)
        entries.push_back({at_seconds(600.0 - 60 * i), i == 1 ? "" : "Atrox", 50.0 + i, i == 0});
    panel.set_entries(entries);
    QTableWidget* table = panel.table();
    ASSERT_EQ(table->rowCount(), GlobalFeedPanel::MAX_ROWS);
    EXPECT_EQ(table->item(0, 1)->text(), "HoF: Atrox");
    EXPECT_EQ(table->item(1, 1)->text(), "Unknown");
    EXPECT_EQ(table->item(2, 0)->text(), "2m ago");
    EXPECT_EQ(table->item(4, 2)->text(), "54.00");
}

TEST(DashboardPanels, RepopulatingTheToolsTableRemovesTheOldSpans) {
    ToolsUsedTable table;
    QSignalSpy clicked(&table, &ToolsUsedTable::row_clicked);
    table.populate({{.is_header = true, .title = "Weapons"}, {.name = "Opalo", .shots = 12, .cost = 1234.5}});
    EXPECT_EQ(table.columnSpan(0, column_index(ToolsUsedTable::Column::NAME)), 5);
    EXPECT_EQ(table.item(0, 0)->background().color(), QColor("#303848"));
    EXPECT_TRUE(table.item(0, 0)->font().bold());
    EXPECT_EQ(table.item(1, column_index(ToolsUsedTable::Column::COST))->text(), "1,234.50");
    // The table's own signal is emitted directly, so no mouse position is needed. The second click
    // lands in the flags column and still reports the tool's name, since the row decides and not
    // the column.
    emit table.cellClicked(0, 0);
    EXPECT_EQ(clicked.count(), 0) << "a header row names no tool";
    emit table.cellClicked(1, column_index(ToolsUsedTable::Column::FLAGS));
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked[0][0].toString(), "Opalo");

    // Row 0 was the header spanning five columns. A span left behind would let the name cover the
    // tool's other four cells, so the new row must have a span of 1 and a place for each cell.
    table.populate({{.name = "Vivo S10", .shots = 3, .cost = 0.5, .in_loadout = true, .flags = "heal"}});
    ASSERT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.columnSpan(0, 0), 1);
    QStringList cells;
    for (int column = 0; column < 5; ++column) cells << table.item(0, column)->text();
    EXPECT_EQ(cells, QStringList({"Vivo S10", "3", "0.50", "*", "heal"}));
    for (int column = 1; column < 5; ++column)
        EXPECT_FALSE(table.visualRect(table.model()->index(0, column)).isEmpty()) << column;
}

// Column 4 holds a container widget with the buttons inside, so they are searched for among its
// children by exact text. Null means the row has no container or no such button, which lets the
// tests check for absence too.
QPushButton* button_in_row(QTableWidget* table, int row, const QString& text) {
    QWidget* holder = table->cellWidget(row, 4);
    if (!holder) return nullptr;
    for (QPushButton* button : holder->findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

TEST(DashboardPanels, OpenEncountersOfferUndoMergeForMergedRowsAndAbandonOtherwise) {
    OpenEncountersPanel panel;
    MobEncounter merged = kill("m", "", 10.0);
    // A non-empty merged_from is what marks a row as merged: it shows "auto" and swaps Abandon for
    // Undo merge. The other fields set here test the fallbacks, a dash for an empty outcome and
    // 123.6 rounded to 124.
    merged.merged_from = {"x", "y"};
    merged.outcome = "";
    merged.damage_dealt = 123.6;
    MobEncounter plain = kill("p", "Atrox", 10.0);
    panel.set_encounters({merged, plain});
    QTableWidget* table = panel.table();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 0)->text(), "Unknown");
    EXPECT_EQ(table->item(0, 1)->text(), "-");
    EXPECT_EQ(table->item(0, 2)->text(), "124");
    EXPECT_EQ(table->item(0, 3)->text(), "auto");
    EXPECT_EQ(table->item(1, 3)->text(), "");
    EXPECT_TRUE(button_in_row(table, 0, "Undo merge"));
    EXPECT_FALSE(button_in_row(table, 0, "Abandon"));
    EXPECT_TRUE(button_in_row(table, 1, "Abandon"));
    EXPECT_FALSE(button_in_row(table, 1, "Undo merge"));

    QSignalSpy resolve(&panel, &OpenEncountersPanel::resolve_as_kill_requested);
    QSignalSpy undo(&panel, &OpenEncountersPanel::undo_merge_requested);
    // Each signal carries the id of its row's encounter, "p" for row 1 and "m" for row 0, so a
    // receiver need not know about row positions.
    button_in_row(table, 1, "Resolve")->click();
    button_in_row(table, 0, "Undo merge")->click();
    ASSERT_EQ(resolve.count(), 1);
    EXPECT_EQ(resolve[0][0].toString(), "p");
    EXPECT_FALSE(resolve[0][1].isValid()) << "no loot value: the dashboard asks";
    EXPECT_EQ(undo[0][0].toString(), "m");
}

TEST(DashboardPanels, ARebuildInsideAButtonsClickDoesNotCrash) {
    OpenEncountersPanel panel;
    panel.show();
    std::vector<MobEncounter> open = {kill("a", "Atrox", 10.0), kill("b", "Atrox", 10.0)};
    // The dashboard's answer to an abandon: the tracker drops the encounter, the panel is rebuilt.
    QObject::connect(&panel, &OpenEncountersPanel::abandon_requested, &panel, [&](const QString& id) {
        // Runs inside the button's own click(), since a connection within one thread is direct.
        // The row is thus removed and the table rebuilt while the clicked button is still handling
        // its event.
        std::erase_if(open, [&](const MobEncounter& e) { return QString::fromStdString(e.id) == id; });
        panel.set_encounters(open);
    });
    panel.set_encounters(open);
    // A QPointer watches the button without owning it and turns null once it is deleted, which is
    // how the moment of deletion is observed.
    QPointer<QPushButton> first = button_in_row(panel.table(), 0, "Abandon");
    ASSERT_TRUE(first);
    first->click();
    EXPECT_EQ(panel.table()->rowCount(), 1);
    EXPECT_TRUE(first) << "the clicked button is deleted later, not inside its click";
    // No event loop runs in the test, so deferred deletions are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    // After the rebuild the remaining encounter "b" has moved up to row 0, with a new button.
    // Abandoning it covers the rebuild to an empty table.
    button_in_row(panel.table(), 0, "Abandon")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(panel.table()->rowCount(), 0);
}

// Under the program's style sheet a cell widget gets its cell less the item padding: the buttons
// of a panel filled while hidden still show whole once it is shown.
TEST(DashboardPanels, TheOpenEncounterButtonsShowWholeUnderTheProgramsStyleSheet) {
    const QString before = qApp->styleSheet();
    qApp->setStyleSheet(QString::fromStdString(theme::get_stylesheet()));
    {
        OpenEncountersPanel panel;
        MobEncounter merged = kill("a", "Atrox", 10.0);
        merged.merged_from = {"b"};
        // Filled before the panel is sized and shown, which is the case under test. Having one
        // merged and one plain row puts both Undo merge and Abandon among the buttons measured.
        panel.set_encounters({merged, kill("c", "Atrox", 10.0)});
        panel.resize(900, 300);
        panel.show();
        QCoreApplication::processEvents();
        for (int row = 0; row < 2; ++row)
            for (auto* button : panel.table()->cellWidget(row, 4)->findChildren<QPushButton*>()) {
                // sizeHint is the room a button asks for to show its text and frame, so anything
                // smaller would be cut off.
                EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
                EXPECT_GE(button->height(), button->sizeHint().height()) << button->text().toStdString();
            }
    }
    qApp->setStyleSheet(before);
}

TEST(DashboardPanels, TheDetailPanelKeepsThePlaceholderAndOneView) {
    DetailPanel panel;
    QSignalSpy closed(&panel, &DetailPanel::closed);
    QStackedWidget* stack = panel.stack();
    ASSERT_EQ(stack->count(), 1);
    EXPECT_EQ(qobject_cast<QLabel*>(stack->widget(0))->text(), "Select a tool or kill for details.");

    // show_view takes over the widget, so the test never deletes it. Replacing the view takes the
    // old one out of the stack at once, leaving the placeholder and the new view, but destroys it
    // only when deferred deletions are delivered.
    QPointer<QWidget> first = new QLabel("first");
    panel.show_view("Tool: Opalo", first);
    auto* second = new QLabel("second");
    panel.show_view("Kill: Atrox", second);
    EXPECT_EQ(stack->count(), 2);
    EXPECT_EQ(stack->currentWidget(), second);
    EXPECT_EQ(panel.title_label()->text(), "Kill: Atrox");
    EXPECT_TRUE(first) << "deleted later";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);

    // Clearing empties the title and goes back to the placeholder at index 0. The view is left in
    // the stack, so the count stays at 2.
    panel.clear();
    EXPECT_EQ(panel.title_label()->text(), "");
    EXPECT_EQ(stack->currentIndex(), 0);
    EXPECT_EQ(stack->count(), 2) << "the last view stays until the next one";
    panel.close_button()->click();
    // The spy has listened since the panel was built, so a count of 1 also shows that show_view
    // and clear do not emit closed.
    EXPECT_EQ(closed.count(), 1);
}

}  // namespace
}  // namespace quillane
