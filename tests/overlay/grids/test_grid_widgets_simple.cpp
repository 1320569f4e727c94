// The button, clock, stat label and timer in a real grid, offscreen: clocks are the test's own,
// clicks are mouse events, an imported layout's button is the one that must not fire internal
// events.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "core/config.h"
#include "core/event_bus.h"
#include "gui_base/event_catalogue.h"
#include "hunt/hunt_events.h"
#include "overlay/grids/custom_grid_layout.h"
#include "overlay/grids/custom_grid_overlay.h"
#include "overlay/grids/grid_widgets_simple.h"
#include "support/overlay_test_application.h"
#include "support/temp_dir.h"
#include "support/written_config.h"
#include "updater/update_events.h"

namespace quillane {
namespace {

// Shared ground for the tests of the simple widgets. Each test builds its own grid as a local
// variable, so the grid is gone before the bus and the config it refers to are destroyed with the
// fixture.
class SimpleWidgetsTest : public ::testing::Test {
protected:
    // config_ is built from a path inside dir_, which works because dir_ is declared first. The
    // application is set up here because Qt widgets can't be constructed without one.
    SimpleWidgetsTest() : config_(AppConfig{}, dir_.file("config.json")) { testing::overlay_test_application(); }

    // A grid of the built-ins whose entry holds these slots.
    std::unique_ptr<CustomGridOverlay> grid_with(const std::vector<GridLayoutSlot>& placed) {
        // The entry's id "g" must match the id given to the overlay below, since that is how the
        // grid finds its slots in the config.
        Json entry = entry_to_json(new_grid_entry("g", "Grid", ""));
        entry["widgets"] = Json::array();
        for (const GridLayoutSlot& slot : placed) entry["widgets"].push_back(slot_to_json(slot));
        config_.set(&AppConfig::custom_grids, Json::array({entry}));
        GridDialogs dialogs;
        // The path is read when the dialog is asked for, not when the grid is built, so a test can
        // set layout_path_ later, just before it calls import_layout().
        dialogs.open_file = [this](QWidget*, const QString&, const QString&) { return layout_path_; };
        // Answers yes at once; a real question box would wait for a user.
        dialogs.question = [](QWidget*, const QString&, const QString&) { return true; };
        dialogs.notice = [](QWidget*, const char*, const QString&, const QString&) {};
        // With plug-ins disallowed the widgets come from the built-ins alone, so files on the
        // machine can't change the outcome.
        return std::make_unique<CustomGridOverlay>("g", config_, config_.path(), bus_, nullptr, nullptr, nullptr,
                                                   nullptr, WidgetRegistryOptions{.allow_plugins = false},
                                                   std::move(dialogs));
    }

    // Gives the widget of a tile as a T, or null when the index is past the end or the widget has
    // another type, so callers assert the result first. The tile keeps ownership: the pointer
    // dangles once the tile is replaced, unless the caller holds its shared pointer.
    template <class T>
    static T* widget_at(CustomGridOverlay& grid, std::size_t index) {
        // EXPECT_LT records the failure but doesn't return, so the next line must still stop an
        // index that is out of range.
        EXPECT_LT(index, grid.tiles().size());
        if (index >= grid.tiles().size()) return nullptr;
        return dynamic_cast<T*>(grid.tiles()[index].widget.get());
    }

    // Records every publication of the names given, with its payload's JSON form.
    void record(std::initializer_list<std::string> names) {
        // The name is captured by value because the loop variable is gone by the time an event
        // arrives.
        for (const std::string& name : names)
            bus_.subscribe(name, [this, name](const Payload& p) { published_.emplace_back(name, p.to_json()); });
    }

    testing::TempDir dir_;
    SharedConfig config_;
    EventBus bus_;
    QString layout_path_;
    // Pairs of event name and payload in the order of arrival; an event without a payload is
    // stored with a JSON null.
    std::vector<std::pair<std::string, Json>> published_;
};

// Two buttons publish what their settings say, then an import swaps in a button that names an
// event of the program, whose click must stay silent.
TEST_F(SimpleWidgetsTest, ButtonsPublishTheirEventOnClickAndNeverOneOfTheProgramsOwn) {
    // update_apply is recorded too: without a subscriber for it, the empty list expected after the
    // imported button's click would prove nothing.
    record({"custom_grid_button_clicked", "custom_grid_loot_reset", "update_apply"});
    auto grid = grid_with(
        {{.id = "com.quillane.button", .col = 0, .row = 0},
         {.id = "com.quillane.button",
          .col = 3,
          .row = 0,
          .config = {
              {"label", "Reset loot"}, {"event", "custom_grid_loot_reset"}, {"event_data", {{"scope", "all"}}}}}});
    auto* plain = widget_at<ButtonWidget>(*grid, 0);
    auto* custom = widget_at<ButtonWidget>(*grid, 1);
    ASSERT_TRUE(plain && custom);
    // The import below replaces tile 0. This second owner keeps the first button's widget alive,
    // so that plain can still be clicked at the end of the test.
    const std::shared_ptr<GridWidget> keep = grid->tiles()[0].widget;  // outlives its tile
    EXPECT_EQ(plain->button()->text(), "Click");
    EXPECT_EQ(custom->button()->text(), "Reset loot");

    // mouseClick delivers press and release before it returns, and the bus calls its subscribers
    // in the same call, so the results can be checked without running an event loop.
    QTest::mouseClick(plain->button(), Qt::LeftButton);
    QTest::mouseClick(custom->button(), Qt::LeftButton);
    ASSERT_EQ(published_.size(), 2u);
    // The first button has no settings, so it falls back to the default event name and a null
    // payload.
    EXPECT_EQ(published_[0], (std::pair<std::string, Json>{"custom_grid_button_clicked", nullptr}));
    EXPECT_EQ(published_[1], (std::pair<std::string, Json>{"custom_grid_loot_reset", Json{{"scope", "all"}}}));
    // The settings come back complete, with event_data still a nested object and not a string.
    EXPECT_EQ(custom->get_config(),
              (Json{{"label", "Reset loot"}, {"event", "custom_grid_loot_reset"}, {"event_data", {{"scope", "all"}}}}));
    EXPECT_EQ(plain->get_config()["event_data"], nullptr);

    // An imported layout naming the updater's apply event: the click publishes nothing.
    layout_path_ = QString::fromStdString(dir_.file("layout.json"));
    testing::write_file(dir_.file("layout.json"), R"({"version": 1, "cols": 12, "rows": 12, "tile_size": 0,
        "widgets": [{"id": "com.quillane.button", "col": 0, "row": 0,
                     "config": {"label": "Go", "event": "update_apply"}}]})");
    // Takes its file from the open_file dialog above and replaces every tile, so index 0 names a
    // different widget from here on.
    grid->import_layout();
    auto* hostile = widget_at<ButtonWidget>(*grid, 0);
    ASSERT_TRUE(hostile);
    // The label from the file is used, so the layout itself was accepted; the event name is what
    // gets refused, and only at the click.
    EXPECT_EQ(hostile->button()->text(), "Go");
    // Drops the two events recorded earlier, so that an empty list means this click published
    // nothing.
    published_.clear();
    QTest::mouseClick(hostile->button(), Qt::LeftButton);
    EXPECT_TRUE(published_.empty());

    // The replaced tile was torn down: it has no bus to publish on.
    plain->click();
    EXPECT_TRUE(published_.empty());
}

// A name must pass two tests: it starts with the custom_grid_ prefix and it isn't in the program's
// own event catalogue.
TEST_F(SimpleWidgetsTest, OnlyPrefixedNamesOutsideTheEventCatalogueMayBePublished) {
    // Walks the whole catalogue, so an event added there later is covered without touching this
    // test.
    for (const EventInfo& info : ALL_EVENTS) EXPECT_FALSE(button_event_allowed(std::string(info.name))) << info.name;
    EXPECT_FALSE(button_event_allowed(std::string(EVENT_UPDATE_APPLY.name)));
    EXPECT_FALSE(button_event_allowed(""));
    // The prefix is compared with case: a capital C is enough to be refused.
    EXPECT_FALSE(button_event_allowed("Custom_grid_x"));
    EXPECT_TRUE(button_event_allowed("custom_grid_button_clicked"));
    // The bare prefix passes, as nothing is required after it.
    EXPECT_TRUE(button_event_allowed("custom_grid_"));
}

TEST_F(SimpleWidgetsTest, ButtonFontFollowsTheCellHeightWithinItsBounds) {
    // The size is a quarter of the height, cut to a whole number and held between 9 and 16: 63 / 4
    // gives 15, 20 / 4 = 5 is raised to 9, and 400 / 4 = 100 is lowered to 16.
    const std::pair<int, int> cases[] = {{20, 9}, {39, 9}, {40, 10}, {44, 11}, {63, 15}, {64, 16}, {400, 16}};
    for (auto [height, size] : cases) EXPECT_EQ(ButtonWidget::font_size_for(height), size) << height;
    auto grid = grid_with({{.id = "com.quillane.button", .col = 0, .row = 0, .colspan = 3, .rowspan = 4}});
    auto* button = widget_at<ButtonWidget>(*grid, 0);
    ASSERT_TRUE(button);
    // Called directly with a height of 64, so the expected 16px doesn't depend on how large the
    // offscreen grid makes its cells.
    button->on_resize(100, 64);
    EXPECT_TRUE(button->button()->styleSheet().contains("font-size: 16px"))
        << button->button()->styleSheet().toStdString();
}

// The clock's time source is replaced and tick() is called by hand, so the test neither waits a
// second nor depends on the time of day.
TEST_F(SimpleWidgetsTest, ClockShowsTheWallClockAndStopsAtTeardown) {
    auto grid = grid_with({{.id = "com.quillane.clock", .col = 0, .row = 0}});
    auto* clock = widget_at<ClockWidget>(*grid, 0);
    ASSERT_TRUE(clock);
    EXPECT_EQ(clock->timer()->interval(), 1000);
    EXPECT_TRUE(clock->timer()->isActive());
    // Every part has one digit or needs a 24-hour clock, which shows both the zero padding and the
    // hour 14.
    clock->set_wall_clock([] { return QTime(14, 5, 9); });
    clock->tick();
    EXPECT_EQ(clock->time_label()->text(), "14:05:09");
    clock->set_wall_clock([] { return QTime(7, 0, 0); });
    clock->tick();
    EXPECT_EQ(clock->time_label()->text(), "07:00:00");
    grid->teardown_widgets();
    // The widget is still read after teardown, so teardown must stop the timer without freeing the
    // widget or its timer.
    EXPECT_FALSE(clock->timer()->isActive());
}

TEST_F(SimpleWidgetsTest, StatLabelShowsItsSettingsAndSavesTheValueItShows) {
    auto grid = grid_with(
        {{.id = "com.quillane.stat_label", .col = 0, .row = 0, .config = {{"label", "Loot"}, {"color", "#00ff88"}}},
         {.id = "com.quillane.stat_label", .col = 4, .row = 0}});
    auto* loot = widget_at<StatLabelWidget>(*grid, 0);
    // The second label has no settings and shows the defaults.
    auto* plain = widget_at<StatLabelWidget>(*grid, 1);
    ASSERT_TRUE(loot && plain);
    EXPECT_EQ(loot->key_label()->text(), "Loot");
    EXPECT_EQ(loot->value_label()->text(), "—");
    EXPECT_TRUE(loot->value_label()->styleSheet().contains("color: #00ff88"));
    EXPECT_EQ(plain->key_label()->text(), "Stat");

    // The new value lives in the widget until save_widgets() collects its settings; it is then
    // stored as text beside the label and colour.
    loot->set_value("12.5");
    grid->save_widgets();
    const Json saved = testing::written_config(config_).custom_grids[0]["widgets"][0]["config"];
    EXPECT_EQ(saved, (Json{{"label", "Loot"}, {"color", "#00ff88"}, {"value", "12.5"}}));

    // The value is read back from what the label shows. Before create_widget() there is no label,
    // so neither the 3 from the settings nor the 9 appears, and the dash is reported.
    StatLabelWidget unbuilt(Json{{"value", "3"}});
    unbuilt.set_value("9");  // before create_widget: nothing to change
    EXPECT_EQ(unbuilt.get_config()["value"], "—");
}

TEST(StopwatchText, CutsSecondsAndLetsHoursGrow) {
    // Fractions are cut, not rounded: 3725.9 becomes 3725 = 1 * 3600 + 2 * 60 + 5. Hours have no
    // upper limit, so 360000 / 3600 shows 100, and negative times count as zero.
    const std::pair<double, const char*> cases[] = {
        {0, "00:00:00"}, {59.99, "00:00:59"}, {3725.9, "01:02:05"}, {360000, "100:00:00"}, {-4, "00:00:00"}};
    for (auto [seconds, text] : cases) EXPECT_EQ(stopwatch_text(seconds), text) << seconds;
}

// Drives the timer through its buttons and through hunt session events, with time moving only
// where the test adds to now.
TEST_F(SimpleWidgetsTest, TimerRunsPausesResetsAndFollowsHuntSessions) {
    auto grid = grid_with({{.id = "com.quillane.timer", .col = 0, .row = 0}});
    auto* timer = widget_at<TimerWidget>(*grid, 0);
    ASSERT_TRUE(timer);
    double now = 1000;
    // The clock captures now by reference, so each "now +=" below is seen by the widget as that
    // many seconds passing.
    timer->set_clock([&] { return now; });
    EXPECT_EQ(timer->time_label()->text(), "00:00:00");
    EXPECT_EQ(timer->start_button()->toolTip(), "Start");

    // Two presses of start do not restart it; pause while stopped changes nothing.
    QTest::mouseClick(timer->start_button(), Qt::LeftButton);
    now += 100;
    QTest::mouseClick(timer->start_button(), Qt::LeftButton);
    now += 500;
    // The text is brought up to date by tick(). Started at 1000 and read at 1600, it shows 600 s;
    // had the second press restarted the count at 1100, it would show 00:08:20.
    timer->tick();
    EXPECT_EQ(timer->time_label()->text(), "00:10:00");
    QTest::mouseClick(timer->pause_button(), Qt::LeftButton);
    now += 50;
    QTest::mouseClick(timer->pause_button(), Qt::LeftButton);
    // The 50 s after the pause aren't counted, and the second pause press doesn't add them either.
    EXPECT_DOUBLE_EQ(timer->elapsed(), 600);

    // A session start while running shows zero and counts up again.
    QTest::mouseClick(timer->start_button(), Qt::LeftButton);
    // The timer holds 600 s from before and is running; the session start has to drop that sum as
    // well as begin a new run.
    bus_.publish(EVENT_HUNT_SESSION_STARTED, HuntSessionStarted{});
    EXPECT_EQ(timer->time_label()->text(), "00:00:00");
    EXPECT_TRUE(timer->running());
    now += 3725.9;
    timer->tick();
    EXPECT_EQ(timer->time_label()->text(), "01:02:05");

    // A stop, and the engine's time-out, each pause it.
    bus_.publish(EVENT_HUNT_SESSION_STOPPED, HuntSessionEvent{});
    EXPECT_FALSE(timer->running());
    // The timer is paused here, so this start also shows that a session sets a stopped timer
    // running again from zero.
    bus_.publish(EVENT_HUNT_SESSION_STARTED, HuntSessionStarted{});
    now += 10;
    bus_.publish(EVENT_SESSION_AUTO_TIMEOUT, SessionAutoTimeout{});
    EXPECT_FALSE(timer->running());
    now += 10;
    // Ten seconds ran before the time-out and ten more passed after it; only the first ten count.
    EXPECT_DOUBLE_EQ(timer->elapsed(), 10);

    // Reset while running stops at zero.
    QTest::mouseClick(timer->start_button(), Qt::LeftButton);
    // The timer resumed with 10 s and ran 5 more. A reset that merely paused would show 00:00:15.
    now += 5;
    QTest::mouseClick(timer->reset_button(), Qt::LeftButton);
    EXPECT_FALSE(timer->running());
    EXPECT_EQ(timer->time_label()->text(), "00:00:00");

    // After teardown sessions reach it no more.
    grid->teardown_widgets();
    // The widget still exists, so a handler left on the bus would set it running and be caught by
    // the next check.
    bus_.publish(EVENT_HUNT_SESSION_STARTED, HuntSessionStarted{});
    EXPECT_FALSE(timer->running());
}

}  // namespace
}  // namespace quillane
