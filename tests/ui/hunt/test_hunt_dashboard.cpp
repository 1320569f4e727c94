#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "chat_parser/chat_events.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "core/store/database.h"
#include "dashboard_fixture.h"
#include "event_script.h"
#include "fake_game_data.h"
#include "hunt/hunt_events.h"
#include "hunt/hunt_tracker.h"
#include "hunt/markup_resolver.h"
#include "hunt/markup_tables.h"
#include "hunt/tool_categorizer.h"
#include "ocr/detectors/detector_events.h"
#include "support/blocked_config_writes.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "support/written_config.h"
#include "ui/hunt/dashboard_detail_views.h"
#include "ui/hunt/hunt_dashboard_view.h"
#include "ui/hunt/recent_kills_model.h"
#include "ui/shell/app_signals.h"

namespace quillane::testing {
namespace {

TEST_F(HuntDashboardTest, WithoutATrackerTheFiguresReadZeroAndThePanelsHide) {
    for (MarkupResolver* markup_resolver : {&resolver, static_cast<MarkupResolver*>(nullptr)}) {
        auto view = make_view(false, markup_resolver);
        refreshed(*view);
        EXPECT_EQ(stat(*view, 0), "-");                             // no cost, no return
        EXPECT_TRUE(view->stats_block()->cost_note()->isHidden());  // and nothing to price
        EXPECT_EQ(stat(*view, 1), "-");
        EXPECT_EQ(stat(*view, 2), "-");
        EXPECT_EQ(stat(*view, 3), "0 / 0");
        EXPECT_EQ(stat(*view, 4), markup_resolver ? "0.00 PED" : "-");
        EXPECT_TRUE(view->open_encounters_panel()->isHidden());
        EXPECT_TRUE(view->global_feed()->isHidden());
        EXPECT_EQ(view->tools_table()->rowCount(), 0);
        EXPECT_EQ(view->recent_kills()->rowCount(), 0);
        view->signed_button()->click();
        EXPECT_EQ(stat(*view, 0), "-");
        view->percent_button()->click();
    }
}

TEST_F(HuntDashboardTest, ScopeAndReturnTogglesPersistOnlyOnAChangeAndSurviveARebuild) {
    auto view = make_view(false);
    view->hunt_scope_button()->click();  // already the scope
    view->percent_button()->click();     // already the mode
    EXPECT_EQ(config_events, 0);
    EXPECT_EQ(testing::written_config(config).hunt_dashboard_scope, "hunt");

    view->session_scope_button()->click();
    view->signed_button()->click();
    EXPECT_EQ(config_events, 2);
    const AppConfig saved = testing::written_config(config);
    EXPECT_EQ(saved.hunt_dashboard_scope, "session");
    EXPECT_EQ(saved.hunt_dashboard_return_mode, "signed_ped");

    auto rebuilt = make_view(false);
    EXPECT_TRUE(rebuilt->session_scope_button()->isChecked());
    EXPECT_TRUE(rebuilt->signed_button()->isChecked());
    EXPECT_TRUE(rebuilt->session_scope());
}

// The configuration's folder hangs on writes (a stalled disk or share): every click still answers
// at once, since no click writes the file; the last choice reaches it once the disk answers.
TEST_F(HuntDashboardTest, ScopeAndReturnClicksNeverWaitForTheDisk) {
    BlockedConfigWrites stalled(config.path());
    if (!stalled.ok()) GTEST_SKIP() << stalled.why();
    auto view = make_view(false);
    view->session_scope_button()->click();
    EXPECT_FALSE(config.flush(std::chrono::milliseconds(100)));  // its write is held in the disk
    view->signed_button()->click();
    view->hunt_scope_button()->click();
    view->session_scope_button()->click();
    view->percent_button()->click();
    view->signed_button()->click();
    EXPECT_EQ(config_events, 6);
    EXPECT_TRUE(view->session_scope());
    EXPECT_TRUE(view->signed_button()->isChecked());
    stalled.release();
    const AppConfig saved = testing::written_config(config);
    EXPECT_EQ(saved.hunt_dashboard_scope, "session");
    EXPECT_EQ(saved.hunt_dashboard_return_mode, "signed_ped");
}

TEST_F(HuntDashboardTest, ABurstOfUpdatesGivesOneRefreshAndHidingDropsAPendingOne) {
    auto view = make_view(false);
    view->show();
    // Showing refreshes at once: the snapshot comes from a worker and is installed in steps.
    EXPECT_TRUE(view->refreshing());
    ASSERT_TRUE(run_events_until([&] { return view->refresh_count() == 1; }));
    for (int i = 0; i < 10; ++i) bus.publish(EVENT_HUNT_SESSION_UPDATED, HuntSessionSummary{});
    EXPECT_EQ(view->refresh_count(), 1);
    EXPECT_TRUE(view->refresh_timer()->isActive());
    EXPECT_GT(view->refresh_timer()->remainingTime(), 400);  // restarted by the last of them
    ASSERT_TRUE(run_events_until([&] { return view->refresh_count() == 2; }));
    EXPECT_FALSE(view->refresh_timer()->isActive());

    bus.publish(EVENT_HUNT_SESSION_UPDATED, HuntSessionSummary{});
    view->hide();
    EXPECT_FALSE(view->refresh_timer()->isActive());
    EXPECT_FALSE(view->ticker()->isActive());
    EXPECT_EQ(view->refresh_count(), 2);
    view->show();
    ASSERT_TRUE(run_events_until([&] { return view->refresh_count() == 3; }));
    EXPECT_TRUE(view->ticker()->isActive());
}

// The engine announces every combat line: in a fight that never pauses for the 500 ms of the
// refresh timer, the kills, tools and duration still follow, a refresh at most every
// REFRESH_MAX_DELAY_MS. The mobs are not read from the screen here: they are "Unknown".
TEST_F(HuntDashboardTest, AFightWithoutAPauseStillRefreshesTheKillsToolsAndDuration) {
    auto view = make_view(true);
    view->show();
    ASSERT_TRUE(run_events_until([&] { return !view->refreshing(); }));  // before the session
    EXPECT_EQ(stat(*view, 1), "-");
    start_session();
    shots("Opalo", 3);
    loot_and_close(2.0);
    QTimer combat;  // the session updates of the fight's combat lines
    QObject::connect(&combat, &QTimer::timeout, [&] { bus.publish(EVENT_HUNT_SESSION_UPDATED, HuntSessionSummary{}); });
    combat.start(100);
    const int before = view->refresh_count();
    ASSERT_TRUE(run_events_until([&] { return view->refresh_count() > before && !view->refreshing(); }));
    EXPECT_TRUE(combat.isActive());
    EXPECT_FALSE(view->session_scope());
    ASSERT_EQ(view->recent_kills()->rowCount(), 1);
    EXPECT_EQ(view->recent_kills()->index(0, column_index(RecentKillsModel::Column::MOB)).data().toString(), "Unknown");
    ASSERT_FALSE(view->tool_rows().empty());
    EXPECT_EQ(view->tool_rows().back().name, "Opalo");
    EXPECT_NE(stat(*view, 1), "-");  // the duration runs from the scope's start
}

// The statistics follow a burst of ended encounters once, soon after its first, before the next
// full refresh and without the tick.
TEST_F(HuntDashboardTest, TheStatisticsFollowABurstOfKillsOnceBeforeTheRefresh) {
    auto view = make_view(true);
    start_session();
    refreshed(*view);
    view->ticker()->stop();
    const int refreshes = view->refresh_count();
    for (int kill = 0; kill < 3; ++kill) {
        shots("Opalo", 2);
        loot_and_close(1.0);
    }
    EXPECT_TRUE(view->figures_timer()->isActive());
    EXPECT_EQ(view->scope_figures().kills, 0) << "not at each kill";
    ASSERT_TRUE(run_events_until([&] { return !view->figures_timer()->isActive(); }));
    EXPECT_EQ(view->scope_figures().kills, 3);
    EXPECT_NEAR(view->scope_figures().loot, 3.0, 1e-9);
    EXPECT_EQ(view->refresh_count(), refreshes) << "ahead of the refresh";
}

TEST_F(HuntDashboardTest, TheRecordedHuntFillsKillsStatisticsAndTheHuntScopeFallsBackToTheSession) {
    const Json script = load_script(hunt_data("hunt_script.json"));
    auto view = make_view(true, &resolver);
    tracker();
    play_script(script, bus, clock, [&] { tracker().check_timeouts(); });
    refreshed(*view);
    const auto snapshot = tracker().view_snapshot(false);
    ASSERT_TRUE(snapshot.session_id);
    ASSERT_FALSE(snapshot.encounters.empty());
    EXPECT_EQ(view->scope_encounters().size(), tracker().view_snapshot(true).encounters.size());
    EXPECT_EQ(view->recent_kills()->rowCount(), static_cast<int>(snapshot.encounters.size()));
    EXPECT_NE(stat(*view, 1), "-");  // the duration runs from the scope's start
    EXPECT_EQ(view->open_encounters_panel()->isHidden(), snapshot.open_encounters.empty());

    // After "End Hunt" there is no current hunt: the hunt scope shows the whole session.
    bus.publish(EVENT_HUNT_END_REQUESTED, HuntSessionEvent{*snapshot.session_id});
    ASSERT_FALSE(tracker().view_snapshot(true).hunt_start);
    refreshed(*view);
    EXPECT_EQ(view->scope_encounters().size(), tracker().view_snapshot(false).encounters.size());
}

// The engine's handlers run on the chat watcher's thread while the view refreshes and ticks on the
// GUI thread: the view reads only its snapshots (run under ThreadSanitizer too).
TEST_F(HuntDashboardTest, TheViewRefreshesWhileTheScriptPlaysOnAnotherThread) {
    const Json script = load_script(hunt_data("hunt_script.json"));
    // The hand-driven clock is the tracker's, moved by the script's thread; the view keeps time by
    // the system clock here.
    auto view = make_view(true, &resolver, system_hunt_clock());
    view->show();
    tracker();
    std::atomic<bool> done = false;
    std::thread watcher([&] {
        for (int round = 0; round < 20; ++round) {
            play_script(script, bus, clock, [&] { tracker().check_timeouts(); });
        }
        done = true;
    });
    int passes = 0;
    while (!done || passes == 0) {
        view->refresh();  // one snapshot read at a time; calls meanwhile ask for one more
        view->tick();
        QCoreApplication::processEvents();
        ++passes;
    }
    watcher.join();
    QCoreApplication::processEvents();
    refreshed(*view);
    EXPECT_EQ(view->recent_kills()->rowCount(),
              static_cast<int>(tracker().view_snapshot(!view->session_scope()).encounters.size()));
}

TEST_F(HuntDashboardTest, ToolRowsSortByCostWithinTheirCategoryAndLeaveMiningGearOut) {
    data.lists["get_weapons"] = FakeGameData::named({{1, "Opalo"}, {2, "Korss H400"}});
    data.lists["get_medical_tools"] = FakeGameData::named({{3, "Vivo T1"}});
    data.lists["get_finders"] = FakeGameData::named({{4, "Ziplex Z1"}});
    markups.set_gear_override("KORSS h400", GearOverride{.decay_pec_per_use = 5.0});
    markups.set_gear_override("opalo", GearOverride{.decay_pec_per_use = 1.0});
    auto view = make_view(true);
    start_session();
    shots("Opalo", 3);
    shots("Korss H400", 2);
    shots("Ziplex Z1", 1);
    loot_and_close(1.0);

    // The categorizer's lists come over the network: before its worker has read them, the
    // refresh on the GUI thread asks nothing and lists every tool as utility.
    const int calls_before = data.calls("get_weapons");
    refreshed(*view);
    EXPECT_EQ(data.calls("get_weapons"), calls_before);
    ASSERT_FALSE(view->tool_rows().empty());
    EXPECT_EQ(view->tool_rows()[0].title, "Utility");

    categorizer.load();  // what the page's "markup-cache" thread does
    refreshed(*view);
    // The gear overrides and tool costs come from the store on a worker.
    ASSERT_TRUE(run_events_until([&] { return !view->lookups_pending(); }));
    QStringList lines;
    for (const auto& row : view->tool_rows())
        lines << QString::fromStdString(row.is_header ? "# " + row.title : row.name + " " + row.flags);
    EXPECT_EQ(lines.join("|").toStdString(), "# Offense|Korss H400 OVR|Opalo OVR");
    ASSERT_EQ(view->tool_rows().size(), 3u);
    EXPECT_NEAR(view->tool_rows()[1].cost, 2 * 5.0 / 100.0, 1e-9);
    EXPECT_NEAR(view->tool_rows()[2].cost, 3 * 1.0 / 100.0, 1e-9);
}

// A cost of 0 is an unknown one: no return in either mode (0 % would read as all of it lost), and
// the card says what gives the cost.
TEST_F(HuntDashboardTest, AScopeWithoutCostShowsNoReturnAndSaysWhatPricesTheShots) {
    config.set(&AppConfig::active_loadout_id, std::optional<std::string>());  // nothing prices the shots
    auto view = make_view(true);
    shots("Nameless", 1);
    loot_and_close(4.0);
    refreshed(*view);
    ASSERT_EQ(view->scope_encounters().size(), 1u);
    EXPECT_DOUBLE_EQ(view->scope_encounters()[0]->cost, 0.0);
    EXPECT_EQ(stat(*view, 0), "-");
    EXPECT_FALSE(view->stats_block()->cost_note()->isHidden());
    EXPECT_TRUE(view->stats_block()->cost_note()->text().contains("active loadout"));
    view->signed_button()->click();
    EXPECT_EQ(stat(*view, 0), "-");
}

TEST_F(HuntDashboardTest, ArchiveViewOpensTheArchiveOfTheStore) {
    auto view = make_view(false);
    view->archive_button()->click();
    EXPECT_EQ(dialogs, std::vector<QString>{"Hunt session archive"});
}

// Without a tool read from the screen the shots are priced as the active loadout's weapon's: the
// Current Tool card shows that weapon with its cost per shot, DPP and enhancers, not "-".
TEST_F(HuntDashboardTest, WithoutAToolOnScreenTheCardShowsTheLoadoutsWeapon) {
    auto view = make_view(true);
    start_session();
    bus.publish(EVENT_COMBAT, CombatEvent{{}, MessageType::DAMAGE_DEALT, 20.0});
    refreshed(*view);
    const CurrentToolCard* card = view->tool_card();
    // The card's figures are read on a worker.
    ASSERT_TRUE(run_events_until([&] { return card->name_label()->text() == "Opalo"; }));
    EXPECT_TRUE(card->cost_label()->text().startsWith("Cost/shot: 0.")) << card->cost_label()->text().toStdString();
    EXPECT_NE(card->dpp_label()->text(), "DPP: -");
    EXPECT_EQ(card->enhancers_label()->text(), "Enhancers: Damage: 3");
}

TEST_F(HuntDashboardTest, DeclaredEnhancersAreTheWeaponsNonZeroCounts) {
    const Json loadout{{"Gear", {{"Weapon", {{"Name", "Opalo"}, {"Enhancers", {{"Damage", 0}, {"Economy", 2}}}}}}}};
    EXPECT_EQ(declared_enhancers(&loadout, "Opalo"), std::vector<std::string>{"Economy: 2"});
    EXPECT_TRUE(declared_enhancers(&loadout, "Korss H400").empty());
    EXPECT_TRUE(declared_enhancers(nullptr, "Opalo").empty());
}

// ---- Detail views --------------------------------------------------------------------------------

TEST(DashboardDetailViews, TheToolViewFollowsTheItemTypeThenTheCategory) {
    struct Case {
        std::optional<std::string> category, item_type;
        const char* view;
    };
    const Case cases[] = {
        {"offense", "Armor Plating", "ArmorDetailView"},   {"defense", "Medical Tool", "HealingDetailView"},
        {"offense", std::nullopt, "WeaponToolDetailView"}, {"defense", std::nullopt, "ArmorDetailView"},
        {std::nullopt, std::nullopt, "UtilityDetailView"}, {"utility", "FAP", "HealingDetailView"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<ToolDetailView> view(tool_detail_for("Tool", {}, c.category, c.item_type));
        EXPECT_STREQ(view->metaObject()->className(), (std::string("quillane::") + c.view).c_str()) << c.view;
    }
}

TEST(DashboardDetailViews, AnAbsentToolShowsZerosAndTheButtonAsksForItsOverride) {
    MobEncounter held;
    held.id = "e1";
    held.tool_stats.try_emplace("Opalo").first->second.shots_fired = 1234;
    MobEncounter merged = held;
    merged.id = "e2";
    merged.outcome = "merged";  // its shots are in the encounter it was merged into
    ScopeTotals totals;
    totals.take(held);
    totals.take(merged);
    WeaponToolDetailView view("Korss", totals.tool("Korss", std::nullopt));
    EXPECT_EQ(view.value_of("Shots"), "0");
    EXPECT_EQ(view.value_of("Avg dmg/shot"), "0.00");
    EXPECT_EQ(view.value_of("Crit rate"), "0.0%");
    EXPECT_EQ(view.value_of("Encounters used"), "0");
    WeaponToolDetailView used("Opalo", totals.tool("Opalo", std::nullopt));
    EXPECT_EQ(used.value_of("Shots"), "1,234");
    EXPECT_EQ(used.value_of("Encounters used"), "1");
    QString asked;
    QObject::connect(&view, &ToolDetailView::edit_override_requested, [&](const QString& name) { asked = name; });
    view.findChild<QPushButton*>()->click();
    EXPECT_EQ(asked, "Korss");
}

TEST(DashboardDetailViews, TheEncounterViewShowsDurationCostAndMultiplier) {
    MobEncounter e;
    e.start_time = HuntTime{std::chrono::seconds(1000)};
    e.cost = 250.0;
    e.loot_total_ped = 5.0;
    {
        EncounterDetailView view(e);
        EXPECT_EQ(view.value_of("Duration"), "-");
        EXPECT_EQ(view.value_of("Cost"), "2.50 PED");
        EXPECT_EQ(view.value_of("Multiplier"), "2.00x");
        EXPECT_TRUE(view.findChildren<QTableWidget*>().isEmpty());  // no tools, log or loot: the grid alone
    }
    e.end_time = e.start_time + std::chrono::milliseconds(41600);
    e.cost = 0.0;
    EncounterDetailView view(e);
    EXPECT_EQ(view.value_of("Duration"), "42s");
    EXPECT_EQ(view.value_of("Cost"), "0.00 PED");
    EXPECT_EQ(view.value_of("Multiplier"), "-");
}

}  // namespace
}  // namespace quillane::testing
