// The event log, loot list and skill-gain table in a real grid, offscreen, fed with chat records
// replayed on the bus from a worker thread; the skill reference is a small file in a temp folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <thread>

#include "chat_parser/chat_events.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/main_thread.h"
#include "core/skill_id_map.h"
#include "overlay/grids/custom_grid_layout.h"
#include "overlay/grids/custom_grid_overlay.h"
#include "overlay/grids/grid_widgets_feed.h"
#include "overlay/grids/skill_gain_dialog.h"
#include "support/overlay_test_application.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/shell/main_thread_invoker.h"

namespace quillane {
namespace {

// Agility and Mining, which the tests also gain, are left out on purpose of this list, so a
// category filter meets skills that it can't place.
constexpr const char* SMALL_REFERENCE = R"([
  {"id": 1, "name": "Rifle", "category": "Combat"},
  {"id": 2, "name": "Handgun", "category": "Combat"},
  {"id": 3, "name": "Evade", "category": "Defense"}
])";

// The texts of a row's labels, left to right.
QStringList feed_row_texts(const QWidget* row) {
    // findChildren lists the labels in child order, so the result reads left to right as long as a
    // row creates its labels in that order.
    QStringList texts;
    for (const QLabel* label : row->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) texts << label->text();
    return texts;
}

std::vector<QStringList> feed_rows(const FeedColumn* column) {
    // A null column gives an empty list, the same as a column without rows.
    std::vector<QStringList> out;
    if (column)
        for (QWidget* row : column->rows()) out.push_back(feed_row_texts(row));
    return out;
}

SkillGainEvent gain(const char* skill, double amount, bool attribute = false) {
    return SkillGainEvent{.skill_name = skill, .amount = amount, .is_attribute = attribute};
}

GlobalEvent global(const char* player, const char* target, double value) {
    return GlobalEvent{.player_name = player, .target_name = target, .value = value, .value_unit = "PED"};
}

class FeedWidgetsTest : public ::testing::Test {
protected:
    // Members are initialised before the body runs, so saved_reference_ holds the previous path by
    // the time the body replaces it.
    FeedWidgetsTest() : config_(AppConfig{}, dir_.file("config.json")), saved_reference_(skill_reference_path()) {
        testing::overlay_test_application();
        MainThreadInvoker::install();
        testing::write_file(dir_.file("skill_reference.json"), SMALL_REFERENCE);
        set_skill_reference_path(dir_.file("skill_reference.json"));
    }
    // The reference path is global to the process and would otherwise keep pointing into this
    // test's temp folder.
    ~FeedWidgetsTest() override { set_skill_reference_path(saved_reference_); }

    // Stores a single grid entry under the id "feed" and builds the overlay for that same id. A
    // further call replaces the whole list of custom grids in the config.
    std::unique_ptr<CustomGridOverlay> grid_with(const std::vector<GridLayoutSlot>& placed) {
        Json entry = entry_to_json(new_grid_entry("feed", "Feed", ""));
        entry["cols"] = 20;
        entry["widgets"] = Json::array();
        for (const GridLayoutSlot& slot : placed) entry["widgets"].push_back(slot_to_json(slot));
        config_.set(&AppConfig::custom_grids, Json::array({entry}));
        return std::make_unique<CustomGridOverlay>("feed", config_, config_.path(), bus_, nullptr, nullptr, nullptr,
                                                   nullptr, WidgetRegistryOptions{.allow_plugins = false});
    }

    template <class T>
    static T* widget_at(CustomGridOverlay& grid, std::size_t index) {
        // An index past the last tile and a widget of another type both give null, so callers
        // assert the pointer before they use it.
        if (index >= grid.tiles().size()) return nullptr;
        return dynamic_cast<T*>(grid.tiles()[index].widget.get());
    }

    // Runs the publications on a worker thread, joined before this returns.
    void replay(const std::function<void()>& publications) {
        std::thread worker(publications);
        worker.join();
    }

    // Declared ahead of config_, whose path lies in this folder: members are built in this order
    // and destroyed in reverse, so the folder outlasts the config.
    testing::TempDir dir_;
    SharedConfig config_;
    EventBus bus_;
    std::string saved_reference_;
};

TEST_F(FeedWidgetsTest, EventLogAndLootListFillFromReplayedChatNewestOnTop) {
    auto grid = grid_with(
        {{.id = "com.quillane.event_log", .col = 0, .row = 0}, {.id = "com.quillane.loot_list", .col = 6, .row = 0}});
    auto* log = widget_at<EventLogWidget>(*grid, 0);
    auto* loot = widget_at<LootListWidget>(*grid, 1);
    ASSERT_TRUE(log && loot);
    EXPECT_EQ(log->column()->placeholder()->text(), "No events yet");
    EXPECT_EQ(loot->column()->placeholder()->text(), "No loot yet");

    // A discovery is logged with the word "discovery" in place of an amount, so its value of 0
    // doesn't show.
    GlobalEvent discovery = global("Jo Bloggs", "Iron Stone", 0);
    discovery.global_type = GlobalType::DISCOVERY;
    // All records come from one worker in a fixed order, and the loot group goes last so that its
    // rows can signal that everything before it has arrived.
    replay([&] {
        bus_.publish(EVENT_SKILL_GAIN, gain("Rifle", 0.1234));
        bus_.publish(EVENT_GLOBAL, global("Jo Bloggs", "Atrox Young", 52.3));
        bus_.publish(EVENT_OWN_GLOBAL, global("Me Myself", "Daikiba", 52.5));
        bus_.publish(EVENT_ENHANCER_BREAK, EnhancerBreakEvent{.enhancer_name = "Weapon Damage Enhancer 1"});
        bus_.publish(EVENT_TIER_INCREASE, TierIncreaseEvent{.item_name = "Opalo", .tier = 7.21});
        bus_.publish(EVENT_GLOBAL, discovery);
        bus_.publish(EVENT_SKILL_GAIN, gain("Agility", 2.0, true));
        // A generic publisher's payload of another type fails softly.
        bus_.publish("global", Json{{"player_name", "x"}});
        bus_.publish(EVENT_LOOT_GROUP,
                     LootGroup{.items = {{.item_name = "Shrapnel", .quantity = 1200, .value_ped = 0.12},
                                         {.item_name = "Stim Pack", .quantity = 1, .value_ped = 1.5},
                                         {.item_name = "Animal Oil", .quantity = 25, .value_ped = 1.25}}});
    });
    // Deliveries run in the order they were queued, so once the three loot rows exist, the log has
    // its rows too.
    ASSERT_TRUE(testing::run_events_until([&] { return loot->column()->rows().size() == 3; }));
    EXPECT_EQ(log->column()->placeholder(), nullptr) << "the first row removes the placeholder for good";

    std::vector<QStringList> rows = feed_rows(log->column());
    // Eight records went to the log's events, but the Json one has the wrong type and adds no row.
    ASSERT_EQ(rows.size(), 7u);
    // Drops the first label, the arrival time, because it differs from run to run.
    auto tag_text = [](const QStringList& row) { return row.mid(1).join("|").toStdString(); };
    EXPECT_EQ(tag_text(rows[0]), "[Skill]|+2.0 Agility");
    EXPECT_EQ(tag_text(rows[1]), "[Global]|Jo Bloggs: Iron Stone (discovery)");
    EXPECT_EQ(tag_text(rows[2]), "[Tier]|Opalo → Tier 7.21");
    EXPECT_EQ(tag_text(rows[3]), "[Enhancer]|Weapon Damage Enhancer 1");
    // 52.5 becomes 52 and not 53; the 52.3 in the row below gives 52 under any rounding to the
    // nearest.
    EXPECT_EQ(tag_text(rows[4]), "[Own Global]|Me Myself: Daikiba 52 PED") << "a half goes to the even neighbour";
    EXPECT_EQ(tag_text(rows[5]), "[Global]|Jo Bloggs: Atrox Young 52 PED");
    // The amount keeps its four decimals here, while the 2.0 of the newest row is shown with one.
    EXPECT_EQ(tag_text(rows[6]), "[Skill]|+0.1234 Rifle");
    EXPECT_EQ(rows[6][0].size(), 8) << "the arrival time as HH:MM:SS";

    // Each item of the group goes on top in turn, so the group reads backwards: Shrapnel came
    // first and ends at the bottom. A quantity of 1 gets no "x1".
    EXPECT_EQ(
        feed_rows(loot->column()),
        (std::vector<QStringList>{{"Animal Oil x25", "1.25"}, {"Stim Pack", "1.50"}, {"Shrapnel x1200", "0.12"}}));

    // The caps: 30 events and 20 loot rows, the oldest going first.
    replay([&] {
        // The amounts run from 1 to 31. With a cap of 30, the seven earlier rows and the 1.0 fall
        // out, which leaves 31.0 on top and 2.0 at the bottom.
        for (int i = 0; i < 31; ++i) bus_.publish(EVENT_SKILL_GAIN, gain("Evade", 1.0 + i));
        LootGroup group;
        // Item 0 to Item 24 against a cap of 20 leaves Item 24 down to Item 5.
        for (int i = 0; i < 25; ++i) group.items.push_back({.item_name = "Item " + std::to_string(i), .quantity = 1});
        bus_.publish(EVENT_LOOT_GROUP, group);
    });
    // Waits for a text and not for a row count, since the row that arrives last is the one that
    // proves both replays are through.
    ASSERT_TRUE(testing::run_events_until([&] { return feed_rows(loot->column())[0][0] == "Item 24"; }));
    rows = feed_rows(log->column());
    ASSERT_EQ(rows.size(), 30u);
    EXPECT_EQ(rows.front()[2], "+31.0 Evade");
    EXPECT_EQ(rows.back()[2], "+2.0 Evade");
    const std::vector<QStringList> loot_rows = feed_rows(loot->column());
    ASSERT_EQ(loot_rows.size(), 20u);
    EXPECT_EQ(loot_rows.back()[0], "Item 5");

    // Torn down, queued deliveries go nowhere.
    replay([&] { bus_.publish(EVENT_SKILL_GAIN, gain("Rifle", 5)); });
    // Runs while the gain just replayed is still queued, so teardown has to cope with a pending
    // delivery.
    grid->teardown_widgets();
    EXPECT_EQ(bus_.subscriber_count(EVENT_SKILL_GAIN), 0u);
}

// A loot name wider than its tile is cut with an ellipsis and shows whole in its tooltip; one that
// fits has none. The label's text stays whole.
TEST_F(FeedWidgetsTest, ALootNameTooWideForItsTileIsCutWithItsWholeNameInItsTooltip) {
    auto grid = grid_with({{.id = "com.quillane.loot_list", .col = 0, .row = 0}});
    auto* loot = widget_at<LootListWidget>(*grid, 0);
    ASSERT_TRUE(loot);
    // Without being shown, the grid would not give its rows real widths, and the name could not be
    // compared with its tile.
    grid->show();
    replay([&] {
        bus_.publish(EVENT_LOOT_GROUP, LootGroup{.items = {{.item_name = "Universal Ammo of the Long Northern Hunt",
                                                            .quantity = 31600,
                                                            .value_ped = 3.16},
                                                           {.item_name = "Oil", .quantity = 1, .value_ped = 0.05}}});
    });
    ASSERT_TRUE(testing::run_events_until([&] { return loot->column()->rows().size() == 2; }));
    QCoreApplication::processEvents();  // the rows' layouts give the names their widths
    // The first direct label of a row is its name. value(0) gives null when there is none, hence
    // the asserts before use.
    const auto name_of = [&](std::size_t row) {
        return loot->column()->rows()[row]->findChildren<QLabel*>(Qt::FindDirectChildrenOnly).value(0);
    };
    // Newest is on top: the long name came first in the group, so it sits in row 1 below "Oil".
    QLabel* long_name = name_of(1);
    QLabel* short_name = name_of(0);
    ASSERT_TRUE(long_name && short_name);
    EXPECT_EQ(long_name->text(), "Universal Ammo of the Long Northern Hunt x31600");
    // A precondition of the test: if the whole name fitted, a missing tooltip would be correct and
    // the checks below would mean nothing.
    ASSERT_LT(long_name->width(), long_name->fontMetrics().horizontalAdvance(long_name->text()))
        << "the tile is narrower than the name";
    EXPECT_EQ(long_name->toolTip(), long_name->text());
    EXPECT_EQ(short_name->text(), "Oil");
    EXPECT_TRUE(short_name->toolTip().isEmpty());

    // A name from the chat log that looks like markup shows in its tooltip as written.
    replay([&] {
        bus_.publish(EVENT_LOOT_GROUP, LootGroup{.items = {{.item_name = "<b>Bold</b> Ammo of the Long Northern Hunt",
                                                            .quantity = 2,
                                                            .value_ped = 0.02}}});
    });
    ASSERT_TRUE(testing::run_events_until([&] { return loot->column()->rows().size() == 3; }));
    QCoreApplication::processEvents();
    QLabel* marked = name_of(0);
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->text(), "<b>Bold</b> Ammo of the Long Northern Hunt x2");
    // Qt guesses whether a tooltip is rich text, so the bare name would appear in bold without its
    // tags. Escaping the characters and wrapping them in a paragraph shows them literally, and
    // pre-wrap keeps the spaces.
    EXPECT_EQ(marked->toolTip(),
              "<p style=\"white-space:pre-wrap\">&lt;b&gt;Bold&lt;/b&gt; Ammo of the Long Northern Hunt "
              "x2</p>");
}

// Past their caps the feeds keep the rows they have: each new row takes the oldest row's place on
// top with its own texts, so the column shows the newest rows in order, holds no other widget, and
// a loot name's tooltip follows the name its row shows now.
TEST_F(FeedWidgetsTest, EveryTagOfTheEventLogShowsWhole) {
    auto grid = grid_with({{.id = "com.quillane.event_log", .col = 0, .row = 0}});
    auto* log = widget_at<EventLogWidget>(*grid, 0);
    ASSERT_TRUE(log);
    grid->show();
    // The events go straight to the widget, without the bus or a worker, so the rows exist as soon
    // as the calls return. The name picks the kind of row, so it has to match the payload type.
    log->add_event(std::string(EVENT_OWN_GLOBAL.name), Payload::of(global("Me Myself", "Daikiba", 52.5)));
    log->add_event(std::string(EVENT_GLOBAL.name), Payload::of(global("Jo Bloggs", "Daikiba", 61.0)));
    log->add_event(std::string(EVENT_ENHANCER_BREAK.name), Payload::of(EnhancerBreakEvent{.enhancer_name = "Enh"}));
    log->add_event(std::string(EVENT_TIER_INCREASE.name),
                   Payload::of(TierIncreaseEvent{.item_name = "Item", .tier = 2}));
    log->add_event(std::string(EVENT_SKILL_GAIN.name), Payload::of(gain("Rifle", 1.0)));
    // Lets the pending layout work run, so that the labels measured below have their final widths.
    QCoreApplication::processEvents();

    // Counts the tags that were checked; without it the loop would also pass if it found no label
    // at all.
    int tags = 0;
    for (QWidget* row : log->column()->rows())
        for (const QLabel* label : row->findChildren<QLabel*>())
            if (label->text().startsWith('[')) {
                ++tags;
                // Compares with the contents rectangle and not the full width, because margins
                // take away space that the text can't use.
                EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
                    << label->text().toStdString() << " is cut";
            }
    EXPECT_EQ(tags, 5);
}

TEST_F(FeedWidgetsTest, AFullFeedShowsTheNewestRowsInOrderInTheRowsItHas) {
    auto grid = grid_with(
        {{.id = "com.quillane.event_log", .col = 0, .row = 0}, {.id = "com.quillane.loot_list", .col = 6, .row = 0}});
    auto* log = widget_at<EventLogWidget>(*grid, 0);
    auto* loot = widget_at<LootListWidget>(*grid, 1);
    ASSERT_TRUE(log && loot);
    grid->show();

    // Three kinds in turn, so a new row's kind differs from the oldest row's it replaces.
    const auto add_event = [&](int i) {
        const std::string n = std::to_string(i);
        if (i % 3 == 0) log->add_event("enhancer_break", Payload::of(EnhancerBreakEvent{.enhancer_name = "Enh " + n}));
        if (i % 3 == 1)
            log->add_event("tier_increase", Payload::of(TierIncreaseEvent{.item_name = "Item " + n, .tier = 2}));
        if (i % 3 == 2) log->add_event("skill_gain", Payload::of(gain(("Skill " + n).c_str(), 2.0)));
    };
    // Mirrors add_event: the remainder of i picks the kind and i itself is part of the text, so
    // each row can be traced back to its event.
    const auto expected_row = [](int i) {
        const std::string n = std::to_string(i);
        if (i % 3 == 0) return "[Enhancer]|Enh " + n;
        if (i % 3 == 1) return "[Tier]|Item " + n + " → Tier 2.0";
        return "[Skill]|+2.0 Skill " + n;
    };
    // Exactly fills the log to its cap of 30, so the pointers taken next are the complete set of
    // rows that must be reused.
    for (int i = 0; i < 30; ++i) add_event(i);
    const std::vector<QWidget*> full = log->column()->rows();
    // 45 further events go round the 30 rows one and a half times, so some rows are reused twice.
    for (int i = 30; i < 75; ++i) add_event(i);
    QCoreApplication::processEvents();

    const std::vector<QStringList> rows = feed_rows(log->column());
    ASSERT_EQ(rows.size(), 30u);
    for (std::size_t row = 0; row < rows.size(); ++row) {
        // The last event is 74, so row 0 shows event 74 and row 29 shows event 45.
        EXPECT_EQ(rows[row].mid(1).join("|").toStdString(), expected_row(74 - static_cast<int>(row))) << "row " << row;
        EXPECT_EQ(rows[row][0].size(), 8) << "row " << row << " shows its arrival time";
    }
    // Reuse moves rows to the top and changes their order. Both lists are sorted so that only the
    // set of widgets is compared.
    std::vector<QWidget*> kept = log->column()->rows();
    std::vector<QWidget*> before = full;
    std::sort(kept.begin(), kept.end());
    std::sort(before.begin(), before.end());
    EXPECT_EQ(kept, before) << "the full log reuses its rows";
    // Counts every direct child widget, so a leftover placeholder or a discarded row still
    // attached to the column would show up.
    EXPECT_EQ(log->column()->content()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 30);

    // A full loot list whose oldest row holds a name cut to its width: the short name shown in that
    // row next has no tooltip, and the long name shown in the next oldest has its whole name in it.
    const std::string long_name = "Universal Ammo of the Long Northern Hunt";
    // The long name goes in first and so becomes the oldest row; the 19 short names after it bring
    // the list exactly to its cap of 20.
    LootGroup first{.items = {{.item_name = long_name, .quantity = 1, .value_ped = 3.16}}};
    for (int i = 1; i < 20; ++i) first.items.push_back({.item_name = "Oil " + std::to_string(i), .quantity = 1});
    // Until the column has settled: the scroll bar that twenty rows need is shown and every row has
    // its own height at the viewport's width, so no row is resized later.
    const auto loot_settled = [&] {
        // The content widget sits in the scroll area's viewport, so the scroll area is two parents
        // up. If that nesting changes, the cast gives null and the wait fails instead of reading a
        // wrong widget.
        const QWidget* content = loot->column()->content();
        const auto* scroll = qobject_cast<const QScrollArea*>(content->parentWidget()->parentWidget());
        if (!scroll || !scroll->verticalScrollBar()->isVisible() || content->width() != scroll->viewport()->width())
            return false;
        // A row whose height still differs from its size hint, or whose width differs from the
        // content's, has a resize ahead of it that could change how its name is cut.
        for (const QWidget* row : loot->column()->rows())
            if (row->height() != row->sizeHint().height() || row->width() != content->width()) return false;
        return true;
    };
    loot->add_loot(Payload::of(first));
    ASSERT_TRUE(testing::run_events_until(loot_settled));
    const auto name_in = [&](std::size_t row) {
        return loot->column()->rows()[row]->findChildren<QLabel*>(Qt::FindDirectChildrenOnly).value(0);
    };
    ASSERT_EQ(loot->column()->rows().size(), 20u);
    // Establishes that the oldest row really has a tooltip, since the test is about that tooltip
    // vanishing when the row is reused.
    ASSERT_EQ(name_in(19)->toolTip().toStdString(), long_name) << "the tile is narrower than the long name";

    // "Oil" takes over the row of the old long name, then the new long name takes over the row of
    // "Oil 1". That leaves "Oil 2" as the oldest.
    loot->add_loot(Payload::of(LootGroup{
        .items = {{.item_name = "Oil", .quantity = 1, .value_ped = 0.05}, {.item_name = long_name, .quantity = 1}}}));
    ASSERT_TRUE(testing::run_events_until(loot_settled));
    const std::vector<QStringList> loot_rows = feed_rows(loot->column());
    ASSERT_EQ(loot_rows.size(), 20u);
    EXPECT_EQ(loot_rows[0].join("|").toStdString(), long_name + "|0.00");
    EXPECT_EQ(loot_rows[1].join("|").toStdString(), "Oil|0.05");
    EXPECT_EQ(loot_rows[19].join("|").toStdString(), "Oil 2|0.00");
    // The tooltips must have swapped along with the texts: one appears in a row that had a short
    // name, the other disappears from the row that had the long one.
    EXPECT_EQ(name_in(0)->toolTip().toStdString(), long_name);
    EXPECT_TRUE(name_in(1)->toolTip().isEmpty());
}

class SkillGainWidgetTest : public FeedWidgetsTest {
protected:
    // Builds a new grid with this one widget. A pointer from an earlier call must not be used
    // afterwards, because assigning grid_ destroys the overlay that held it.
    SkillGainWidget* skills(const Json& config) {
        grid_ = grid_with({{.id = "com.quillane.skill_gain", .col = 0, .row = 0, .config = config}});
        return widget_at<SkillGainWidget>(*grid_, 0);
    }
    static std::vector<std::string> names(const SkillGainWidget& w) {
        std::vector<std::string> out;
        for (const auto& [name, total] : w.shown_rows()) out.push_back(name.toStdString());
        return out;
    }
    // As a member of the derived fixture it is destroyed before the base's bus and config, which
    // the overlay was built with.
    std::unique_ptr<CustomGridOverlay> grid_;
};

TEST_F(SkillGainWidgetTest, FiltersCountTheGainsTheyAccept) {
    struct Case {
        const char* name;
        Json config;
        std::vector<std::string> shown;
    };
    // Expected names are ordered by total, largest first: Agility 9, Rifle 3, Evade 2, Mining 1.
    // The Combat case keeps just Rifle, a category mode without a category accepts nothing, and an
    // unknown mode behaves like "all".
    const Case cases[] = {
        {"all", Json::object(), {"Agility", "Rifle", "Evade", "Mining"}},
        {"no attributes", {{"show_attributes", false}}, {"Rifle", "Evade", "Mining"}},
        {"category", {{"mode", "category"}, {"category", "Combat"}}, {"Rifle"}},
        {"empty category", {{"mode", "category"}}, {}},
        {"skills", {{"mode", "skills"}, {"skills", {"Evade", "Mining"}}}, {"Evade", "Mining"}},
        {"unknown mode", {{"mode", "some"}}, {"Agility", "Rifle", "Evade", "Mining"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkillGainWidget* w = skills(c.config);
        ASSERT_TRUE(w);
        replay([&] {
            bus_.publish(EVENT_SKILL_GAIN, gain("Agility", 9.0, true));
            bus_.publish(EVENT_SKILL_GAIN, gain("Rifle", 3.0));
            bus_.publish(EVENT_SKILL_GAIN, gain("Evade", 2.0));
            bus_.publish(EVENT_SKILL_GAIN, gain("Mining", 1.0));
            bus_.publish(EVENT_SKILL_GAIN, gain("Rifle", 0.0));  // no amount
            bus_.publish(EVENT_SKILL_GAIN, gain("", 4.0));       // no name
            bus_.publish(EVENT_SKILL_GAIN, gain("Mining", -1.0));
            bus_.publish(std::string("skill_gain"), Payload::of(5));  // fails softly
        });
        // A marker queued behind the gains.
        bool marker = false;
        // Some cases end with no row at all, so there is no row to wait for. This extra
        // subscription is triggered after the gains, and when it runs they have all been handled.
        const WidgetSubscription sub = w->_subscribe("loot_group", [&](const Payload&) { marker = true; });
        replay([&] { bus_.publish(EVENT_LOOT_GROUP, LootGroup{}); });
        ASSERT_TRUE(testing::run_events_until([&] { return marker; }));
        // The callback refers to the local marker, so the subscription has to end before this pass
        // of the loop does.
        w->_unsubscribe("loot_group", sub);
        EXPECT_EQ(names(*w), c.shown);
        // Uses isHidden() because the grid is never shown: isVisible() would be false for the
        // placeholder in every case.
        EXPECT_EQ(w->placeholder()->isHidden(), !c.shown.empty());
    }
    // A missing reference accepts nothing in category mode.
    set_skill_reference_path(dir_.file("missing.json"));
    // The widget is built after the path has changed, so it is set up against the missing file and
    // finds no category for Rifle, which is otherwise Combat.
    SkillGainWidget* w = skills({{"mode", "category"}, {"category", "Combat"}});
    w->add_gain("Rifle", 1.0, false);
    EXPECT_TRUE(names(*w).empty());
}

TEST_F(SkillGainWidgetTest, RowsSortCapAtThirtyAndTheGoalCountsEveryGain) {
    SkillGainWidget* w = skills({{"goal_total", 500}});
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->goal_bar()->isHidden());
    w->add_gain("Rifle", 0.1234, false);
    w->add_gain("Handgun", 1234.5, false);
    w->add_gain("Evade", 0.5, false);
    w->add_gain("Rifle", 1.0, false);
    // Rifle's two gains add up to 1.1234. Totals show four decimals and a thousands separator.
    EXPECT_EQ(w->shown_rows(), (std::vector<std::pair<QString, QString>>{
                                   {"Handgun", "1,234.5000"}, {"Rifle", "1.1234"}, {"Evade", "0.5000"}}));
    // The total is 1236.1234 of 500, but the bar stops at its full value of 1000 and the
    // percentage at 100.0. The amount in the text is not capped.
    EXPECT_EQ(w->goal_bar()->value(), 1000);
    EXPECT_EQ(w->goal_bar()->format(), "1,236.12 / 500.00  (100.0%)");

    w->on_config_changed({{"sort_by", "recent"}});
    // "recent" means the order in which the skills were first gained, so the 5000 added to Rifle
    // below moves nothing.
    EXPECT_EQ(names(*w), (std::vector<std::string>{"Rifle", "Handgun", "Evade"}));
    w->add_gain("Rifle", 5000, false);
    EXPECT_EQ(names(*w), (std::vector<std::string>{"Rifle", "Handgun", "Evade"})) << "first gains keep their order";
    w->on_config_changed({{"sort_by", "name"}});
    EXPECT_EQ(names(*w), (std::vector<std::string>{"Evade", "Handgun", "Rifle"}));

    // Reset, then the 31st distinct skill: no row, but its amount reaches the goal at once.
    QTest::mouseClick(w->reset_button(), Qt::LeftButton);
    EXPECT_TRUE(names(*w).empty());
    EXPECT_FALSE(w->placeholder()->isHidden());
    // Reset clears the total as well as the rows, while the goal of 500 is a setting and stays.
    EXPECT_EQ(w->goal_bar()->format(), "0.00 / 500.00  (0.0%)");
    w->on_config_changed({{"sort_by", "gain"}});
    // Thirty different names fill the table to its cap; 30 of 500 is 6.0%.
    for (int i = 0; i < 30; ++i) w->add_gain("Skill " + std::to_string(100 + i), 1.0, false);
    EXPECT_EQ(w->goal_bar()->format(), "30.00 / 500.00  (6.0%)");
    // By amount this would be the top row, yet a full table doesn't evict one for it. The tally
    // still takes the gain: 30 + 720 = 750.
    w->add_gain("Late Skill", 720.0, false);
    EXPECT_EQ(w->shown_rows().size(), 30u);
    EXPECT_EQ(w->name_label("Late Skill"), nullptr);
    EXPECT_EQ(w->goal_bar()->format(), "750.00 / 500.00  (100.0%)");
    EXPECT_EQ(w->tally().skill_count(), 31u);

    // A goal of 0 stands for no goal, so the bar is hidden and not shown as full.
    w->on_config_changed({{"goal_total", 0}});
    EXPECT_TRUE(w->goal_bar()->isHidden());
}

TEST_F(SkillGainWidgetTest, LaterRowsTakeTheFontOfTheCellAndGainsReadNoFile) {
    SkillGainWidget* w = skills({{"mode", "category"}, {"category", "Combat"}});
    ASSERT_TRUE(w);
    // Setting up the widget may read the reference itself, so the test compares with this count
    // and not with zero.
    const int reads = w->reference_reads();
    w->add_gain("Rifle", 1.0, false);
    // Rifle's row exists before the resize and Handgun's comes after it. A height of 130 lies in
    // the band from 120 up, so both names must use 11px.
    w->on_resize(300, 130);
    w->add_gain("Handgun", 1.0, false);
    for (int i = 0; i < 100; ++i) w->add_gain("Rifle", 0.01, false);
    EXPECT_EQ(w->reference_reads(), reads) << "gains never read the reference";
    for (const char* skill : {"Rifle", "Handgun"})
        EXPECT_TRUE(w->name_label(skill)->styleSheet().contains("font-size: 11px")) << skill;
    w->on_config_changed({{"category", "Defense"}});
    // A new category needs a fresh look at the reference, and exactly one read is allowed for it.
    EXPECT_EQ(w->reference_reads(), reads + 1);
    w->add_gain("Evade", 1.0, false);
    // The filter applies to new gains and doesn't remove old rows. Rifle leads with 2.0; Handgun
    // and Evade tie at 1.0 and stay in the order they came.
    EXPECT_EQ(names(*w), (std::vector<std::string>{"Rifle", "Handgun", "Evade"})) << "rows gathered so far stay";
}

TEST_F(SkillGainWidgetTest, SettingsDialogOffersTheReferenceAndAnswersItsChoices) {
    std::vector<SkillReferenceEntry> reference = read_skill_reference_entries();
    ASSERT_EQ(reference.size(), 3u);
    SkillGainDialog dialog(Json{{"mode", "skills"}, {"skills", {"Evade"}}, {"goal_total", 0}}, reference,
                           GridSlotHints{.current_colspan = 5, .current_rowspan = 4, .max_cols = 8, .max_rows = 6}, 0,
                           0);
    EXPECT_EQ(dialog.windowTitle(), "Configure Skill Gains");
    // Three entries give two choices, because Rifle and Handgun share a category.
    ASSERT_EQ(dialog.category()->count(), 2);
    EXPECT_EQ(dialog.category()->itemText(0), "Combat");
    EXPECT_EQ(dialog.category()->currentText(), "Combat") << "preselected when unset";
    // The spin box shows this word for a goal of 0, the value that hides the goal bar in the
    // widget.
    EXPECT_EQ(dialog.goal()->text(), "Disabled");
    EXPECT_EQ(dialog.colspan()->maximum(), 8);
    // The search ignores surrounding spaces and letter case, so this finds the "gun" in Handgun
    // and hides the other two.
    dialog.search()->setText("  GUN ");
    QStringList visible;
    for (int i = 0; i < dialog.skills()->count(); ++i)
        if (!dialog.skills()->item(i)->isHidden()) visible << dialog.skills()->item(i)->text();
    EXPECT_EQ(visible, QStringList{"Handgun"});
    // Evade was checked by the settings and is now hidden by the search; it must still be in the
    // result, since the search only affects what is shown.
    dialog.skills()->item(1)->setCheckState(Qt::Checked);  // Handgun, hidden entries still count
    dialog.sort()->setCurrentIndex(2);
    dialog.goal()->setValue(250);
    dialog.rowspan()->setValue(3);
    // The category is returned even though the mode is "skills". The slot size travels under its
    // own key: the colspan is still the 5 from the hints, the rowspan is the edited 3.
    EXPECT_EQ(dialog.result_settings(), (Json{{"mode", "skills"},
                                              {"category", "Combat"},
                                              {"skills", {"Evade", "Handgun"}},
                                              {"show_attributes", true},
                                              {"sort_by", "recent"},
                                              {"goal_total", 250.0},
                                              {"__slot__", {{"colspan", 5}, {"rowspan", 3}}}}));

    // configure() opens it modal; OK answers the settings, Cancel nothing.
    SkillGainWidget* w = skills(Json::object());
    for (bool ok : {true, false}) {
        // configure() blocks in the dialog's own event loop, so the answer has to be queued
        // beforehand. The timer fires inside that loop, when the dialog is the active modal
        // widget.
        QTimer::singleShot(0, [ok] {
            auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(open);
            ok ? open->accept() : open->reject();
        });
        const std::optional<Json> answer = w->configure(nullptr, GridSlotHints{5, 5, 50, 50});
        EXPECT_EQ(answer.has_value(), ok);
        if (answer) {
            // The widget was given empty settings, so the accepted dialog answers with the default
            // mode.
            EXPECT_EQ((*answer)["mode"], "all");
        }
    }
}

}  // namespace
}  // namespace quillane
