// The grid overlay with its edit mode, and the grid manager, offscreen: dialogs are answered by
// the test, drags and resizes are mouse events on the tile canvas, the configuration is a real
// file in a temp folder.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include <functional>
#include <stdexcept>

#include "core/config.h"
#include "core/event_bus.h"
#include "overlay/grids/builtin_grid_widgets.h"
#include "overlay/grids/cell_container.h"
#include "overlay/grids/custom_grid_manager_dialog.h"
#include "overlay/grids/custom_grid_overlay.h"
#include "overlay/grids/grid_widget.h"
#include "overlay/overlay_manager.h"
#include "support/app_theme.h"
#include "support/fake_backend.h"
#include "support/log_capture.h"
#include "support/overlay_test_application.h"
#include "support/temp_dir.h"
#include "support/title_bar_geometry.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;

// A tile whose configure answers what the test set.
class ScriptedTile : public GridWidget {
public:
    using GridWidget::GridWidget;
    QWidget* create_widget(QWidget* parent) override { return new QLabel("tile", parent); }
    // The hints are stored before the hook runs, so they are kept even when the hook throws. In
    // that case the exception leaves configure and next_result is not returned.
    std::optional<Json> configure(QWidget*, const GridSlotHints& hints) override {
        last_hints = hints;
        if (during_configure) during_configure();
        return next_result;
    }
    // The tiles are made by the class factory inside the overlay, so the script is static and
    // reaches whichever instance gets configured. It also outlives a test, so a test that sets
    // next_result or during_configure clears it again.
    static inline std::optional<Json> next_result;
    // Runs while the "dialog" is open, as a hot reload might.
    static inline std::function<void()> during_configure;
    static inline GridSlotHints last_hints;
};

// Builds a widget class around ScriptedTile. min_span and max_span apply to columns and rows
// alike, and a max_span of 0 sets no upper limit: test.big has 0 and is placed at 12x12 further
// down.
GridWidgetClassPtr test_class(const char* id, int colspan, int rowspan, int min_span = 1, int max_span = 0) {
    auto cls = std::make_shared<GridWidgetClass>();
    cls->class_name = "ScriptedTile";
    cls->widget_id = id;
    cls->display_name = id;
    cls->default_colspan = colspan;
    cls->default_rowspan = rowspan;
    cls->min_colspan = cls->min_rowspan = min_span;
    cls->max_colspan = cls->max_rowspan = max_span;
    cls->factory = [](const Json& s) { return new ScriptedTile(s); };
    return cls;
}

// Sends a drag step. A move event has no button that caused it, hence NoButton, but the left
// button must be listed as held for the canvas to see a drag. sendEvent delivers synchronously, so
// the canvas has handled the move when this returns.
void send_move(QWidget* target, QPoint pos) {
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), target->mapToGlobal(QPointF(pos)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
}

class CustomGridTest : public ::testing::Test {
protected:
    // The members are built first, in declaration order, so dir_ already exists when config_ takes
    // its path. The application is there before a test body creates its first widget.
    CustomGridTest() : config_(AppConfig{}, dir_.file("config.json")) { testing::overlay_test_application(); }

    // Replaces the whole stored list. Call it before grid(), because an overlay reads its entry
    // when it is constructed.
    void set_grids(Json grids) { config_.set(&AppConfig::custom_grids, std::move(grids)); }

    // Answers each dialog from the fixture's fields and records what was asked. The lambdas
    // capture this, so an overlay made with them must be destroyed before the fixture; the tests
    // hold theirs in local variables.
    GridDialogs dialogs() {
        return GridDialogs{
            .save_file =
                [this](QWidget*, const QString& title, const QString& name, const QString&) {
                    // Saving and opening return the same answer_path_, so an export followed by an
                    // import uses one file without further setup.
                    asked_.push_back(title + ":" + name);
                    return answer_path_;
                },
            .open_file =
                [this](QWidget*, const QString& title, const QString&) {
                    asked_.push_back(title);
                    return answer_path_;
                },
            .question =
                [this](QWidget*, const QString& title, const QString& text) {
                    asked_.push_back(title + ":" + text);
                    // The replace question has its own answer, so a test can accept the
                    // replacement and still decline the questions about single tiles.
                    return title == "Replace Layout" ? answer_yes_ : answer_others_;
                },
            .notice = [this](QWidget*, const char* kind, const QString& title,
                             const QString& text) { notices_.push_back(QString(kind) + "|" + title + "|" + text); },
            .pick_widget =
                [this](QWidget*, WidgetRegistry& r) {
                    // The hook runs before the lookup, so the class returned is the one registered
                    // after whatever the hook changed.
                    if (during_pick_) during_pick_();
                    return pick_ ? r.get_by_id(pick_) : nullptr;
                },
        };
    }

    // Opens an overlay on the fixture's configuration. Plugins are off, so its registry is filled
    // from the list below: the real built-in widgets, which the presets and layout files name,
    // plus three scripted classes.
    std::unique_ptr<CustomGridOverlay> grid(const std::string& id) {
        WidgetRegistryOptions options{
            .allow_plugins = false,
            .builtins =
                [] {
                    std::vector<GridWidgetClassPtr> classes = builtin_grid_widget_classes();
                    // Spans are limited to 2 to 4 on both axes, which gives the resize test a
                    // lower and an upper stop.
                    classes.push_back(test_class("test.spans", 2, 2, 2, 4));
                    classes.push_back(test_class("test.one", 1, 1));
                    // Takes half the columns of a default 12 x 12 grid, so it cannot keep a start
                    // column beyond 6.
                    classes.push_back(test_class("test.big", 6, 5));
                    return builtin_grid_widgets_of(std::move(classes));
                },
        };
        return std::make_unique<CustomGridOverlay>(id, config_, config_.path(), bus_, nullptr, nullptr, nullptr,
                                                   &manager_, std::move(options), dialogs());
    }

    // Reads the entry back from disk after a flush, so the checks see what was written and not
    // just the state in memory. EXPECT is used because a fatal ASSERT needs a function that
    // returns void.
    Json saved_entry(const std::string& id) {
        EXPECT_TRUE(config_.flush());
        for (const Json& e : load_config(config_.path()).custom_grids)
            if (e.value("id", std::string()) == id) return e;
        // An unknown id gives a null value, which then fails the caller's comparison.
        return Json();
    }

    // Gives each tile as "id col,row colspan x rowspan" without the inner spaces, such as
    // "test.spans 4,6 4x2". The strings keep the overlay's list order, so a comparison also
    // notices tiles that changed places in the list.
    static std::vector<std::string> places(const CustomGridOverlay& g) {
        std::vector<std::string> out;
        for (const GridTile& t : g.tiles())
            out.push_back(t.widget_id + " " + std::to_string(t.col) + "," + std::to_string(t.row) + " " +
                          std::to_string(t.colspan) + "x" + std::to_string(t.rowspan));
        return out;
    }

    // The order of these members matters: the folder must exist before config_ and outlive it, and
    // manager_ is handed config_, bus_ and backend_, so it is built after them and destroyed
    // first.
    testing::TempDir dir_;
    SharedConfig config_;
    EventBus bus_;
    testing::FakeBackend backend_;
    OverlayManager manager_{config_, &bus_, nullptr, &backend_};
    QString answer_path_;
    // Answers the "Replace Layout" question; answer_others_ below covers questions with another
    // title.
    bool answer_yes_ = true;
    bool answer_others_ = true;
    // While this is null the picker returns no class.
    const char* pick_ = nullptr;
    std::function<void()> during_pick_;  // runs while the picker is open
    QStringList asked_;
    // Each notice is stored as "kind|title|text".
    QStringList notices_;
};

TEST_F(CustomGridTest, AGridOpensFromItsEntryOrMakesOneAndStaysOnTheDesktop) {
    auto fresh = grid("nobody");
    EXPECT_EQ(fresh->title(), "Custom Grid");
    // Tile size 0 draws 20 pixel cells, so 12 columns give 240. The window adds a title bar of 24
    // pixels, hence 264 in height.
    EXPECT_EQ(fresh->canvas()->size(), QSize(240, 240));
    EXPECT_EQ(fresh->size(), QSize(240, 264));
    // The id has no stored entry, so this save has to create one from the defaults.
    fresh->save_widgets();
    // Comparing the dumped text checks the order of the keys as well as their values.
    EXPECT_EQ(
        saved_entry("nobody").dump(),
        R"({"id":"nobody","name":"Custom Grid","position":[200,200],"cols":12,"rows":12,"tile_size":0,"widgets":[]})");

    // A preset entry saved on a screen that is gone; its unknown tile is skipped.
    Json entry = entry_to_json(new_grid_entry("hunt", "Hunt", "Hunting Tracker"));
    entry["position"] = Json::array({-9000, 7000});
    entry["widgets"].push_back(Json{{"id", "org.gone.widget"}});
    // The preset has four widgets and the unknown one is the fifth, so four tiles are expected
    // below.
    set_grids(Json::array({entry}));
    auto hunt = grid("hunt");
    EXPECT_EQ(hunt->tiles().size(), 4u);
    // Tile size 2 means 40 pixel cells: 12 x 40 = 480, and 480 + 24 for the title bar = 504.
    EXPECT_EQ(hunt->size(), QSize(480, 504)) << "a preset opens with large tiles";
    const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(desktop.intersects(QRect(hunt->pos(), hunt->size()))) << hunt->pos().x() << "," << hunt->pos().y();

    // A click on the title bar without movement minifies and saves the position it has.
    QTest::mouseClick(hunt.get(), Qt::LeftButton, {}, QPoint(60, 10));
    EXPECT_TRUE(hunt->minified());
    EXPECT_EQ(hunt->height(), 24);
    // The window was moved onto the desktop when it opened, so the saved position is that new
    // place and not the stored -9000, 7000.
    EXPECT_EQ(saved_entry("hunt")["position"], Json::array({hunt->pos().x(), hunt->pos().y()}));
    QTest::mouseClick(hunt.get(), Qt::LeftButton, {}, QPoint(60, 10));
    EXPECT_EQ(hunt->size(), QSize(480, 504));

    hunt->rename("Hunting");
    EXPECT_EQ(saved_entry("hunt")["name"], "Hunting");
}

TEST_F(CustomGridTest, DragsSnapRevertOnOverlapAndAlwaysSave) {
    auto g = grid("g");
    WidgetRegistry& r = g->registry();
    // On 20 pixel cells the first tile covers x 0 to 39 and the second x 80 to 119, both in rows 0
    // and 1.
    g->add_widget(r.get_by_id("test.spans"), Json::object(), 0, 0);
    g->add_widget(r.get_by_id("test.spans"), Json::object(), 4, 0);
    // The drags below need edit mode, which also creates the panel.
    g->set_edit_mode(true);
    ASSERT_TRUE(g->edit_panel());
    EXPECT_TRUE(g->edit_panel()->isVisible());
    EXPECT_EQ(g->edit_panel()->pos(), QPoint(g->x() + g->width() + 4, g->y()));
    QWidget* canvas = g->canvas();

    // The cases run in sequence on the same tile, so each starts where the one before left it.
    // to_x counts from the tile's left edge at that moment.
    struct DragCase {
        const char* name;
        int to_x;  // the pointer's x at the release; the press is at (20, 20)
        const char* expected;
    };
    // A shift of 60 pixels puts the tile on columns 3 and 4, and column 4 is taken. The two
    // half-way cases belong together: 8.5 becoming 8 rules out rounding up, and 1.5 becoming 2
    // rules out rounding down. The third starts at column 8, so 160 is subtracted to land at x =
    // 30.
    const DragCase cases[] = {
        {"over the other tile: back", 20 + 60, "test.spans 0,0 2x2"},
        {"x = 170 is 8.5 tiles: even", 20 + 170, "test.spans 8,0 2x2"},
        {"x = 30 is 1.5 tiles: even", 20 + 30 - 160, "test.spans 2,0 2x2"},
    };
    const int expected_saves_col[] = {0, 8, 2};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Empties the stored widgets first, so a column found on disk afterwards must come from
        // this drag's own save, including the one that was reverted.
        config_.update([](AppConfig& c) { c.custom_grids[0]["widgets"] = Json::array(); });
        const GridTile& first = g->tiles()[0];
        const QPoint press = first.cell->pos() + QPoint(20, 20);
        QTest::mousePress(canvas, Qt::LeftButton, {}, press);
        // The press was 20 pixels into the tile, so the tile's left edge follows at pointer x
        // minus 20. With y kept at 20 the row does not change.
        send_move(canvas, QPoint(cases[i].to_x + (first.cell->x()), 20));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(cases[i].to_x + first.cell->x(), 20));
        EXPECT_EQ(places(*g)[0], cases[i].expected);
        EXPECT_EQ(saved_entry("g")["widgets"][0]["col"], expected_saves_col[i]) << "saved even when reverted";
    }
}

TEST_F(CustomGridTest, ResizesKeepTheWidgetsSpansAndTheGrid) {
    auto g = grid("g");
    // At 20 pixels per cell this tile covers 120 to 159 on both axes, so a press at x = 122 takes
    // hold of its west edge.
    g->add_widget(g->registry().get_by_id("test.spans"), Json::object(), 6, 6);
    g->set_edit_mode(true);
    QWidget* canvas = g->canvas();
    // The west edge dragged far left stops 4 columns before the fixed right edge.
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(122, 140));
    send_move(canvas, QPoint(0, 140));
    // The right edge stays at column 8 and the class allows 4 columns, so the left edge stops at
    // column 4, which is x = 80. This is checked before the release, while the mouse button is
    // still down.
    EXPECT_EQ(g->tiles()[0].cell->geometry(), QRect(80, 120, 80, 40)) << "the preview";
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(0, 140));
    EXPECT_EQ(places(*g)[0], "test.spans 4,6 4x2");
    // The south-east corner dragged inward stops at the minimum spans.
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(159, 159));
    // The tile now spans x 80 to 159 and y 120 to 159. The pointer ends one pixel from its top
    // left corner, which would leave almost no size, so the minimum of 2 x 2 applies.
    send_move(canvas, QPoint(81, 121));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(81, 121));
    EXPECT_EQ(places(*g)[0], "test.spans 4,6 2x2");
    EXPECT_EQ(saved_entry("g")["widgets"][0]["colspan"], 2);
}

TEST_F(CustomGridTest, ContextMenuEntriesAddReplaceMoveConfigureAndRemove) {
    auto g = grid("g");
    g->add_widget(g->registry().get_by_id("test.one"), Json::object(), 11, 0);
    g->add_widget(g->registry().get_by_id("test.one"), Json::object(), 0, 5);
    g->set_edit_mode(true);
    QStringList offered;
    QString choice;
    // Stands in for the popup menu: it notes the entries offered and returns the text of the one
    // to trigger. An empty text triggers nothing.
    g->set_menu_answer([&](const QStringList& entries) {
        offered = entries;
        return choice;
    });
    // The choice is set before the press because the menu is answered while the press is being
    // handled.
    auto right_click = [&](QPoint at, const char* entry) {
        choice = QString::fromUtf8(entry);
        QTest::mousePress(g->canvas(), Qt::RightButton, {}, at);
    };

    // Pixel 100, 100 is cell 5, 5, which no tile covers, so adding is the one entry offered.
    right_click(QPoint(100, 100), "");
    EXPECT_EQ(offered, QStringList{QString::fromUtf8("Add Widget here\u2026")});
    QTest::mouseDClick(g->canvas(), Qt::LeftButton, {}, QPoint(100, 100));  // nothing to configure

    // Pixel 5, 105 lies in column 0, row 5, on the second tile.
    right_click(QPoint(5, 105), "Move left");
    EXPECT_EQ(offered.size(), 7);
    EXPECT_EQ(places(*g)[1], "test.one 0,5 1x1") << "column 0 stays";
    right_click(QPoint(5, 105), "Move up");
    EXPECT_EQ(places(*g)[1], "test.one 0,4 1x1");
    EXPECT_EQ(saved_entry("g")["widgets"][1]["row"], 4);

    // A 1 x 1 tile in the last column replaced by a 6 x 5 widget moves left until it fits.
    pick_ = "test.big";
    // Pixel 225 is column 11, the first tile. Six columns fit up to start column 12 - 6 = 6. The
    // replacement goes to the end of the list, which leaves test.one at index 0.
    right_click(QPoint(225, 5), "Replace\u2026");
    EXPECT_EQ(places(*g), (std::vector<std::string>{"test.one 0,4 1x1", "test.big 6,0 6x5"}));

    // Configure: "__slot__" with colspan 0 keeps the column span; the rest reaches the widget.
    ScriptedTile::next_result = Json{{"__slot__", {{"colspan", 0}, {"rowspan", 3}}}, {"text", "hi"}};
    QTest::mouseDClick(g->canvas(), Qt::LeftButton, {}, QPoint(125, 5));
    // The hint is the room from the tile's own column to the grid's edge: 12 - 6 = 6.
    EXPECT_EQ(ScriptedTile::last_hints.max_cols, 6);
    EXPECT_EQ(places(*g)[1], "test.big 6,0 6x3");
    // "__slot__" is taken out of the answer before the rest is stored as the widget's
    // configuration.
    EXPECT_EQ(saved_entry("g")["widgets"][1]["config"], (Json{{"text", "hi"}}));
    ScriptedTile::next_result.reset();

    pick_ = "test.spans";
    // Cell 5, 10 leaves exactly rows 10 and 11 for the 2 x 2 widget, so it fits without being
    // moved.
    right_click(QPoint(100, 200), "Add Widget here\u2026");
    EXPECT_EQ(places(*g).back(), "test.spans 5,10 2x2");
    right_click(QPoint(105, 205), "Remove");
    EXPECT_EQ(g->tiles().size(), 2u);
    EXPECT_EQ(saved_entry("g")["widgets"].size(), 2u);
}

TEST_F(CustomGridTest, PanelControlsChangeTheGridWithinItsLimits) {
    auto g = grid("g");
    // The explicit 12 x 12 spans override the class default of 6 x 5 and fill the whole grid, so
    // not even a 1 x 1 widget finds room.
    g->add_widget(g->registry().get_by_id("test.big"), Json::object(), 0, 0, 12, 12);
    g->set_edit_mode(true);
    GridEditPanel* panel = g->edit_panel();
    pick_ = "test.one";
    panel->add->click();
    EXPECT_EQ(notices_, QStringList{"information|No Space|No free space for this widget."});
    EXPECT_EQ(g->tiles().size(), 1u);

    panel->size_buttons[2]->click();
    EXPECT_EQ(g->size(), QSize(480, 504));
    EXPECT_EQ(saved_entry("g")["tile_size"], 2);
    // This button adds a column per click. 12 + 60 would be 72, and the count stops at 50.
    for (int i = 0; i < 60; ++i) panel->steppers[1]->click();
    EXPECT_EQ(saved_entry("g")["cols"], 50);
    EXPECT_EQ(panel->cols_label->text(), "50");
    // This button removes a row per click, and the count stops at 1 after eleven clicks; the
    // others have no effect.
    for (int i = 0; i < 60; ++i) panel->steppers[2]->click();
    EXPECT_EQ(saved_entry("g")["rows"], 1);
    EXPECT_EQ(places(*g)[0], "test.big 0,0 12x12") << "tiles outside the grid stay in place";
    g->set_edit_mode(false);
    EXPECT_FALSE(panel->isVisible());
}

// Walks through the ways a grid can disappear and return. The panel must be visible only while the
// grid is shown, expanded and in edit mode, so each step changes one of these conditions.
TEST_F(CustomGridTest, TheEditPanelGoesAndComesBackWithItsGrid) {
    auto g = grid("g");
    g->show_overlay();
    g->set_edit_mode(true);
    GridEditPanel* panel = g->edit_panel();
    ASSERT_TRUE(panel && panel->isVisible());

    g->hide_button()->click();
    EXPECT_FALSE(g->isVisible());
    EXPECT_FALSE(panel->isVisible()) << "the hide button takes the panel along";
    g->show_overlay();
    EXPECT_TRUE(panel->isVisible()) << "back with its grid while editing";
    // The position is checked again after the return, since the panel has to stand beside the grid
    // and not just be visible.
    EXPECT_EQ(panel->pos(), QPoint(g->x() + g->width() + 4, g->y()));

    // The manager hides every overlay when the game loses the foreground.
    g->hide();
    EXPECT_FALSE(panel->isVisible());
    g->show_overlay();
    ASSERT_TRUE(panel->isVisible());

    // Minified, it stays away across a hide and show; expanding brings it back.
    g->set_minified(true);
    EXPECT_FALSE(panel->isVisible());
    g->hide();
    g->show_overlay();
    EXPECT_FALSE(panel->isVisible());
    g->set_minified(false);
    EXPECT_TRUE(panel->isVisible());

    g->set_edit_mode(false);
    g->hide();
    g->show_overlay();
    EXPECT_FALSE(panel->isVisible()) << "outside edit mode a show brings no panel";
}

// Slots are addressed by index, but a dialog can let other code reorder or remove tiles before it
// returns. These cases check that the operation holds on to the tile chosen at the call and does
// not look the index up again afterwards.
TEST_F(CustomGridTest, ReplaceAndConfigureFollowTheirTileAcrossADialogThatReordersTheGrid) {
    auto g = grid("g");
    WidgetRegistry& r = g->registry();
    g->add_widget(r.get_by_id("test.big"), Json::object(), 0, 0);
    g->add_widget(r.get_by_id("test.one"), Json::object(), 11, 11);
    // A hot reload of the big tile's class while the picker is open puts it last in the list.
    during_pick_ = [&] { g->hot_swap("test.big"); };
    pick_ = "test.spans";
    // Slot 1 is test.one at the call. The reload turns the order into test.one, test.big, so index
    // 1 would then mean the wrong tile. The 2 x 2 replacement does not fit at 11, 11 and shifts to
    // 10, 10.
    g->replace_slot(1);
    EXPECT_EQ(places(*g), (std::vector<std::string>{"test.big 0,0 6x5", "test.spans 10,10 2x2"}))
        << "the chosen tile is the one replaced";

    // The chosen tile went while the picker was open: nothing is replaced or added.
    during_pick_ = [&] { g->remove_slot(1); };
    g->replace_slot(1);
    EXPECT_EQ(places(*g), (std::vector<std::string>{"test.big 0,0 6x5"}));
    // The hook would otherwise run again at the next pick and remove another tile.
    during_pick_ = nullptr;

    // A configure that fails after the dialog reordered the tiles names the right widget.
    g->add_widget(r.get_by_id("test.one"), Json::object(), 11, 11);
    testing::LogCapture logs;
    // Reloading test.one leaves it last, then reloading test.big moves that behind it, so index 1
    // points at test.big by the time the exception is thrown.
    ScriptedTile::during_configure = [&] {
        g->hot_swap("test.one");
        g->hot_swap("test.big");
        throw std::runtime_error("dialog broke");
    };
    // The exception must not get out of this call; it ends up as a log line, which is checked
    // below.
    g->configure_slot(1);
    ScriptedTile::during_configure = nullptr;
    EXPECT_TRUE(logs.contains("Widget test.one configure() failed: dialog broke"));
}

TEST_F(CustomGridTest, AGridHoldsAsManyTilesAsItsCanvasCanAndRefusesTheRestWithAMessage) {
    Json many = Json::array();
    // The columns and rows run through all 2500 cells of a 50 x 50 grid and then start over, 40
    // times in all. The first 2500 entries therefore fill every cell once, and the later ones
    // repeat them.
    for (int i = 0; i < 100000; ++i) many.push_back(Json{{"id", "test.one"}, {"col", i % 50}, {"row", i / 50 % 50}});
    testing::write_file(dir_.file("many.json"), Json{{"cols", 50}, {"rows", 50}, {"widgets", many}}.dump());
    auto g = grid("g");
    answer_path_ = QString::fromStdString(dir_.file("many.json"));
    g->import_layout();
    EXPECT_EQ(g->tiles().size(), GRID_MAX_TILES);
    ASSERT_EQ(notices_.size(), 1);
    EXPECT_EQ(notices_[0],
              "warning|Import Layout|This layout has 100000 tiles; a grid holds at most 2500. The first 2500 were "
              "read and the other 97500 left out.");
    EXPECT_EQ(saved_entry("g")["widgets"].size(), GRID_MAX_TILES);
    pick_ = "test.one";
    // The position is given directly, so this path must respect the limit as well as the panel's
    // add button.
    g->add_widget_at(std::pair{0, 0});
    EXPECT_EQ(g->tiles().size(), GRID_MAX_TILES) << "a full grid takes no further tile";
    EXPECT_EQ(notices_.back(), "information|No Space|No free space for this widget.");

    // A stored list that grew past the limit opens with the limit.
    config_.update([&](AppConfig& c) { c.custom_grids[0]["widgets"] = many; });
    // The first overlay is gone before the log capture starts, so the captured lines come from
    // opening the stored list again.
    g.reset();
    testing::LogCapture logs;
    auto again = grid("g");
    EXPECT_EQ(again->tiles().size(), GRID_MAX_TILES);
    EXPECT_TRUE(logs.contains("Grid 'g': 97500 stored tile(s) left out; a grid holds at most 2500 tiles"));
}

TEST_F(CustomGridTest, LayoutFilesRoundTripAndMalformedOnesAreRefused) {
    Json a = entry_to_json(new_grid_entry("a", "Source", "Skill Progress"));
    // Columns and tile size differ from what a preset entry starts with, so finding 14 and 1 in
    // the target proves that they came from the file.
    a["cols"] = 14;
    a["tile_size"] = 1;
    Json b = entry_to_json(new_grid_entry("b", "Target", "Mining Tracker"));
    set_grids(Json::array({a, b}));
    auto source = grid("a");
    auto target = grid("b");
    answer_path_ = QString::fromStdString(dir_.file("layout.json"));
    source->export_layout();
    EXPECT_EQ(asked_.back(), "Export Layout:custom_grid_layout.json");
    target->import_layout();
    EXPECT_TRUE(asked_.back().startsWith("Replace Layout:This will replace your current layout. Continue?"));
    EXPECT_EQ(places(*target), places(*source));
    // An import takes over the columns, tile size and widgets, while the target keeps its own name
    // and position.
    const Json saved = saved_entry("b");
    EXPECT_EQ(saved["name"], "Target");
    EXPECT_EQ(saved["position"], Json::array({220, 220}));
    EXPECT_EQ(saved["cols"], 14);
    EXPECT_EQ(saved["tile_size"], 1);
    EXPECT_EQ(saved["widgets"][1]["config"], (Json{{"text", "Skill Goals"}}));

    struct FileCase {
        const char* name;
        const char* text;
        const char* notice;  // empty: imported
    };
    // Files that parse but have the wrong shape give a warning; a parse failure or a number out of
    // range gives a critical notice. 1e999 is larger than a double can hold, so it must be refused
    // and not become infinity. The notices are compared as prefixes, which leaves the parser's own
    // wording open.
    const FileCase cases[] = {
        {"a list", "[]", "warning|Import Failed|Invalid layout file."},
        {"no widgets", R"({"cols": 8})", "warning|Import Failed|Invalid layout file."},
        {"wrong types", R"({"cols": [1], "widgets": []})", "warning|Import Failed|Invalid layout file."},
        {"no JSON", "{", "critical|Import Failed|"},
        {"cols beyond every number", R"({"cols": 1e999, "widgets": []})",
         "critical|Import Failed|cols: expected a number, got 1e999 (out of range)"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_file(dir_.file("bad.json"), c.text);
        answer_path_ = QString::fromStdString(dir_.file("bad.json"));
        // Cleared for each file, so the count below belongs to this import alone.
        notices_.clear();
        target->import_layout();
        ASSERT_EQ(notices_.size(), 1);
        EXPECT_TRUE(notices_[0].startsWith(c.notice)) << notices_[0].toStdString();
        EXPECT_EQ(places(*target), places(*source)) << "unchanged";
    }

    // Clamped counts; "12" as text; a tile that reads a file is asked about and left out on No.
    testing::write_file(dir_.file("odd.json"),
                        R"({"cols": 2, "rows": 0, "tile_size": 7, "widgets": [
                            {"id": "com.quillane.label", "col": "1"},
                            {"id": "com.quillane.label", "col": 1, "config": {"path": "/home/me/secret.txt"}},
                            {"id": "com.quillane.timer", "col": 0}]})");
    answer_path_ = QString::fromStdString(dir_.file("odd.json"));
    answer_yes_ = false;
    target->import_layout();
    EXPECT_TRUE(asked_.back().startsWith("Replace Layout:"));
    EXPECT_EQ(places(*target), places(*source)) << "No to the replace question changes nothing";
    answer_yes_ = true;
    answer_others_ = false;
    // Starts the record afresh, so the count below covers this import and not the declined one
    // before it.
    asked_.clear();
    target->import_layout();
    int asked = 0;
    for (const QString& q : asked_)
        if (q.contains("/home/me/secret.txt")) ++asked;
    EXPECT_EQ(asked, 1);
    // The timer has no spans in the file and gets 4 x 3, although the imported grid ends up with a
    // single row.
    EXPECT_EQ(places(*target), (std::vector<std::string>{"com.quillane.timer 0,0 4x3"}))
        << "the text column and the declined tile are left out";
    // The counts are brought into range instead of being refused: 2 columns become 4, 0 rows
    // become 1 and tile size 7 becomes 2.
    EXPECT_EQ(saved_entry("b")["cols"], 4);
    EXPECT_EQ(saved_entry("b")["rows"], 1);
    EXPECT_EQ(saved_entry("b")["tile_size"], 2);
    // A number written as text is accepted for the grid's column count, unlike for a tile's column
    // above.
    testing::write_file(dir_.file("text.json"), R"({"cols": "12", "widgets": []})");
    answer_path_ = QString::fromStdString(dir_.file("text.json"));
    target->import_layout();
    EXPECT_EQ(saved_entry("b")["cols"], 12);

    // An export into a folder that is gone says why.
    answer_path_ = QString::fromStdString(dir_.file("gone/layout.json"));
    notices_.clear();
    source->export_layout();
    ASSERT_EQ(notices_.size(), 1);
    EXPECT_TRUE(notices_[0].startsWith("critical|Export Failed|"));
}

// ---- manager ----

class GridManagerTest : public CustomGridTest {};

TEST_F(GridManagerTest, NewGridsRowsRenameAndDelete) {
    CustomGridManagerDialog dialog(config_);
    dialog.refresh_rows();
    // The dialog is not shown in this test, so isVisible would be false for all its children.
    // isHidden still tells which of them were hidden on purpose.
    EXPECT_FALSE(dialog.empty_label()->isHidden());
    EXPECT_EQ(dialog.empty_label()->text(), "No grids yet. Click \"+ New Grid\" to create one.");
    EXPECT_TRUE(dialog.scroll_area()->isHidden());

    // The new-grid dialog: a blank name keeps it open; a padded one is trimmed.
    NewGridDialog ask;
    ask.name_edit()->setText("   ");
    ask.try_create();
    EXPECT_NE(ask.result(), QDialog::Accepted);
    EXPECT_TRUE(ask.name_edit()->styleSheet().contains("#aa4444"));
    ask.name_edit()->setText("  Farm  ");
    ask.preset_box()->setCurrentText("Live Market");
    ask.try_create();
    EXPECT_EQ(ask.result(), QDialog::Accepted);
    const auto answer = ask.result_data();
    EXPECT_EQ(answer.first, "Farm");

    QStringList opened;
    QObject::connect(&dialog, &CustomGridManagerDialog::open_grid, [&](const QString& id) { opened << id; });
    // The query reads the list that the open signal fills, so a grid counts as open once its
    // opening was requested.
    dialog.set_open_state_query([&](const std::string& id) { return opened.contains(QString::fromStdString(id)); });
    // Returns the answer collected above, so creating a grid does not wait for a modal dialog.
    dialog.set_new_grid_runner([&](QWidget*) { return answer; });
    const std::string id = dialog.create_grid();
    ASSERT_EQ(opened, QStringList{QString::fromStdString(id)});
    EXPECT_EQ(id.size(), 36u);
    ASSERT_TRUE(config_.flush());
    const Json saved = load_config(config_.path()).custom_grids;
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]["name"], "Farm");
    EXPECT_EQ(saved[0]["position"], Json::array({220, 220}));
    EXPECT_EQ(saved[0]["tile_size"], 2) << "large tiles, which show the preset's content";
    EXPECT_EQ(saved[0]["widgets"].size(), 4u);
    dialog.refresh_rows();  // the owner's rebuild after opening
    ASSERT_EQ(dialog.row_count(), 1);
    GridManagerRow* row = dialog.rows()[0];
    // The label follows from the open-state query, which now reports this grid as open.
    EXPECT_EQ(row->toggle_button()->text(), "Close");

    QStringList renames;
    QObject::connect(&dialog, &CustomGridManagerDialog::grid_renamed,
                     [&](const QString& gid, const QString& name) { renames << gid + "=" + name; });
    // A blank name ends the rename without a signal and leaves the old name on the label.
    row->start_rename();
    row->name_edit()->setText("   ");
    row->commit_rename();
    EXPECT_TRUE(renames.isEmpty());
    EXPECT_EQ(row->name_label()->text(), "Farm");
    row->start_rename();
    row->name_edit()->setText(" Mine ");
    row->commit_rename();
    row->commit_rename();  // the loss of focus after Return
    // Exactly one signal is expected: the second commit finds no rename in progress and must not
    // report the name again.
    EXPECT_EQ(renames, QStringList{QString::fromStdString(id) + "=Mine"});

    QStringList deleted;
    QObject::connect(&dialog, &CustomGridManagerDialog::grid_deleted, [&](const QString& gid) { deleted << gid; });
    QString question;
    bool yes = false;
    // Replaces the confirmation box and keeps its wording. The name in the question is the new
    // one, although the rows were not rebuilt after the rename.
    row->set_confirm([&](QWidget*, const QString& title, const QString& text) {
        question = title + ": " + text;
        return yes;
    });
    row->delete_button()->click();
    EXPECT_EQ(question, "Delete Grid: Delete \"Mine\"? This cannot be undone.");
    EXPECT_TRUE(deleted.isEmpty());
    yes = true;
    row->delete_button()->click();
    EXPECT_EQ(deleted, QStringList{QString::fromStdString(id)});

    // Two grids from one preset are independent of each other and of the preset.
    const std::string second = dialog.create_grid();
    config_.update([](AppConfig& c) { c.custom_grids[0]["widgets"][0]["col"] = 7; });
    const Json grids = config_.get(&AppConfig::custom_grids);
    // The second grid is at index 1 because the first is still stored: the delete button only
    // emits the signal and leaves removing the entry to the receiver.
    EXPECT_EQ(grids[1]["id"], second);
    EXPECT_EQ(grids[1]["widgets"][0]["col"], 0);
    EXPECT_EQ(grid_preset("Live Market")[0].col, 0);
}

TEST_F(CustomGridTest, TheTitleButtonsSitCentredInTheBar) {
    testing::AppTheme theme;
    // Stored before the overlay is made; otherwise the id would be unknown and a default grid
    // would be measured instead.
    set_grids(Json::array({entry_to_json(new_grid_entry("hunt", "Hunt", "Hunting Tracker"))}));
    auto hunt = grid("hunt");
    testing::expect_title_buttons_centred(*hunt, *hunt->title_bar(), QStringLiteral("custom_grid"));
}

}  // namespace
}  // namespace quillane
