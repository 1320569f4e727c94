// The game-state tiles in a real grid, offscreen: detector and hunt events come from scripted
// publishers on a worker thread and reach the tiles on the GUI thread; the exchange price tile
// reads a real exchange store that fetches from a fake web service on 127.0.0.1.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <thread>

#include "api/quillane_client.h"
#include "chat_parser/chat_events.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "exchange/exchange_store.h"
#include "hunt/hunt_events.h"
#include "ocr/detectors/detector_events.h"
#include "overlay/grids/builtin_grid_widgets.h"
#include "overlay/grids/cell_container.h"
#include "overlay/grids/custom_grid_layout.h"
#include "overlay/grids/custom_grid_overlay.h"
#include "overlay/grids/exchange_item_dialog.h"
#include "overlay/grids/exchange_price_widget.h"
#include "overlay/grids/game_state_widgets.h"
#include "overlay/grids/grid_widgets_simple.h"
#include "overlay/overlay_manager.h"
#include "support/fake_backend.h"
#include "support/fake_service.h"
#include "support/log_capture.h"
#include "support/overlay_test_application.h"
#include "support/temp_dir.h"
#include "support/written_config.h"
#include "ui/shell/main_thread_invoker.h"

namespace quillane {
namespace {

// What the tiles show for a name or figure they do not have.
const QString DASH = QString::fromUtf8("\u2014");

// Member order matters: the configuration needs the directory, and the manager needs the
// configuration, the bus and the backend, so each is declared after what it uses. The service
// comes later than the configuration, which is why its address is set in the constructor's body.
// The marker is declared after the bus and is destroyed before it.
class GameStateGridTest : public ::testing::Test {
protected:
    GameStateGridTest() : config_(AppConfig{}, dir_.file("config.json")) {
        testing::overlay_test_application();
        MainThreadInvoker::install();
        config_.set(&AppConfig::quillane_base_url, service_.base_url());
    }

    // Writes a single grid entry "g" over whatever custom_grids held and then builds the overlay
    // that looks this id up, so the entry has to be set first. Plugins are off, so the registry
    // does not depend on what the machine has installed. Without a store, exchange tiles have
    // nothing to read from.
    std::unique_ptr<CustomGridOverlay> grid(const std::string& preset, ExchangeStore* store = nullptr) {
        config_.set(&AppConfig::custom_grids, Json::array({entry_to_json(new_grid_entry("g", "Grid", preset))}));
        WidgetRegistryOptions options{.allow_plugins = false, .builtins = builtin_grid_widgets};
        return std::make_unique<CustomGridOverlay>("g", config_, config_.path(), bus_, nullptr, store, nullptr,
                                                   &manager_, std::move(options));
    }

    // Publishes from a thread of its own, as the engine and the detectors do, then a marker, and
    // waits until the marker reached the GUI thread: grid deliveries keep publication order, so
    // every tile has seen the step's events by then.
    void publish_from_worker(const std::function<void(const EventBus&)>& publish) {
        // The marker subscribes on the first call only. A second subscription would count each
        // marker twice, and the equality below would no longer hold.
        if (!marker_.context()) {
            marker_.setup(WidgetContext{bus_});
            marker_._subscribe("test_marker", [this](const Payload&) { ++markers_seen_; });
        }
        // Both counters run on over the whole test, so the value to wait for is fixed before the
        // worker starts.
        const int expected = ++markers_sent_;
        std::thread worker([&] {
            publish(bus_);
            bus_.publish("test_marker");
        });
        // The worker uses the caller's function and this frame's locals by reference, so it has to
        // end before they do.
        worker.join();
        // Waiting runs the GUI thread's event loop, without which no delivery would arrive. A
        // failed assertion leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return markers_seen_ == expected; }, 10000));
    }

    template <class T>
    static T* tile(CustomGridOverlay& g, std::size_t index) {
        // A bad index throws from at(), while a tile of another class gives null, which is why
        // callers assert the pointer before using it.
        return dynamic_cast<T*>(g.tiles().at(index).widget.get());
    }

    // Reads the configuration back as written, not the copy in memory, so a test sees what would
    // survive a restart. A grid that is not there gives a null Json.
    Json saved_widgets() {
        for (const Json& e : testing::written_config(config_).custom_grids)
            if (e.value("id", std::string()) == "g") return e["widgets"];
        return Json();
    }

    testing::TempDir dir_;
    SharedConfig config_;
    EventBus bus_;
    testing::FakeBackend backend_;
    OverlayManager manager_{config_, &bus_, nullptr, &backend_};
    testing::FakeService service_;
    GridWidget marker_;
    int markers_sent_ = 0;
    int markers_seen_ = 0;
};

TEST_F(GameStateGridTest, TheHuntingPresetHasTheGameStateClasses) {
    auto g = grid("Hunting Tracker");
    ASSERT_EQ(g->tiles().size(), 4u);
    HuntStatsWidget* hunt = tile<HuntStatsWidget>(*g, 0);
    MobInfoWidget* mob = tile<MobInfoWidget>(*g, 1);
    // Both casts must succeed: this is what shows that the preset's first two tiles are of the
    // game-state classes.
    ASSERT_TRUE(hunt && mob);
    EXPECT_EQ(hunt->mob_line()->text(), "No active session");
    EXPECT_EQ(mob->name_line()->text(), "No target");
    EXPECT_EQ(mob->health_bar()->value(), 0);

    const GridWidgetClassPtr cls = g->registry().get_by_id("com.quillane.player_status");
    ASSERT_TRUE(cls);
    EXPECT_EQ(cls->display_name, "Player Status");
    EXPECT_EQ(cls->description, "Shows your current health % and reload bar (requires Player Status detector).");
    EXPECT_EQ(cls->default_colspan, 4);
    EXPECT_EQ(g->registry().get_by_id("com.quillane.hunt_stats")->min_width, 100);
    EXPECT_EQ(g->registry().get_by_id("com.quillane.hunt_stats")->min_height, 80);
}

TEST_F(GameStateGridTest, MobInfoFollowsTheTargetLockDetector) {
    auto g = grid("Hunting Tracker");
    MobInfoWidget* mob = tile<MobInfoWidget>(*g, 1);
    ASSERT_TRUE(mob);
    // The steps build on each other: name and health that a step does not mention must still stand
    // from the one before, so their order cannot be changed freely.
    const struct {
        const char* step;
        std::function<void(const EventBus&)> publish;
        QString name;
        int health;
    } steps[] = {
        {"lock",
         [](const EventBus& b) {
             // 42.7 percent shows as 42: the fraction is cut, not rounded.
             b.publish(EVENT_TARGET_LOCK_UPDATE.name, Json{{"mob_name", "Atrox Young"}, {"hp_pct", 0.427}});
         },
         "Atrox Young", 42},
        {"no name matched, bar beyond full",
         [](const EventBus& b) {
             // A null name means the detector looked and matched nothing, so it replaces the old
             // name. The reading of 150 percent is held at 100.
             b.publish(EVENT_TARGET_LOCK_UPDATE.name, Json{{"mob_name", nullptr}, {"hp_pct", 1.5}});
         },
         "Unknown", 100},
        {"name read", [](const EventBus& b) { b.publish(EVENT_MOB_TARGET_CHANGED, MobTargetChange{"Daikiba"}); },
         "Daikiba", 100},
        {"reading a hair below a percent, no name field",
         [](const EventBus& b) {
             // 0.29 * 100 is 28.999999999999996 in a double, so cutting it directly would show 28.
             // The missing name field, unlike a null one, keeps the name.
             b.publish(EVENT_TARGET_LOCK_UPDATE.name, Json{{"hp_pct", 0.29}});
         },
         "Daikiba", 29},
        {"mistyped reading",
         [](const EventBus& b) {
             // A text in place of the number must be passed over and leave the bar at 29, not set
             // it to 0.
             b.publish(EVENT_TARGET_LOCK_UPDATE.name, Json{{"mob_name", "Daikiba"}, {"hp_pct", "x"}});
         },
         "Daikiba", 29},
        {"below empty",
         [](const EventBus& b) {
             // Negative readings are held at 0, the other end of the bar's range.
             b.publish(EVENT_TARGET_LOCK_UPDATE.name, Json{{"hp_pct", -0.2}});
         },
         "Daikiba", 0},
        {"lost", [](const EventBus& b) { b.publish(EVENT_TARGET_LOCK_LOST); }, "No target", 0},
    };
    for (const auto& s : steps) {
        publish_from_worker(s.publish);
        EXPECT_EQ(mob->name_line()->text(), s.name) << s.step;
        EXPECT_EQ(mob->health_bar()->value(), s.health) << s.step;
    }
    // The last step left the tile without a target, and the placeholder is set apart from a real
    // name by its style.
    EXPECT_TRUE(mob->name_line()->styleSheet().contains("italic"));
}

TEST_F(GameStateGridTest, PlayerStatusKeepsABarWhoseReadingIsNull) {
    auto g = grid("Empty");
    // The spans are given because the expected pixel sizes below hold for this tile only: 6 cells
    // of 20 px each way.
    GridTile* placed = g->add_widget(g->registry().get_by_id("com.quillane.player_status"), Json::object(), 0, 0, 6, 6);
    ASSERT_TRUE(placed);
    auto* status = dynamic_cast<PlayerStatusWidget*>(placed->widget.get());
    ASSERT_TRUE(status);
    // A 120 x 120 tile: the labels are a sixth of the width, the bars a sixth and a ninth of the height.
    EXPECT_EQ(status->hp_label()->width(), 24);
    EXPECT_EQ(status->reload_label()->width(), 42);
    EXPECT_EQ(status->health_bar()->height(), 20);
    // A ninth of 120 is 13.3, and the fraction is dropped.
    EXPECT_EQ(status->reload_bar()->height(), 13);
    EXPECT_TRUE(status->hp_label()->styleSheet().contains("font-size: 11px"));

    // Each bar is updated on its own. A null, missing or mistyped reading keeps the last value,
    // while 0.0 is a real reading and empties the bar. The steps run in order: 80 is set by the
    // first and lasts until the fourth.
    const struct {
        Json reading;
        int health;
        int reload;
    } steps[] = {
        {{{"health_pct", 0.8}, {"reload_pct", 1.0}, {"tool_equipped", true}}, 80, 100},
        {{{"health_pct", nullptr}, {"reload_pct", 0.5}}, 80, 50},
        {{{"reload_pct", 0.25}}, 80, 25},
        {{{"health_pct", 0.0}, {"reload_pct", "full"}}, 0, 25},
        {Json::object(), 0, 25},
    };
    for (const auto& s : steps) {
        publish_from_worker([&](const EventBus& b) { b.publish(EVENT_PLAYER_STATUS_UPDATE.name, s.reading); });
        EXPECT_EQ(status->health_bar()->value(), s.health) << s.reading.dump();
        EXPECT_EQ(status->reload_bar()->value(), s.reload) << s.reading.dump();
    }
    // The update and the loss go out in one step, so the zeros can only stand if the two arrive in
    // the order they were published. Losing the status empties both bars, where a null reading
    // would have kept them.
    publish_from_worker([](const EventBus& b) {
        b.publish(EVENT_PLAYER_STATUS_UPDATE, PlayerStatusUpdate{.health_pct = 0.9});
        b.publish(EVENT_PLAYER_STATUS_LOST);
    });
    EXPECT_EQ(status->health_bar()->value(), 0);
    EXPECT_EQ(status->reload_bar()->value(), 0);
}

// The cost is given in PEC and the loot in PED, 100 PEC to the PED. What is not set here keeps the
// record's defaults.
HuntSessionSummary summary_of(std::int64_t kills, double dealt, double taken, double loot, double cost_pec) {
    HuntSessionSummary summary;
    summary.session_id = "s1";
    summary.totals.kill_count = kills;
    summary.totals.damage_dealt = dealt;
    summary.totals.damage_taken = taken;
    summary.totals.loot_total = loot;
    summary.totals.cost = cost_pec;
    return summary;
}

// What a tile cannot show: each label, button and cell that a long session's figures make too
// small for its text, as "tile id: text (needed in available px)".
std::vector<std::string> clipped_texts(const CustomGridOverlay& g) {
    std::vector<std::string> out;
    for (const GridTile& tile : g.tiles()) {
        const QRect cell = tile.cell->rect();
        for (QWidget* w : tile.cell->findChildren<QWidget*>()) {
            // Asks whether the widget would show if its cell did, so the result does not depend on
            // the window being on screen, and parts a tile hides on purpose are left out.
            if (!w->isVisibleTo(tile.cell)) continue;
            QString text;
            if (auto* label = qobject_cast<QLabel*>(w)) {
                text = label->text();
                if (text.isEmpty()) continue;
                const QFontMetrics metrics(label->font());
                // Wrapped text has no single line width. It counts as 0 wide, so it passes on
                // width, and is judged by the height it needs when broken to the label's own
                // width.
                const int width = label->wordWrap() ? 0 : metrics.horizontalAdvance(text);
                const int height =
                    label->wordWrap() ? label->heightForWidth(label->contentsRect().width()) : metrics.height();
                const QRect room = label->contentsRect();
                if (width > room.width() || height > room.height())
                    out.push_back(fmt::format("{}: {} ({}x{} in {}x{} px)", tile.widget_id, text.toStdString(), width,
                                              height, room.width(), room.height()));
            } else if (!qobject_cast<QPushButton*>(w)) {
                // Bars, frames and other containers are skipped. Buttons go on to the position
                // check only, with their text left empty.
                continue;
            }
            // Brings the widget's rectangle into the cell's coordinates, since it may sit several
            // parents deep. This catches a label that is big enough for its text but is pushed
            // over the tile's edge.
            const QRect placed(w->mapTo(tile.cell, QPoint(0, 0)), w->size());
            if (!cell.contains(placed))
                out.push_back(tile.widget_id + ": " + (text.isEmpty() ? std::string("a button") : text.toStdString()) +
                              " reaches out of its tile");
        }
    }
    return out;
}

TEST_F(GameStateGridTest, EveryPresetsTilesShowALongSessionsFiguresWhole) {
    for (const auto& [name, preset_tiles] : grid_presets()) {
        SCOPED_TRACE(name);
        auto g = grid(name);
        // Shown before measuring, so the tiles are laid out at the sizes they have on screen.
        g->show_overlay();
        // Ten hours, 59 minutes and 59 seconds on the stopwatch.
        for (const GridTile& tile : g->tiles()) {
            if (auto* timer = dynamic_cast<TimerWidget*>(tile.widget.get())) {
                double now = 0;
                // The clock reads a local variable by reference, which lets the test move ten
                // hours ahead without waiting. The variable ends with this block, so the timer is
                // paused before leaving it.
                timer->set_clock([&now] { return now; });
                timer->start();
                now = 10.0 * 3600 + 59 * 60 + 59;
                // Ticks by hand so that the label takes up the new time at once: 39,599 seconds,
                // or 10:59:59.
                timer->tick();
                timer->pause();
            }
        }
        // A strong hunter's long session.
        publish_from_worker([](const EventBus& b) {
            // The cost of 1,234,567 PEC is 12,345.67 PED, the same as the loot, so the return
            // comes to 100 percent while the amounts themselves are long.
            b.publish(EVENT_HUNT_SESSION_UPDATED, summary_of(12345, 1234567.89, 98765.43, 12345.67, 1234567));
            b.publish(EVENT_MOB_TARGET_CHANGED, MobTargetChange{"Atrox Young"});
            TargetLockUpdate lock;
            lock.hp_pct = 0.5;
            lock.mob_name = "Atrox Young";
            b.publish(EVENT_TARGET_LOCK_UPDATE, lock);
            b.publish(EVENT_LOOT_GROUP,
                      LootGroup{.items = {{.item_name = "Shrapnel", .quantity = 123456, .value_ped = 12.3456},
                                          {.item_name = "Animal Oil Residue", .quantity = 25, .value_ped = 0.5}}});
            b.publish(EVENT_SKILL_GAIN, SkillGainEvent{.skill_name = "Anatomy", .amount = 1234.5678});
        });
        // New texts post layout requests. They have to be carried out before measuring, or the
        // labels would be judged by their old sizes.
        QCoreApplication::sendPostedEvents();
        // Compared with an empty list rather than by empty(), so a failure prints which texts did
        // not fit and by how much.
        EXPECT_EQ(clipped_texts(*g), std::vector<std::string>{});
    }
}

TEST_F(GameStateGridTest, AClockAndATimerAtTheirDefaultSpansShowTheWholeTimeAtEveryTileSize) {
    auto g = grid("Empty");
    WidgetRegistry& r = g->registry();
    // No spans are passed here or for the timer, so both tiles take the defaults of their classes;
    // a default too small for the text fails below.
    ASSERT_TRUE(g->add_widget(r.get_by_id("com.quillane.clock"), Json::object(), 0, 0));
    GridTile* placed = g->add_widget(r.get_by_id("com.quillane.timer"), Json::object(), 4, 0);
    ASSERT_TRUE(placed);
    auto* timer = dynamic_cast<TimerWidget*>(placed->widget.get());
    double now = 0;
    timer->set_clock([&now] { return now; });
    timer->start();
    // The time stays at this value from here on, so a later tick shows the same text and each tile
    // size is measured with the same string.
    now = 10.0 * 3600 + 59 * 60 + 59;
    timer->tick();
    g->show_overlay();
    for (int size : {0, 1, 2}) {
        SCOPED_TRACE(size);
        g->set_tile_size(size);
        // Changing the tile size posts layout work that must be done before the labels are
        // measured.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(clipped_texts(*g), std::vector<std::string>{});
    }
}

TEST_F(GameStateGridTest, HuntStatsFollowAScriptedSessionAndStopOnTheAutomaticTimeOut) {
    auto g = grid("Hunting Tracker");
    HuntStatsWidget* hunt = tile<HuntStatsWidget>(*g, 0);
    ASSERT_TRUE(hunt);
    // Joins the five value labels in row order into one string, so a step states all figures at
    // once and a failure shows the whole row. The fifth is the return: loot as a percentage of
    // cost, or a dash while there is no cost.
    const auto values = [hunt] {
        QStringList out;
        for (int row = 0; row < 5; ++row) out << hunt->value_label(row)->text();
        return out.join(" | ").toStdString();
    };
    EXPECT_EQ(values(), "0 | 0.00 | 0.00 | 0.00 PED | " + DASH.toStdString());

    // The tile keeps its state from step to step, so each row lists what must be shown after all
    // steps so far, not only what its own event carries.
    const struct {
        const char* step;
        std::function<void(const EventBus&)> publish;
        QString mob_line;
        std::string figures;
    } steps[] = {
        {"start", [](const EventBus& b) { b.publish(EVENT_HUNT_SESSION_STARTED, HuntSessionStarted{"s1"}); }, DASH,
         "0 | 0.00 | 0.00 | 0.00 PED | \u2014"},
        {"mob", [](const EventBus& b) { b.publish(EVENT_MOB_TARGET_CHANGED, MobTargetChange{"Atrox Young"}); },
         "Atrox Young", "0 | 0.00 | 0.00 | 0.00 PED | \u2014"},
        // 45.50 PED of loot for 2,000 PEC (20 PED) of cost.
        {"summary",
         [](const EventBus& b) { b.publish(EVENT_HUNT_SESSION_UPDATED, summary_of(12, 3456.789, 210, 45.5, 2000)); },
         "Atrox Young", "12 | 3456.79 | 210.00 | 45.50 PED | 227.5%"},
        {"partial summary",
         [](const EventBus& b) {
             // Only the kills are in this payload, so 12 becomes 13 and the other figures stay.
             // Taking the missing ones as zero would wipe the session's totals.
             b.publish(EVENT_HUNT_SESSION_UPDATED.name, Json{{"session_id", "s1"}, {"kills", 13}});
         },
         "Atrox Young", "13 | 3456.79 | 210.00 | 45.50 PED | 227.5%"},
        {"empty summary", [](const EventBus& b) { b.publish(EVENT_HUNT_SESSION_UPDATED.name, Json::object()); },
         "Atrox Young", "13 | 3456.79 | 210.00 | 45.50 PED | 227.5%"},
        {"automatic time-out and the closing summary",
         [](const EventBus& b) {
             // The closing summary comes after the time-out: it must still update the figures,
             // here 50 PED over 20 PED or 250.0%, without making the session look active again.
             // The following start clears the figures but brings back the mob name, which outlives
             // the session.
             b.publish(EVENT_SESSION_AUTO_TIMEOUT, SessionAutoTimeout{"s1", 900});
             b.publish(EVENT_HUNT_SESSION_UPDATED, summary_of(14, 3500, 220, 50, 2000));
         },
         "No active session", "14 | 3500.00 | 220.00 | 50.00 PED | 250.0%"},
        {"next session", [](const EventBus& b) { b.publish(EVENT_HUNT_SESSION_STARTED, HuntSessionStarted{"s2"}); },
         "Atrox Young", "0 | 0.00 | 0.00 | 0.00 PED | \u2014"},
        {"unnamed mob", [](const EventBus& b) { b.publish(EVENT_MOB_TARGET_CHANGED, MobTargetChange{""}); }, DASH,
         "0 | 0.00 | 0.00 | 0.00 PED | \u2014"},
        {"named again", [](const EventBus& b) { b.publish(EVENT_MOB_TARGET_CHANGED, MobTargetChange{"Foul"}); }, "Foul",
         "0 | 0.00 | 0.00 | 0.00 PED | \u2014"},
        {"a change that carries no name",
         [](const EventBus& b) {
             // On a target change a missing name clears the line, as an empty or null one does.
             b.publish(EVENT_MOB_TARGET_CHANGED.name, Json{{"confidence", 0.4}});
         },
         DASH, "0 | 0.00 | 0.00 | 0.00 PED | \u2014"},
        {"a null name",
         [](const EventBus& b) {
             // Sets a name first, because the step before left a dash and the effect of the null
             // could not be seen otherwise.
             b.publish(EVENT_MOB_TARGET_CHANGED, MobTargetChange{"Foul"});
             b.publish(EVENT_MOB_TARGET_CHANGED.name, Json{{"mob_name", nullptr}});
         },
         DASH, "0 | 0.00 | 0.00 | 0.00 PED | \u2014"},
        {"stopped by the user",
         [](const EventBus& b) { b.publish(EVENT_HUNT_SESSION_STOPPED, HuntSessionEvent{"s2"}); }, "No active session",
         "0 | 0.00 | 0.00 | 0.00 PED | \u2014"},
    };
    for (const auto& s : steps) {
        publish_from_worker(s.publish);
        EXPECT_EQ(hunt->mob_line()->text(), s.mob_line) << s.step;
        EXPECT_EQ(values(), s.figures) << s.step;
    }
}

TEST_F(GameStateGridTest, HuntStatsKeepTheirLookAndFontAcrossResizesAndStateChanges) {
    auto g = grid("Empty");
    GridTile* placed = g->add_widget(g->registry().get_by_id("com.quillane.hunt_stats"), Json::object(), 0, 0, 5, 3);
    ASSERT_TRUE(placed);
    auto* hunt = dynamic_cast<HuntStatsWidget*>(placed->widget.get());
    // The mob line is put into its active look first, so that the resizes have a style to
    // preserve.
    publish_from_worker([](const EventBus& b) {
        b.publish(EVENT_HUNT_SESSION_STARTED, HuntSessionStarted{"s1"});
        b.publish(EVENT_MOB_TARGET_CHANGED, MobTargetChange{"Foul"});
    });
    // 100 x 60: label font 9, key labels a third of the width.
    hunt->on_resize(100, 60);
    // Repeats the same size to show that a resize can be applied again without losing the text,
    // the bold weight or the colour.
    hunt->on_resize(100, 60);
    EXPECT_EQ(hunt->mob_line()->text(), "Foul");
    EXPECT_TRUE(hunt->mob_line()->styleSheet().contains("font-weight: bold"));
    EXPECT_TRUE(hunt->mob_line()->styleSheet().contains(C_TEXT));
    EXPECT_EQ(hunt->key_label(0)->width(), 50);
    publish_from_worker([](const EventBus& b) { b.publish(EVENT_HUNT_SESSION_STOPPED, HuntSessionEvent{"s1"}); });
    EXPECT_EQ(hunt->mob_line()->text(), "No active session");
    // The change to the idle look has to carry over the font size of the last resize. A style
    // written without it would lose the 9 px until the tile is resized again.
    EXPECT_TRUE(hunt->mob_line()->styleSheet().contains("font-size: 9px"));
    EXPECT_TRUE(hunt->mob_line()->styleSheet().contains("italic"));
}

// The exchange's item list and price statistics on the fake service.
class ExchangeTileTest : public GameStateGridTest {
protected:
    // The base constructor has already pointed the configuration at the service, so only the
    // answers are missing here. Item 11 has a WAP of 104.5 beside its median, and item 12 a null
    // WAP, so the two cover both choices of price. Items 13 and 14 get no prices and are there for
    // the search.
    ExchangeTileTest() {
        service_.reply("GET", "/api/market/exchange", 200,
                       R"([{"i": 11, "n": "Animal Oil Residue", "t": "Material"},
                           {"i": 12, "n": "Opalo", "t": "Weapon"},
                           {"i": 13, "n": "Oil", "t": "Material"},
                           {"i": 14, "n": "Animal Hide", "t": "Material"}])");
        serve(11, R"({"period": {"median": 103, "p10": 101, "wap": 104.5}, "buy": {"best_markup": 102}})");
        serve(12, R"({"period": {"median": 12.3456, "wap": null}})");
    }

    // Calling this again for an item replaces its earlier answer, which is how a test changes
    // prices or makes the service fail between two refreshes.
    void serve(int item_id, const std::string& body, int status = 200) {
        service_.reply("GET", "/api/market/prices/exchange/" + std::to_string(item_id), status, body);
    }

    // Answers the item dialog that the tile's configure opens: types the query and chooses the
    // first result.
    void choose_in_dialog(CustomGridOverlay& g, std::size_t index, const QString& query) {
        bool answered = false;
        // Queued before configure_slot() is called, because that call does not return until the
        // dialog is closed. The timer fires inside the dialog's own event loop.
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                // The dialog is not handed out by the overlay, so it is looked for among the
                // application's top-level windows, passing over those that are of another class or
                // hidden.
                auto* dialog = qobject_cast<ExchangeItemDialog*>(w);
                if (!dialog || !dialog->isVisible()) continue;
                dialog->search_field()->setText(query);
                // The results fill in once the store's item list has arrived.
                if (!QTest::qWaitFor([dialog] { return dialog->results()->count() > 0; }, 10000)) dialog->reject();
                dialog->choose();
                // If no result came in time, the dialog was rejected and there is nothing to
                // choose, so this stays false and the check after configure_slot() reports it.
                answered = dialog->chosen().has_value();
            }
        });
        g.configure_slot(index);
        EXPECT_TRUE(answered);
    }

    // The store is declared after the client it points to, and both go before the base class's
    // bus, configuration and service.
    QuillaneClient client_{config_, nullptr, &bus_};
    ExchangeStore store_{&client_, &bus_};
};

TEST_F(ExchangeTileTest, LiveMarketTilesShowThePricesOfTheItemsChosenInTheirDialogs) {
    auto g = grid("Live Market", &store_);
    ASSERT_EQ(g->tiles().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        ExchangePriceWidget* price = tile<ExchangePriceWidget>(*g, i);
        ASSERT_TRUE(price);
        EXPECT_EQ(price->price_line()->text(), "No item set");
        EXPECT_EQ(price->name_line()->text(), DASH);
        EXPECT_FALSE(price->connected());
    }
    // A tile without an item must not ask the service for anything.
    EXPECT_EQ(service_.count("GET", "/api/market/prices/exchange/11"), 0u);

    // The dialog finds the list empty and asks for it; the items arrive while it is open.
    choose_in_dialog(*g, 0, "oil res");
    ExchangePriceWidget* oil = tile<ExchangePriceWidget>(*g, 0);
    // The WAP of 104.5 wins over the median of 103 and is shown with two decimals. The price comes
    // by way of the event loop, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return oil->price_line()->text() == "104.50%"; }, 10000))
        << oil->price_line()->text().toStdString();
    EXPECT_EQ(oil->name_line()->text(), "Animal Oil Residue");
    EXPECT_EQ(oil->markup_line()->text(), "WAP");
    EXPECT_TRUE(oil->connected());
    ASSERT_TRUE(oil->refresh_timer());
    // The timer exists as soon as the tile has an item, but runs only while the grid is shown.
    EXPECT_FALSE(oil->refresh_timer()->isActive()) << "the grid was never shown";
    g->show_overlay();
    EXPECT_TRUE(oil->refresh_timer()->isActive());
    EXPECT_EQ(oil->refresh_timer()->interval(), ExchangePriceWidget::REFRESH_INTERVAL_MS);
    // The choice has to reach the written configuration at once, with both number and name, so
    // that the tile can show its name before any list is loaded.
    EXPECT_EQ(saved_widgets()[0]["config"], Json({{"item_id", 11}, {"item_name", "Animal Oil Residue"}}));

    // An item priced by absolute markup without a WAP shows its median with a plus sign.
    choose_in_dialog(*g, 1, "opalo");
    ExchangePriceWidget* opalo = tile<ExchangePriceWidget>(*g, 1);
    // The median 12.3456 is rounded to 12.35. The price answers do not say which form applies: the
    // material above shows a percentage and this weapon an amount with a plus sign.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opalo->price_line()->text() == "+12.35"; }, 10000))
        << opalo->price_line()->text().toStdString();
    EXPECT_EQ(opalo->markup_line()->text(), "Median");

    // A refresh shows the service's new figures; a failing refresh keeps the shown ones.
    serve(11, R"({"period": {"wap": 110}})");
    QSignalSpy announced(&store_, &ExchangeStore::exchange_prices_changed);
    oil->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return oil->price_line()->text() == "110.00%"; }, 10000));
    serve(11, R"({"error": "down"})", 500);
    testing::LogCapture log;
    // Drops the announcements of the earlier requests, so that the one counted below belongs to
    // the failing refresh.
    announced.clear();
    oil->refresh();
    // A failed refresh leaves the price text as it was, so there is no new text to wait for. The
    // store's announcement, which also comes on failure, marks the end of the request instead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return announced.count() == 1; }, 10000));
    EXPECT_TRUE(log.contains("Failed to load exchange prices 11: "));
    EXPECT_EQ(oil->price_line()->text(), "110.00%");

    // Another tile's item does not touch this one; the untouched tiles stay unset.
    EXPECT_EQ(tile<ExchangePriceWidget>(*g, 2)->price_line()->text(), "No item set");
    EXPECT_EQ(tile<ExchangePriceWidget>(*g, 3)->price_line()->text(), "No item set");
}

TEST_F(ExchangeTileTest, ATileWithAnItemReadsItsPricesAtStartAndLetsTheStoreGoAtTeardown) {
    // Builds the entry by hand with the item already in its slot, as a saved grid has it on the
    // next start, so no dialog is involved.
    Json entry = entry_to_json(new_grid_entry("g", "Grid", "Empty"));
    entry["widgets"].push_back(slot_to_json(
        {"com.quillane.exchange_price", 0, 0, 4, 3, Json{{"item_id", 11}, {"item_name", "Animal Oil Residue"}}}));
    config_.set(&AppConfig::custom_grids, Json::array({entry}));
    // The spy has to be connected before the list is requested, or it could miss the signal it
    // waits for.
    QSignalSpy items(&store_, &ExchangeStore::items_changed);
    store_.load_items();
    ASSERT_TRUE(items.wait(10000));
    WidgetRegistryOptions options{.allow_plugins = false, .builtins = builtin_grid_widgets};
    CustomGridOverlay g("g", config_, config_.path(), bus_, nullptr, &store_, nullptr, &manager_, std::move(options));
    ExchangePriceWidget* oil = tile<ExchangePriceWidget>(g, 0);
    ASSERT_TRUE(oil);
    // The event loop has not run since the tile was made, so no answer can have arrived: the name
    // is known and the price still a dash. The grid is never shown here, yet the first read takes
    // place.
    EXPECT_EQ(oil->price_line()->text(), DASH);
    ASSERT_TRUE(QTest::qWaitFor([&] { return oil->price_line()->text() == "104.50%"; }, 10000));
    EXPECT_EQ(oil->get_config(), Json({{"item_id", 11}, {"item_name", "Animal Oil Residue"}}));

    // Teardown cuts the tie to the store and removes the timer, so a later price signal or tick
    // cannot reach a tile that is being taken down.
    g.teardown_widgets();
    EXPECT_FALSE(oil->connected());
    EXPECT_FALSE(oil->refresh_timer());
}

TEST_F(ExchangeTileTest, TilesAskForPricesOnlyWhileTheirGridCanBeSeen) {
    Json entry = entry_to_json(new_grid_entry("g", "Grid", "Empty"));
    // Two tiles with the same item, side by side at columns 0 and 4 with a span of 4, so that
    // pausing is checked for all tiles of the grid and not just the first.
    for (int col : {0, 4})
        entry["widgets"].push_back(
            slot_to_json({"com.quillane.exchange_price", col, 0, 4, 3, Json{{"item_id", 11}, {"item_name", "Oil"}}}));
    config_.set(&AppConfig::custom_grids, Json::array({entry}));
    WidgetRegistryOptions options{.allow_plugins = false, .builtins = builtin_grid_widgets};
    CustomGridOverlay g("g", config_, config_.path(), bus_, nullptr, &store_, nullptr, &manager_, std::move(options));
    ExchangePriceWidget* first = tile<ExchangePriceWidget>(g, 0);
    ExchangePriceWidget* second = tile<ExchangePriceWidget>(g, 1);
    // Adds two booleans, so the result is 0, 1 or 2, and 1 would mean that only one tile followed
    // the grid. It reads both timers and may not be called after the teardown, which removes them.
    const auto timers_running = [&] {
        return first->refresh_timer()->isActive() + second->refresh_timer()->isActive();
    };
    // One request is enough, as the test does not settle whether two tiles with the same item
    // share it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service_.count("GET", "/api/market/prices/exchange/11") >= 1; }, 10000));
    EXPECT_EQ(timers_running(), 0) << "read once at the start, then nothing while hidden";

    g.show_overlay();
    EXPECT_EQ(timers_running(), 2);
    g.hide_button()->click();
    EXPECT_EQ(timers_running(), 0) << "the hide button pauses them";
    g.show_overlay();
    EXPECT_EQ(timers_running(), 2);
    g.hide();  // as the overlay manager hides every overlay when the game loses the foreground
    EXPECT_EQ(timers_running(), 0);
    g.show_overlay();
    // The overlay itself stays open when minified, so the timers cannot depend on the window's
    // visibility alone. Restoring it has to start them again without another show_overlay().
    g.set_minified(true);
    EXPECT_EQ(timers_running(), 0) << "a minified grid shows no tile";
    g.set_minified(false);
    EXPECT_EQ(timers_running(), 2);
    g.teardown_widgets();
    EXPECT_FALSE(first->refresh_timer());
}

TEST_F(ExchangeTileTest, TheItemDialogRanksBySearchScoreAndCancelsToNothing) {
    QSignalSpy items(&store_, &ExchangeStore::items_changed);
    store_.load_items();
    ASSERT_TRUE(items.wait(10000));
    ExchangeItemDialog dialog(store_, QString());
    // With an empty search the dialog offers nothing, although the store already holds four items,
    // and the button stays off.
    EXPECT_EQ(dialog.results()->count(), 0);
    EXPECT_FALSE(dialog.choose_button()->isEnabled());
    dialog.search_field()->setText("oil");
    QStringList shown;
    for (int row = 0; row < dialog.results()->count(); ++row) shown << dialog.results()->item(row)->text();
    // The service lists "Animal Oil Residue" before "Oil", so the order here comes from the score:
    // the exact match goes first. "Animal Hide" and "Opalo" do not match.
    EXPECT_EQ(shown, QStringList({"Oil", "Animal Oil Residue"}));
    // Picks the second row, to show that choose() takes the current row and not simply the best
    // match.
    dialog.results()->setCurrentRow(1);
    dialog.choose();
    ASSERT_TRUE(dialog.chosen());
    EXPECT_EQ(dialog.chosen()->first, 11);
    EXPECT_EQ(dialog.chosen()->second, "Animal Oil Residue");

    ExchangeItemDialog nothing(store_, QString());
    nothing.search_field()->setText("zzz");
    // The list is loaded already, so an empty result is final and needs no wait. Choosing without
    // a row must leave no item, which a caller sees as a cancelled dialog.
    nothing.choose();
    EXPECT_FALSE(nothing.chosen());
}

}  // namespace
}  // namespace quillane
