// The Tools page: card placement by width, opening and restoring sub-tools, what is stored and
// published, and a sub-tool that fails to build.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QGridLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "support/blocked_config_writes.h"
#include "support/temp_dir.h"
#include "support/written_config.h"
#include "ui/shell/main_thread_invoker.h"
#include "ui/tools/loadout/loadout_page.h"
#include "ui/tools/tools_page.h"

namespace quillane {
namespace {

// A sub-tool that counts its constructions and clean-ups.
class CountingTool : public QWidget, public ShellPage {
public:
    // Constructions are not counted here but by the alpha factory in the fixture, which increments
    // built just before it creates this widget.
    explicit CountingTool(int* cleanups) : cleanups_(cleanups) {}
    bool offers_cleanup() const override { return true; }
    void cleanup() override { ++*cleanups_; }

private:
    // Points at the fixture's counter and is not owned. The counter has to outlive the widget,
    // which holds because each page is a local of the test body and goes before the fixture does.
    int* cleanups_;
};

// Gives each test its own folder, configuration, event bus and counters. The bus subscription and
// the tool factories capture this fixture, so a page must not outlive it.
class ToolsPageTest : public ::testing::Test {
protected:
    ToolsPageTest() {
        MainThreadInvoker::install();
        bus.subscribe(EVENT_CONFIG_CHANGED, [this](const SharedConfig&) { ++published; });
    }

    // Three kinds of tool: alpha counts its builds and clean-ups, beta is a plain widget that can
    // be told to throw, and gamma has a null factory and so cannot be opened. The factories read
    // the fixture when they are called, not when the list is made.
    std::vector<SubTool> tools() {
        return {
            {"alpha", "Alpha", "First tool", icons_fragment(),
             [this](QWidget* parent, const ToolServices&) -> QWidget* {
                 ++built;
                 auto* widget = new CountingTool(&cleanups);
                 // Alpha takes the parent itself, while beta ignores it and returns a widget
                 // without one, so the page is tried with both.
                 widget->setParent(parent);
                 return widget;
             }},
            {"beta", "Beta", "Second tool", icons_fragment(),
             [this](QWidget*, const ToolServices&) -> QWidget* {
                 if (beta_throws) throw std::runtime_error("broken tool");
                 return new QWidget();
             }},
            {"gamma", "Gamma", "No factory yet", icons_fragment(), nullptr},
        };
    }
    static std::string_view icons_fragment() { return R"(<circle cx="12" cy="12" r="8"/>)"; }

    // The page comes back sized but hidden. Qt holds back the resize event of a hidden widget
    // until it is shown, so tests that depend on layout or on clicks call show() themselves.
    std::unique_ptr<ToolsPage> make_page(int width = 800) {
        auto page = std::make_unique<ToolsPage>(
            ToolServices{.config = config, .config_path = config_path(), .event_bus = &bus}, tools());
        page->resize(width, 600);
        return page;
    }
    std::string config_path() const { return dir.file("config.json"); }
    std::string stored() const { return config.get(&AppConfig::tools_active_subtool); }

    // Declared before config, whose initialiser asks it for the file path. Members are destroyed
    // in reverse, so the folder also outlasts the configuration that writes into it.
    testing::TempDir dir;
    SharedConfig config{AppConfig{}, dir.file("config.json")};
    EventBus bus;
    int published = 0;
    int built = 0;
    int cleanups = 0;
    bool beta_throws = false;
};

TEST_F(ToolsPageTest, ColumnsFollowTheWidthBands) {
    struct Case {
        int width;
        int columns;
    };
    // Each pair sits on the two sides of a threshold: 719 and 720 part one column from two, 1099
    // and 1100 part two from three. The free function and a page shown at that width must agree.
    for (Case c : {Case{719, 1}, {720, 2}, {1099, 2}, {1100, 3}}) {
        EXPECT_EQ(column_count_for_width(c.width), c.columns) << c.width;
        auto page = make_page(c.width);
        page->show();
        EXPECT_EQ(page->current_cols(), c.columns) << c.width;
    }
}

TEST_F(ToolsPageTest, CardsArePlacedOnceForEachBandAndOnlyForToolsWithAFactory) {
    auto page = make_page(800);
    page->show();
    ASSERT_EQ(page->panels().size(), 2u);  // gamma has no factory
    // Read after show(), so the first placement is already in the baseline. The widths 900 and
    // 1000 stay in the two-column band with 800 and add nothing; 1200 enters the three-column band
    // and adds exactly one.
    const int placements = page->placements();
    page->resize(900, 600);
    page->resize(1000, 600);
    EXPECT_EQ(page->placements(), placements);
    page->resize(1200, 600);
    EXPECT_EQ(page->placements(), placements + 1);
    EXPECT_EQ(page->current_cols(), 3);
    // Three columns: the two cards fill row 0, columns 0 and 1, and every column stretches alike.
    int row = -1, column = -1, span = 0;
    // The second card, beta, is the one to watch, as its cell depends on the column count. Both
    // span results go into one variable because they are not checked.
    page->grid_layout()->getItemPosition(page->grid_layout()->indexOf(page->panels()[1]), &row, &column, &span, &span);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 1);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(page->grid_layout()->columnStretch(c), 1);
    // At 600 there is a single column, so the second card moves from row 0, column 1 to row 1,
    // column 0.
    page->resize(600, 600);
    page->grid_layout()->getItemPosition(page->grid_layout()->indexOf(page->panels()[1]), &row, &column, &span, &span);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 0);
}

TEST_F(ToolsPageTest, ACardOpensItsToolOnceAndBackReturnsToTheGrid) {
    auto page = make_page();
    page->show();
    QSignalSpy navigation(page.get(), &ToolsPage::navigation_changed);
    QTest::mouseClick(page->panels()[0], Qt::LeftButton);
    EXPECT_FALSE(page->showing_grid());
    EXPECT_EQ(page->detail_title()->text(), "Alpha");
    EXPECT_EQ(stored(), "alpha");
    EXPECT_EQ(testing::written_config(config).tools_active_subtool, "alpha");
    EXPECT_EQ(published, 1);
    // Kept to compare after the second opening: the same pointer, together with built still at 1,
    // shows that going back keeps the widget instead of discarding it.
    QWidget* first = page->current_tool_widget();

    auto* back = page->findChild<QToolButton*>("toolsBack");
    ASSERT_NE(back, nullptr);
    back->click();
    EXPECT_TRUE(page->showing_grid());
    EXPECT_EQ(stored(), "");
    QTest::mouseClick(page->panels()[0], Qt::LeftButton);
    EXPECT_EQ(page->current_tool_widget(), first);
    EXPECT_EQ(built, 1);
    // One signal for each step: alpha opened, back to the grid, alpha opened again. The grid is
    // reported as an empty string.
    ASSERT_EQ(navigation.count(), 3);
    EXPECT_EQ(navigation[0][0].value<Json>(), Json("alpha"));
    EXPECT_EQ(navigation[1][0].value<Json>(), Json(""));
    // A right click is not a click on the card.
    back->click();
    // The back click just above reports a change too, so the spy is emptied to leave only what the
    // right click might cause.
    navigation.clear();
    QTest::mouseClick(page->panels()[0], Qt::RightButton);
    EXPECT_TRUE(page->showing_grid());
    EXPECT_EQ(navigation.count(), 0);
}

// Opening a tool remembers it in the configuration, which writes itself: with the disk holding
// the file's writes, the tool still opens at once and each later click answers, and the file has
// the last tool once the disk lets the write through.
TEST_F(ToolsPageTest, OpeningAToolNeverWaitsForTheDisk) {
    testing::BlockedConfigWrites stalled(config_path());
    // Where the helper cannot hold back writes, the test has nothing to prove and is skipped with
    // the helper's reason.
    if (!stalled.ok()) GTEST_SKIP() << stalled.why();
    auto page = make_page();
    page->show();
    QTest::mouseClick(page->panels()[0], Qt::LeftButton);
    EXPECT_FALSE(page->showing_grid());
    // A flush that times out shows the write is really stuck, so the clicks that follow are
    // answered while the disk is still blocked.
    EXPECT_FALSE(config.flush(std::chrono::milliseconds(100)));  // its write is held in the disk
    page->findChild<QToolButton*>("toolsBack")->click();
    EXPECT_TRUE(page->showing_grid());
    QTest::mouseClick(page->panels()[0], Qt::LeftButton);
    EXPECT_EQ(page->detail_title()->text(), "Alpha");
    // Opening, going back and opening again are three changes of the stored value, each published
    // although none has reached the file.
    EXPECT_EQ(published, 3);
    // Must come before the file is read back, since the write cannot finish until then.
    stalled.release();
    EXPECT_EQ(testing::written_config(config).tools_active_subtool, "alpha");
}

TEST_F(ToolsPageTest, HistoryPointsShowTheirViewStoreItAndReportNothing) {
    auto page = make_page();
    page->show();
    QSignalSpy navigation(page.get(), &ToolsPage::navigation_changed);
    page->set_sub_state(Json("alpha"));
    EXPECT_FALSE(page->showing_grid());
    EXPECT_EQ(stored(), "alpha");
    // Null, the empty string, an unknown id, a tool without a factory and a value that is not a
    // string all have to end at the grid with nothing stored.
    for (const Json& state : {Json(nullptr), Json(""), Json("no-such-tool"), Json("gamma"), Json(42)}) {
        // Alpha is opened before each state, so that reaching the grid is a real change and not
        // just where the page already was.
        page->set_sub_state(Json("alpha"));
        page->set_sub_state(state);
        EXPECT_TRUE(page->showing_grid()) << state.dump();
        EXPECT_EQ(stored(), "") << state.dump();
    }
    EXPECT_EQ(navigation.count(), 0);
}

TEST_F(ToolsPageTest, StoringTheHeldValueNeitherSavesNorPublishes) {
    auto page = make_page();
    page->show();
    ASSERT_FALSE(testing::config_file_written(config));
    page->set_sub_state(nullptr);  // already "": nothing to store
    EXPECT_FALSE(testing::config_file_written(config));
    EXPECT_EQ(published, 0);
    page->set_sub_state(Json("alpha"));
    EXPECT_EQ(published, 1);
    // Clears the trace of the first write, so the next check can only see one caused by repeating
    // the same value.
    testing::forget_config_file(config);
    page->set_sub_state(Json("alpha"));
    EXPECT_FALSE(testing::config_file_written(config));
    EXPECT_EQ(published, 1);
}

TEST_F(ToolsPageTest, TheRememberedToolReopensWithoutReportingAndAnUnknownOneIsReset) {
    // Set directly on the configuration, before a page exists, as if left from an earlier session.
    // This bypasses the page, so nothing is published, and the file it writes is forgotten before
    // the check.
    config.set(&AppConfig::tools_active_subtool, std::string("alpha"));
    testing::forget_config_file(config);
    // Never shown or resized: the constructor alone has to reopen the tool.
    auto restored = std::make_unique<ToolsPage>(
        ToolServices{.config = config, .config_path = config_path(), .event_bus = &bus}, tools());
    EXPECT_FALSE(restored->showing_grid());
    EXPECT_EQ(built, 1);
    EXPECT_EQ(published, 0);  // the value was already stored
    EXPECT_FALSE(testing::config_file_written(config));

    // No tool in the list has this id, so the new page falls back to the grid and stores an empty
    // string. That is a real change, hence one write and one event.
    config.set(&AppConfig::tools_active_subtool, std::string("retired-tool"));
    auto reset = make_page();
    EXPECT_TRUE(reset->showing_grid());
    EXPECT_EQ(stored(), "");
    EXPECT_EQ(testing::written_config(config).tools_active_subtool, "");
    EXPECT_EQ(published, 1);
}

TEST_F(ToolsPageTest, AToolThatFailsToBuildLeavesTheGridUsable) {
    // Has to be set before the page is made, because restoring calls beta's factory from the
    // constructor.
    beta_throws = true;
    config.set(&AppConfig::tools_active_subtool, std::string("beta"));
    auto page = make_page();  // restoring the broken tool at construction does not throw
    EXPECT_TRUE(page->showing_grid());
    EXPECT_EQ(stored(), "");
    page->show();
    // Clicking the broken card runs the factory again. The failure must leave neither an open
    // detail view nor a remembered id, and alpha must still open afterwards.
    QTest::mouseClick(page->panels()[1], Qt::LeftButton);
    EXPECT_TRUE(page->showing_grid());
    EXPECT_EQ(stored(), "");
    QTest::mouseClick(page->panels()[0], Qt::LeftButton);
    EXPECT_FALSE(page->showing_grid());
}

TEST_F(ToolsPageTest, CleanupReachesTheToolsMadeSoFar) {
    auto page = make_page();
    // No tool has been built yet, so there is nothing to pass the call on to.
    page->cleanup();
    EXPECT_EQ(cleanups, 0);
    page->set_sub_state(Json("alpha"));
    // Alpha is now behind beta but still has to be cleaned up. Beta is a bare QWidget without the
    // ShellPage interface, so the page has to pass over it.
    page->set_sub_state(Json("beta"));
    page->cleanup();
    EXPECT_EQ(cleanups, 1);
}

TEST_F(ToolsPageTest, TheLoadoutManagerIsMadeOnFirstOpening) {
    // Without a tool list the page uses its built-in set. Showing the cards must not build the
    // loadout page, which stays null until its id is opened.
    ToolsPage page(ToolServices{.config = config, .config_path = config_path(), .event_bus = &bus});
    ASSERT_EQ(page.panels().size(), 2u);
    EXPECT_EQ(page.panels()[1]->tool().title, "Crafting Calculator");
    EXPECT_EQ(page.loadout_page(), nullptr);
    page.set_sub_state(Json("loadout"));
    ASSERT_NE(page.loadout_page(), nullptr);
    EXPECT_EQ(page.detail_title()->text(), "Loadout Manager");
}

}  // namespace
}  // namespace quillane
