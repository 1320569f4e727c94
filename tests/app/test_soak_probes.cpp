// The soak benchmark's reading of what the hunt page shows and its clicks through the page, over a
// running hunt of the real tracker: the figures are the texts under their titles, and a round of
// the view schedule opens every view and dialog and leaves the page as it rests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>

#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "app/page_figures_probe.h"
#include "app/view_schedule.h"
#include "qt_test_app.h"
#include "ui/hunt/dashboard_fixture.h"
#include "ui/hunt/hunt_dashboard_view.h"
#include "ui/hunt/hunt_page.h"
#include "ui/hunt/recent_kills_model.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

class SoakProbes : public testing::HuntDashboardTest {
protected:
    // The page over the fixture's tracker, shown, with two kills of the running session on it.
    void hunt_two_kills() {
        testing::qt_test_app();
        page = std::make_unique<HuntPage>(HuntPageServices{
            .app_signals = app_signals,
            .db = &db,
            .event_bus = bus,
            .config = config,
            .config_path = config.path(),
            .markup_resolver = &resolver,
            .tool_categorizer = &categorizer,
            .hunt_tracker = [this] { return &tracker(); },
            .utc_now = clock.clock(),
        });
        page->resize(1400, 900);
        page->show();
        start_session();
        shots("Opalo", 3);
        loot_and_close(12.5);
        shots("Opalo", 2);
        loot_and_close(7.5);
        HuntDashboardView* dashboard = page->dashboard();
        ASSERT_NE(dashboard, nullptr);
        refreshed(*dashboard);
        ASSERT_TRUE(testing::run_events_until([&] {
            return dashboard->recent_kills()->rowCount() == 2 && !dashboard->refreshing() &&
                   !dashboard->lookups_pending() && page->session_summary_values()[0]->text() == "2";
        }));
    }

    std::unique_ptr<HuntPage> page;
};

TEST_F(SoakProbes, TheFiguresAreThePagesTextsUnderTheirTitles) {
    hunt_two_kills();
    page->dashboard()->session_scope_button()->click();
    ASSERT_TRUE(testing::run_events_until([&] { return !page->dashboard()->refreshing(); }));

    const Json figures = hunt_page_figures(*page);
    const Json& summary = figures["session_summary"];
    EXPECT_EQ(summary["Kills"], "2");
    EXPECT_EQ(summary["Hunts"], "1");
    EXPECT_EQ(summary["Loot Total"], "20.00");
    EXPECT_EQ(summary["Cost"], page->session_summary_values()[2]->text().toStdString());
    EXPECT_EQ(figures["hunt_summary"]["Loot (TT)"], "20.00");
    const Json& loot = figures["loot_tables"]["session"];
    ASSERT_EQ(loot.size(), 1u);
    EXPECT_EQ(loot[0]["Item"], "Animal Hide");
    EXPECT_EQ(loot[0]["Qty"], "2");
    EXPECT_EQ(loot[0]["TT (PED)"], "20.00");

    const Json& dashboard = figures["dashboard"];
    EXPECT_EQ(dashboard["scope"], "session");
    EXPECT_EQ(dashboard["recent_kills"], 2);
    EXPECT_EQ(dashboard["stats"]["Globals / HoFs"], "0 / 0");
    EXPECT_EQ(dashboard["stats"]["Return"], page->dashboard()->stats_block()->value_label(0)->text().toStdString());
    bool opalo_listed = false;
    for (const Json& row : dashboard["tools"])
        if (row["Tool"] == "Opalo") opalo_listed = row["Shots"] == "5";
    EXPECT_TRUE(opalo_listed) << dashboard["tools"].dump();
}

TEST_F(SoakProbes, ARoundOfTheScheduleShowsEveryViewAndDialogAndPutsThePageBack) {
    hunt_two_kills();
    ViewSchedule schedule([this] { return page.get(); }, 300ms, 150ms);
    // The dialogs as they come up (each is modal, inside its step).
    std::set<std::string> modal_dialogs;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal_dialogs.insert(modal->metaObject()->className());
    });
    watch.start();
    schedule.start();
    // The first step puts the page at rest; then one step of each view.
    ASSERT_TRUE(testing::run_events_until([&] { return schedule.steps().size() >= 12 && schedule.resting(); }, 120000));
    schedule.stop();
    watch.stop();

    std::set<std::string> shown;
    for (const ViewSchedule::Step& step : schedule.steps()) {
        EXPECT_EQ(step.outcome, "shown") << step.name;
        shown.insert(step.name);
    }
    EXPECT_EQ(shown, (std::set<std::string>{"Session scope", "History tab", "Hunt scope", "Kill details", "Loot editor",
                                            "Log tables", "Tool details", "Gear override", "Current Session tab",
                                            "Return mode", "Enhancer timeline", "Session markup"}));
    EXPECT_EQ(modal_dialogs,
              (std::set<std::string>{"quillane::LootEditorDialog", "quillane::GearOverrideDialog",
                                     "quillane::EnhancerTimelineDialog", "quillane::SessionMarkupDialog"}));
    // At rest: the dashboard of the Current Hunt tab, in the session scope and the percent mode,
    // no detail and no dialog open.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(page->tabs()->currentIndex(), HUNT_TAB_CURRENT_HUNT);
    EXPECT_EQ(page->current_hunt_stack()->currentIndex(), 0);
    EXPECT_TRUE(page->dashboard()->session_scope());
    EXPECT_FALSE(page->dashboard()->signed_return());
    EXPECT_TRUE(schedule.to_json()["resting"].get<bool>());
    EXPECT_EQ(schedule.to_json()["steps"].size(), schedule.steps().size());
}

}  // namespace
}  // namespace quillane
