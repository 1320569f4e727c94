// The map overlay over a real data client and the fake data API and image host of the maps page's
// tests: sizes and their saving, minify by a title click against a drag, the info window's place,
// the four toggles, mob links with and without a receiver, "Open in Maps tab", and a location
// asked for before the planet list arrived. Without a compositor translucency shows nothing, so
// flags, opacities and geometry are checked.
#include <filesystem>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "api/data_client.h"
#include "core/config.h"
#include "core/events.h"
#include "overlay/overlay_manager.h"
#include "support/app_theme.h"
#include "support/fake_backend.h"
#include "support/fake_service.h"
#include "support/planet_service.h"
#include "support/temp_dir.h"
#include "support/title_bar_geometry.h"
#include "support/ui_wait.h"
#include "support/written_config.h"
#include "ui/maps/kit/map_canvas.h"
#include "ui/maps/kit/planet_loader.h"
#include "ui/maps/location_info_panel.h"
#include "ui/maps/map_overlay.h"

namespace quillane {
namespace {

using testing::FakeService;
using testing::PlanetService;

// Sends one left-button event straight to the widget and returns once it is handled. The global
// position is worked out from where the widget is at that moment, which matters when an earlier
// event has moved it. The last argument is the button state after the event: the left button for a
// press or a move, none for a release.
void mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Members are destroyed in reverse order, so the overlay goes before the data client and the
// config it was given, and those go before the service and the folder. The folder must also come
// before the config, whose constructor takes a path in it.
class MapOverlayTest : public ::testing::Test {
protected:
    MapOverlayTest() : config(AppConfig{}, dir.file("config.json")) {
        // Both addresses lead to the fake service: one serves the data requests, the other is the
        // base of the page links.
        config.set(&AppConfig::api_base_url, service.base_url());
        config.set(&AppConfig::quillane_base_url, service.base_url());
        config.set(&AppConfig::map_overlay_position, IntPair{100, 100});
        DataClient::Options options;
        // A cache of its own keeps a test from finding maps that another one stored.
        options.cache_dir = dir.path() / "cache";
        // Whatever pause the transport asks for takes no time here.
        options.transport.wait = [](std::chrono::milliseconds) {};
        data = std::make_unique<DataClient>(config, options);
    }

    // Replaces any overlay made before, so a reference from an earlier call is dead afterwards.
    // The config is read while the overlay is built: settings a test wants at the start must be
    // set before this call. Addresses meant for the browser end up in the opened list.
    MapOverlay& make_overlay(OverlayManager* manager = nullptr) {
        overlay = std::make_unique<MapOverlay>(config, config.path(), data.get(), manager);
        overlay->set_open_browser([this](const QString& url) { opened.push_back(url.toStdString()); });
        return *overlay;
    }
    // The slug alone does not show that its map has arrived, so the loader must also be idle and
    // the canvas must have an image. After a first load that failed, the loader is idle but the
    // image is lacking, and this does not report success.
    bool wait_loaded(const std::string& slug) {
        return testing::run_events_until([&] {
            PlanetLoader* loader = overlay->loader();
            return loader->current_slug() == slug && !loader->loading() && overlay->canvas()->has_image();
        });
    }
    bool wait_info_window() {
        return testing::run_events_until([&] { return overlay->info_window()->isVisible(); });
    }

    testing::TempDir dir;
    FakeService service;
    PlanetService planets{service};
    SharedConfig config;
    std::unique_ptr<DataClient> data;
    std::unique_ptr<MapOverlay> overlay;
    std::vector<std::string> opened;
};

TEST_F(MapOverlayTest, SizesAreHeldToThePresetsAndSavedOnlyWhenChanged) {
    struct Case {
        std::int64_t stored;
        int index;
        QSize window;
    };
    // Stored values outside 0 to 2 are held to the nearest preset: 7 becomes 2 and -1 becomes 0.
    // The case with 1 must stay last, because the clicks below count on M being the current size.
    for (const Case& c : {Case{7, 2, {920, 668}}, Case{-1, 0, {480, 408}}, Case{1, 1, {680, 528}}}) {
        config.set(&AppConfig::map_overlay_size, c.stored);
        MapOverlay& o = make_overlay();
        EXPECT_EQ(o.size_index(), c.index) << c.stored;
        EXPECT_EQ(o.size(), c.window) << c.stored;
    }
    // M is the current one: picking it changes nothing; L is kept and written.
    testing::forget_config_file(config);
    overlay->size_buttons()[1]->click();
    EXPECT_FALSE(testing::config_file_written(config));
    overlay->size_buttons()[2]->click();
    EXPECT_EQ(overlay->size(), QSize(920, 668));
    EXPECT_EQ(config.get(&AppConfig::map_overlay_size), 2);
    // The value is checked twice, in memory and as written to the file.
    EXPECT_EQ(testing::written_config(config).map_overlay_size, 2);
    EXPECT_TRUE(overlay->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(overlay->info_window()->windowFlags().testFlag(Qt::Tool));
    // As a tool window shown without activation, the info window leaves the keyboard focus where
    // it was.
    EXPECT_TRUE(overlay->info_window()->testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST_F(MapOverlayTest, ATitleClickMinifiesAndADragMovesAndSaves) {
    MapOverlay& o = make_overlay();
    o.set_wants_visible(true);
    ASSERT_TRUE(wait_loaded("calypso"));
    // Minifying keeps the width at 680, so this point lies in the title bar in both states.
    const QPoint title(200, 10);
    // A press and a release at the same point, with no move between, count as a click.
    mouse(&o, QEvent::MouseButtonPress, title, Qt::LeftButton);
    mouse(&o, QEvent::MouseButtonRelease, title, Qt::NoButton);
    EXPECT_FALSE(o.expanded());
    EXPECT_EQ(o.size(), QSize(680, MAP_OVERLAY_TITLE_H));
    mouse(&o, QEvent::MouseButtonPress, title, Qt::LeftButton);
    mouse(&o, QEvent::MouseButtonRelease, title, Qt::NoButton);
    EXPECT_TRUE(o.expanded());
    EXPECT_EQ(o.size(), QSize(680, 528));

    const QPoint before = o.pos();
    mouse(&o, QEvent::MouseButtonPress, title, Qt::LeftButton);
    mouse(&o, QEvent::MouseMove, title + QPoint(10, 0), Qt::LeftButton);
    // The window has moved by now, so this local point lies 20 px right of the press on the
    // screen. The overlay must still end up only 10 px further: the release adds nothing to the
    // move.
    mouse(&o, QEvent::MouseButtonRelease, title + QPoint(10, 0), Qt::NoButton);
    EXPECT_TRUE(o.expanded());
    EXPECT_EQ(o.pos(), before + QPoint(10, 0));
    // From a start at 100, 100 the saved pair is 110, 100.
    EXPECT_EQ(config.get(&AppConfig::map_overlay_position), (IntPair{before.x() + 10, before.y()}));
}

TEST_F(MapOverlayTest, AMinifiedOverlayOpensALocationOnAnotherPlanet) {
    MapOverlay& o = make_overlay();
    o.set_wants_visible(true);
    ASSERT_TRUE(wait_loaded("calypso"));
    o.set_minified(true);
    o.open_at_location("ROCKtropia", 101);
    // Expanding and showing do not wait for the other planet; only the selection needs its map.
    EXPECT_TRUE(o.expanded());
    EXPECT_TRUE(o.isVisible());
    ASSERT_TRUE(wait_loaded("rocktropia"));
    ASSERT_NE(o.canvas()->selected(), nullptr);
    EXPECT_EQ(o.canvas()->selected()->id, 101);
    EXPECT_EQ(o.planet_label()->text(), "ROCKtropia");
    EXPECT_EQ(o.title_label()->text(), "Map - Nova Bay TP");
    ASSERT_TRUE(wait_info_window());
    // M: inside the map's top-right corner.
    const QPoint corner = o.map_area()->mapToGlobal(QPoint(o.map_area()->width() - 8, 8));
    // QRect's right edge is left + width - 1, so 1 is added to get the true corner. The window
    // then ends 8 px inside the map area at the top and at the right.
    EXPECT_EQ(o.info_window()->geometry().topRight() + QPoint(1, 0), corner);
    // Minified, the window goes; expanded, it comes back.
    o.set_minified(true);
    EXPECT_FALSE(o.info_window()->isVisible());
    o.expand();
    // Minifying hid the window but kept the selection, so expanding has something to show again.
    ASSERT_TRUE(wait_info_window());
    // The panel's close button hides it and resets the title.
    emit o.info_panel()->close_clicked();
    EXPECT_FALSE(o.info_window()->isVisible());
    EXPECT_EQ(o.title_label()->text(), "Map");
}

TEST_F(MapOverlayTest, InSmallTheInfoWindowSitsBesideTheOverlayAndFollowsIt) {
    config.set(&AppConfig::map_overlay_size, std::int64_t{0});
    MapOverlay& o = make_overlay();
    o.set_wants_visible(true);
    ASSERT_TRUE(wait_loaded("calypso"));
    o.navigate_to_location("Calypso", 1);
    ASSERT_TRUE(wait_info_window());
    // An overlay 480 wide at x 100 has its right edge at 579, so the info window starts at 584 and
    // leaves columns 580 to 583 free.
    EXPECT_EQ(o.info_window()->pos(), o.frameGeometry().topRight() + QPoint(5, 0));
    EXPECT_EQ(o.info_window()->width(), o.search_panel()->width());
    o.move(o.pos() + QPoint(30, 20));
    // Checked without running events: the info window moves along while the overlay is being
    // moved.
    EXPECT_EQ(o.info_window()->pos(), o.frameGeometry().topRight() + QPoint(5, 0));
    o.set_wants_visible(false);
    EXPECT_FALSE(o.info_window()->isVisible());
}

TEST_F(MapOverlayTest, ToggledOffOnlyTheSelectionAndSearchHitsShow) {
    MapOverlay& o = make_overlay();
    // The overlay is not shown in this test; it loads its planet all the same.
    ASSERT_TRUE(wait_loaded("calypso"));
    ASSERT_EQ(o.layer_toggles().size(), 4u);
    EXPECT_TRUE(o.canvas()->visible_types().count("Vendor"));  // all four on at start
    for (QPushButton* toggle : o.layer_toggles()) toggle->click();
    EXPECT_TRUE(o.canvas()->visible_types().empty());
    o.layer_toggles()[0]->click();
    // Each toggle brings back just its own types, and the first one stands for teleporters.
    EXPECT_EQ(o.canvas()->visible_types(), (std::unordered_set<std::string>{"Teleporter"}));
}

TEST_F(MapOverlayTest, MobLinksGoToTheReceiverElseToTheServicePage) {
    MapOverlay& o = make_overlay();
    o.open_mob("Atrox Young");
    ASSERT_EQ(opened.size(), 1u);
    // The page name is the mob's name in lower case without its space. Nothing is connected to
    // open_entity yet, so the link goes to the browser.
    EXPECT_EQ(opened[0], service.base_url() + "/information/mobs/atroxyoung");
    std::vector<Json> routed;
    // The lambda writes to a local vector while the overlay lives on in the fixture, so nothing
    // may emit this signal after the test body ends.
    QObject::connect(&o, &MapOverlay::open_entity, [&](const Json& ref) { routed.push_back(ref); });
    emit o.info_panel()->mob_clicked("Atrox");
    ASSERT_EQ(routed.size(), 1u);
    EXPECT_EQ(routed[0], (Json{{"Name", "Atrox"}, {"Type", "Mob"}}));
    // Still one: with a receiver connected, the browser is not asked as well.
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(MapOverlayTest, OpenInMapsTabHandsOverTheSelection) {
    MapOverlay& o = make_overlay();
    o.maps_tab_button()->click();  // without the hook: nothing
    std::vector<std::pair<std::string, std::optional<std::int64_t>>> asked;
    o.set_open_in_maps_tab(
        [&](const std::string& planet, std::optional<std::int64_t> id) { asked.emplace_back(planet, id); });
    ASSERT_TRUE(wait_loaded("calypso"));
    o.maps_tab_button()->click();
    o.navigate_to_location("Calypso", 7);
    o.maps_tab_button()->click();
    // Three clicks give two requests, as the first came before the hook was set. Without a
    // selection the planet is handed over with no id.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].second, std::nullopt);
    EXPECT_EQ(asked[1], (std::pair<std::string, std::optional<std::int64_t>>{"Calypso", 7}));
}

TEST_F(MapOverlayTest, ALocationAskedForBeforeThePlanetListIsShownWhenItArrives) {
    MapOverlay& o = make_overlay();
    // The first request arrives before the list (the overlay is made on first use).
    o.open_at_location("Hunt the THING", 201);
    // With no list to look the name up in, the slug comes from the name itself: lower case, spaces
    // dropped.
    EXPECT_EQ(o.planet(), "huntthething");
    EXPECT_EQ(o.location_id(), 201);
    ASSERT_TRUE(wait_loaded("huntthething"));
    ASSERT_NE(o.canvas()->selected(), nullptr);
    EXPECT_EQ(o.canvas()->selected()->id, 201);
    // The id asked for and the selection agree once the map is there, so the location counts as
    // current before and after loading.
    EXPECT_EQ(o.location_id(), 201);
}

TEST_F(MapOverlayTest, AFailedMapSaysSoAndCanBeRetried) {
    // Must come before the overlay is made, which starts loading its planet without being asked.
    planets.serve_image("calypso", "", 404);
    MapOverlay& o = make_overlay();
    ASSERT_TRUE(testing::run_events_until([&] { return o.loading_label()->text() == "Map unavailable"; }));
    planets.serve_image("calypso", testing::webp_map_image(Qt::darkGreen));
    // The slug is the same as before, but its map never arrived, so asking again starts a new
    // load.
    o.navigate_to_planet("calypso");
    ASSERT_TRUE(wait_loaded("calypso"));
    EXPECT_FALSE(o.loading_label()->isVisible());
}

TEST_F(MapOverlayTest, TheInfoWindowFollowsTheOverlaysOpacity) {
    testing::FakeBackend backend;
    OverlayManager manager(config, nullptr, nullptr, &backend);
    MapOverlay& o = make_overlay(&manager);
    EXPECT_NEAR(o.info_window()->windowOpacity(), config.get(&AppConfig::overlay_opacity), 0.01);
    emit manager.opacity_changed(0.5);
    // Qt keeps a widget's opacity in steps of 1/255, so 0.5 reads back as 127/255, about 0.498;
    // hence the tolerance.
    EXPECT_NEAR(o.info_window()->windowOpacity(), 0.5, 0.01);
    // The manager is local to this test and the overlay belongs to the fixture, so without this
    // the overlay would outlive the manager it was given.
    overlay.reset();
    manager.stop();
}

TEST_F(MapOverlayTest, TheTitleButtonsSitCentredInTheBar) {
    // Set up before the overlay is made, so its title bar is laid out with the application's
    // styles.
    testing::AppTheme theme;
    MapOverlay& o = make_overlay();
    o.set_wants_visible(true);
    ASSERT_TRUE(wait_loaded("calypso"));
    testing::expect_title_buttons_centred(o, *o.title_bar(), QStringLiteral("map"));
}

}  // namespace
}  // namespace quillane
