// The hunt views' figures over the real tracker: what the hunt page's tables and summaries show of
// a kill that changes after its end, and the dashboard's kill row beside its detail view.
#include <gtest/gtest.h>

#include <memory>

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QLabel>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>

#include "dashboard_fixture.h"
#include "ui/hunt/dashboard_detail_views.h"
#include "ui/hunt/dashboard_panels.h"
#include "ui/hunt/hunt_loot_table.h"
#include "ui/hunt/hunt_page.h"
#include "ui/hunt/kill_log_view.h"
#include "ui/hunt/recent_kills_model.h"

namespace quillane::testing {
namespace {

double column_sum(const QTableWidget* table, int column) {
    double total = 0.0;
    for (int row = 0; row < table->rowCount(); ++row) total += table->item(row, column)->text().toDouble();
    return total;
}

class LiveHuntFiguresTest : public HuntDashboardTest {
protected:
    std::unique_ptr<HuntPage> make_page() {
        return std::make_unique<HuntPage>(HuntPageServices{
            .app_signals = app_signals,
            .db = &db,
            .event_bus = bus,
            .config = config,
            .config_path = config.path(),
            .markup_resolver = &resolver,
            .hunt_tracker = [this]() -> HuntTracker* { return &tracker(); },
            .utc_now = clock.clock(),
        });
    }
    void combat(MessageType type, double amount) { bus.publish(EVENT_COMBAT, CombatEvent{{}, type, amount}); }
    void loot(const char* item, std::int64_t quantity, double value) {
        bus.publish(EVENT_LOOT_GROUP, LootGroup{{}, {LootItem{{}, item, quantity, value}}, value});
    }
};

// A hit, a loot line, a hit taken that ends the kill and, two seconds later, a second loot line
// for it: every table of the page counts both lines, as the session summary does.
TEST_F(LiveHuntFiguresTest, LootAfterAKillsEndReachesEveryTableOfThePage) {
    auto page = make_page();
    start_session();
    bus.publish(EVENT_ACTIVE_TOOL_CHANGED, ActiveToolChange{"Opalo"});
    bus.publish(EVENT_MOB_TARGET_CHANGED, MobTargetChange{"Atrox Young", 0.8, "ocr"});
    combat(MessageType::DAMAGE_DEALT, 20.0);
    loot("Animal Hide", 10, 12.5);
    clock.advance(1.0);
    combat(MessageType::DAMAGE_RECEIVED, 5.0);  // "You took 5.0 points of damage": the kill ends
    ASSERT_EQ(page->session_encounters().size(), 1u);
    clock.advance(2.0);
    loot("Animal Oil Residue", 200, 2.0);

    const auto summary = tracker().session_summary();
    ASSERT_TRUE(summary);
    ASSERT_DOUBLE_EQ(summary->totals.loot_total, 14.5);
    ASSERT_EQ(page->session_encounters().size(), 1u);  // replaced, not added
    EXPECT_DOUBLE_EQ(column_sum(page->session_loot_table(), column_index(hunt_loot::Column::TT)), 14.5);
    EXPECT_DOUBLE_EQ(column_sum(page->hunt_loot_table(), column_index(hunt_loot::Column::TT)), 14.5);
    EXPECT_EQ(page->session_loot_table()->rowCount(), 2);

    const auto& session_cells = page->session_summary_values();
    EXPECT_EQ(session_cells[3]->text(), "14.50");  // Loot Total
    EXPECT_EQ(session_cells[4]->text(), "14.50");  // Value (MU): the table's total
    const auto& hunt_cells = page->hunt_summary_values();
    EXPECT_EQ(hunt_cells[2]->text(), "14.50");  // Loot (TT)
    EXPECT_EQ(hunt_cells[3]->text(), "14.50");  // Loot (MU)

    QTableView* all = page->encounter_table();
    ASSERT_EQ(all->model()->rowCount(), 1);
    EXPECT_EQ(all->model()->index(0, 6).data().toString(), "14.50");  // Loot (PED)
    KillLogView* log = page->kill_log();
    QAbstractItemModel* kills = log->table()->model();
    ASSERT_EQ(kills->rowCount(), 1);
    EXPECT_EQ(kills->index(0, 2).data().toString(), "14.50");  // Loot (TT)
    log->table()->selectionModel()->setCurrentIndex(kills->index(0, 0), QItemSelectionModel::ClearAndSelect);
    ASSERT_EQ(log->loot_table()->rowCount(), 2);
    EXPECT_EQ(log->loot_table()->item(1, 0)->text(), "Animal Oil Residue");
    log->join_reads();
}

// A kill whose loot holds items that do not count (a blacklisted item, refining output, the
// Universal Ammo that is never loot) shows one loot figure in its row and in its detail view.
TEST_F(LiveHuntFiguresTest, AKillsDetailViewCountsTheLootItsRowCounts) {
    config.set(&AppConfig::loot_blacklist, std::vector<std::string>{"animal bone"});
    auto view = make_view(true);
    start_session();
    shots("Opalo", 4);
    bus.publish(EVENT_LOOT_GROUP, LootGroup{{},
                                            {LootItem{{}, "Animal Hide", 10, 2.0}, LootItem{{}, "Animal Bone", 5, 0.5},
                                             LootItem{{}, "Universal Ammo", 500, 0.5}},
                                            3.0});
    clock.advance(3.5);
    tracker().check_timeouts();
    refreshed(*view);
    ASSERT_EQ(view->recent_kills()->rowCount(), 1);
    const MobEncounter* kill = view->recent_kills()->encounter_at(0);
    ASSERT_TRUE(kill);
    ASSERT_EQ(kill->loot_items.size(), 3u);
    ASSERT_GT(kill->cost, 0.0);
    const auto row_text = [&](int column) { return view->recent_kills()->index(0, column).data().toString(); };
    EXPECT_EQ(row_text(column_index(RecentKillsModel::Column::RETURN)), "2.00");

    emit view->recent_kills_view()->clicked(
        view->recent_kills()->index(0, column_index(RecentKillsModel::Column::MOB)));
    auto* detail = qobject_cast<EncounterDetailView*>(view->detail_panel()->stack()->currentWidget());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->value_of("Loot TT"), row_text(column_index(RecentKillsModel::Column::RETURN)) + " PED");
    EXPECT_EQ(detail->value_of("Multiplier"), row_text(column_index(RecentKillsModel::Column::MULTIPLIER)));
}

}  // namespace
}  // namespace quillane::testing
