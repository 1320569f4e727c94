// The maps page over a real data client and a fake data API and image host on 127.0.0.1: loading
// planets (and failing to), the layer buttons and their checklists with the application-wide
// dismissal, the cluster picker, the panel's teleporter rows and mob link, and the two entry
// points other pages call.
#include <filesystem>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>

#include "api/data_client.h"
#include "core/config.h"
#include "core/json_field.h"
#include "support/fake_service.h"
#include "support/planet_service.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/maps/kit/map_canvas.h"
#include "ui/maps/kit/planet_loader.h"
#include "ui/maps/location_info_panel.h"
#include "ui/maps/maps_page.h"
#include "ui/maps/maps_page_parts.h"
#include "ui/maps/planet_combo.h"

namespace quillane {
namespace {

using testing::FakeService;
using testing::PlanetService;

// A full click made of a press and a release, near the widget's top-left corner unless told
// otherwise. Both events are handled before this returns.
void press_at(QWidget* widget, QPoint at = {3, 3}) {
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // Going through the application lets its event filters see the press before the widget does,
    // which the dismissal of the checklists depends on.
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Counts the presses that reach it.
class PressTarget : public QWidget {
public:
    int presses = 0;

protected:
    // Counts only what is delivered: a press swallowed by an application-wide filter would leave
    // the count at 0.
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        QWidget::mousePressEvent(event);
    }
};

// The page is declared after the data client and the config it refers to, so it is destroyed
// before them.
class MapsPageTest : public ::testing::Test {
protected:
    MapsPageTest() : config(AppConfig{}, dir.file("config.json")) {
        config.set(&AppConfig::api_base_url, service.base_url());
        config.set(&AppConfig::quillane_base_url, service.base_url());
        DataClient::Options options;
        options.cache_dir = dir.path() / "cache";
        // Pauses of the transport return at once, so failing requests do not slow the tests.
        options.transport.wait = [](std::chrono::milliseconds) {};
        data = std::make_unique<DataClient>(config, options);
    }

    // The size is fixed because the picker test counts on the page's edges at 1200 and 800. The
    // page comes back before any event has run, so its planet list is still empty; tests that need
    // a map call wait_loaded next.
    MapsPage& make_page() {
        page = std::make_unique<MapsPage>(
            MapsPageServices{*data, config, [this](const QString& url) { opened.push_back(url.toStdString()); }, {}});
        page->resize(1200, 800);
        page->show();
        return *page;
    }
    // All three must hold: the slug is the one asked for, no load is under way and the canvas has
    // an image. While a second planet loads, the image of the first could otherwise pass for it.
    bool wait_loaded(const std::string& slug) {
        return testing::run_events_until([&] {
            return page->loader().current_slug() == slug && !page->loader().loading() && page->canvas()->has_image();
        });
    }
    // Gives the display name, such as "Calypso", not the slug; empty when the canvas has no planet
    // name.
    std::string shown_planet() const { return json_field<std::string>(page->canvas()->planet(), "Name").value_or(""); }

    testing::TempDir dir;
    FakeService service;
    PlanetService planets{service};
    SharedConfig config;
    std::unique_ptr<DataClient> data;
    std::unique_ptr<MapsPage> page;
    std::vector<std::string> opened;
};

TEST_F(MapsPageTest, LoadsTheDefaultPlanetAndFailsVisibly) {
    // Placed before the page exists, because building the page is what removes it: the check below
    // runs before any event does.
    testing::write_file(dir.path() / "cache" / "maps" / "old.jpg", "legacy");
    planets.serve_image("calypso", "", 404);
    MapsPage& p = make_page();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "cache" / "maps" / "old.jpg"));
    ASSERT_TRUE(testing::run_events_until([&] { return p.loading_label()->text() == "Map unavailable"; }));
    EXPECT_TRUE(p.loading_label()->isVisible());
    // The failed planet stays chosen in the combo, so it can be picked again.
    EXPECT_EQ(planet_combo_slug(*p.planet_combo(), p.planet_combo()->currentIndex()), "calypso");

    // Picking the same planet again, once the image is there, loads it.
    planets.serve_image("calypso", testing::webp_map_image(Qt::darkGreen));
    // Qt sends activated even when the user picks the entry that is already current, while a
    // change of index would not be reported. That is what makes a retry of the same planet
    // possible.
    emit p.planet_combo()->activated(p.planet_combo()->currentIndex());
    EXPECT_EQ(p.loading_label()->text(), "Loading map...");
    ASSERT_TRUE(wait_loaded("calypso"));
    EXPECT_FALSE(p.loading_label()->isVisible());
    EXPECT_EQ(shown_planet(), "Calypso");
    EXPECT_FALSE(p.canvas()->locations().empty());
    // The layer state of Calypso is in force.
    EXPECT_EQ(p.layer_state().planet_name(), std::optional<std::string>("Calypso"));
    // Visible types are the canvas's filter, so this shows that the layer state has reached the
    // map.
    EXPECT_TRUE(p.canvas()->visible_types().count("MobArea"));
}

TEST_F(MapsPageTest, ChecklistsOpenCloseAndAreDismissedByPressesElsewhere) {
    MapsPage& p = make_page();
    ASSERT_TRUE(wait_loaded("calypso"));
    LayerButton* ar = p.layer_button("AR");
    LayerButton* oth = p.layer_button("OTH");
    press_at(ar);
    EXPECT_TRUE(p.areas_checklist()->isVisible());
    // The application-wide filter is there only while a checklist is open; each close below checks
    // that it is gone.
    EXPECT_TRUE(p.dismiss_filter_installed());
    // Bottom-aligned with its button, just right of it.
    EXPECT_EQ(p.areas_checklist()->geometry().bottom(), p.layer_column()->y() + ar->geometry().bottom());
    // The checklist is placed in page coordinates and the button in those of its column, so the
    // column's offset is added. The gap is 8 px.
    EXPECT_EQ(p.areas_checklist()->x(), p.layer_column()->x() + ar->x() + ar->width() + 8);
    // The button's own press must not count as one elsewhere: if the filter closed the checklist
    // first, the button would open it again.
    press_at(ar);
    EXPECT_FALSE(p.areas_checklist()->isVisible());
    EXPECT_FALSE(p.dismiss_filter_installed());

    press_at(ar);
    press_at(oth);  // closes the areas, opens the points
    EXPECT_FALSE(p.areas_checklist()->isVisible());
    EXPECT_TRUE(p.other_checklist()->isVisible());
    press_at(p.other_checklist()->box("Npc"));  // inside: stays open
    EXPECT_TRUE(p.other_checklist()->isVisible());

    // A separate top-level window, since a press outside the page must dismiss the checklist too.
    PressTarget other_window;
    other_window.resize(100, 100);
    other_window.show();
    press_at(&other_window);
    EXPECT_FALSE(p.other_checklist()->isVisible());
    EXPECT_EQ(other_window.presses, 1);  // the press still reached it
    EXPECT_FALSE(p.dismiss_filter_installed());

    // A box toggles its kind, saved for the planet; "Select none" turns the button off.
    press_at(oth);
    p.other_checklist()->box("Vendor")->setChecked(true);
    EXPECT_TRUE(p.canvas()->visible_types().count("Vendor"));
    // Stored under the planet's display name. Outpost was not touched in this test, so it was on
    // from the start; the other two were ticked here.
    EXPECT_EQ(config.get(&AppConfig::maps_layers_by_planet)["Calypso"]["other"],
              Json::parse(R"(["Npc", "Outpost", "Vendor"])"));  // the press on NPCs above ticked it
    press_at(ar);
    for (QPushButton* b : p.areas_checklist()->findChildren<QPushButton*>())
        if (b->text() == "Select none") b->click();
    // A button with a checklist is active only while something in it is ticked, so clearing every
    // box turns it off.
    EXPECT_FALSE(ar->is_active());
    EXPECT_FALSE(p.areas_checklist()->box("LandArea")->isChecked());
    EXPECT_FALSE(p.canvas()->visible_types().count("LandArea"));
    // TP toggles at once.
    press_at(p.layer_button("TP"));
    // This button has no checklist: one press switches the whole layer and takes its type off the
    // map.
    EXPECT_FALSE(p.layer_button("TP")->is_active());
    EXPECT_FALSE(p.canvas()->visible_types().count("Teleporter"));
}

TEST_F(MapsPageTest, ALayerButtonWidensUnderTheMouse) {
    MapsPage& p = make_page();
    LayerButton* tp = p.layer_button("TP");
    EXPECT_EQ(tp->width(), LAYER_BUTTON_COLLAPSED_W);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), tp->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(tp, &enter);
    // An animation is also stopped before it has started, so the final width is asked for as well.
    ASSERT_TRUE(testing::run_events_until(
        [&] { return tp->width_animation()->state() == QAbstractAnimation::Stopped && tp->width() == 200; }));
    EXPECT_TRUE(tp->full_label()->isVisible());
    EXPECT_EQ(tp->full_label()->text(), "Teleporters");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tp, &leave);
    ASSERT_TRUE(testing::run_events_until(
        [&] { return tp->width_animation()->state() == QAbstractAnimation::Stopped && tp->width() == 44; }));
    // The full label has room only in the wide button, so it goes again at 44 px.
    EXPECT_FALSE(tp->full_label()->isVisible());
    EXPECT_EQ(tp->toolTip(), "Teleporters - click to toggle");
    EXPECT_EQ(p.layer_button("OTH")->toolTip(), "Other - click to open picker");
}

TEST_F(MapsPageTest, TheClusterPickerListsMembersAndOpensOne) {
    MapsPage& p = make_page();
    ASSERT_TRUE(wait_loaded("calypso"));
    MapCanvas* canvas = p.canvas();
    ClusterClick click;
    // The members are the canvas's own locations, so the planet must be loaded first. Their order
    // is the order of the picker's buttons.
    for (std::int64_t id : {1, 2, 11}) click.members.push_back(canvas->find_by_id(id));
    click.x_widget = 300;
    click.y_widget = 400;
    emit canvas->cluster_clicked(click);
    ClusterPicker* picker = p.cluster_picker();
    ASSERT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->title()->text(), "3 LOCATIONS HERE");
    // The picker opens 20 px right of the click, 300 + 20 = 320, and is centred on it vertically.
    EXPECT_EQ(picker->x(), canvas->x() + 320);
    EXPECT_EQ(picker->y(), canvas->y() + 400 - picker->height() / 2);
    EXPECT_EQ(static_cast<QPushButton*>(picker->buttons()[0])->text(), "Camp Icarus TP    •  Teleporter");

    // Near the page's edge it is kept 8 px inside.
    emit canvas->cluster_clicked(click);  // closes
    // A cluster click while the picker is open only closes it, which is why the signal is sent
    // once more below to open it at the new place.
    EXPECT_FALSE(picker->isVisible());
    // 1190 + 20 = 1210 would start beyond a page 1200 wide, so the picker is pushed back until it
    // ends at 1192.
    click.x_widget = 1190;
    click.y_widget = 795;
    emit canvas->cluster_clicked(click);
    EXPECT_EQ(picker->geometry().right() + 1, p.width() - 8);
    EXPECT_EQ(picker->geometry().bottom() + 1, p.height() - 8);

    static_cast<QPushButton*>(picker->buttons()[0])->click();
    EXPECT_FALSE(picker->isVisible());
    ASSERT_NE(canvas->selected(), nullptr);
    EXPECT_EQ(canvas->selected()->id, 1);
    EXPECT_TRUE(canvas->animating());  // centring on it
    EXPECT_TRUE(p.info_panel()->isVisible());
    // The same object, not a copy: page and canvas point to one location.
    EXPECT_EQ(p.selected_location(), canvas->find_by_id(1));
}

TEST_F(MapsPageTest, TeleporterRowsPanAndMobLinksOpenTheService) {
    MapsPage& p = make_page();
    ASSERT_TRUE(wait_loaded("calypso"));
    MapCanvas* canvas = p.canvas();
    const MapLocation* mob_area = canvas->find_by_id(6);  // Atrox and Daikiba
    const MapLocation* tp = canvas->find_by_id(1);
    emit canvas->location_clicked(mob_area);
    ASSERT_TRUE(p.info_panel()->isVisible());
    // The pan to the area must be over, or the centre noted next would be a point on the way.
    ASSERT_TRUE(testing::run_events_until([&] { return !canvas->animating(); }));
    const ImagePoint at_area = canvas->view_center();

    emit p.info_panel()->teleporter_hovered(tp);
    EXPECT_EQ(canvas->hovered(), tp);
    ASSERT_TRUE(testing::run_events_until([&] { return !canvas->animating(); }));
    EXPECT_NE(canvas->view_center(), at_area);
    // A null teleporter ends the hover. The map then returns to the view it had before, not to the
    // selected location as such.
    emit p.info_panel()->teleporter_hovered(nullptr);
    EXPECT_EQ(canvas->hovered(), nullptr);
    ASSERT_TRUE(testing::run_events_until([&] { return !canvas->animating(); }));
    // The old centre is restored as it was noted, so hardly any tolerance is needed.
    EXPECT_NEAR(canvas->view_center().x, at_area.x, 1e-6);
    EXPECT_NEAR(canvas->view_center().y, at_area.y, 1e-6);

    emit p.info_panel()->mob_clicked("Atrox");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], service.base_url() + "/information/mobs/atrox");
    // Changed while the page is open: the base address is read at each click, so the next link
    // already uses it.
    config.set(&AppConfig::quillane_base_url, std::string("file:///etc"));
    emit p.info_panel()->mob_clicked("Atrox");
    EXPECT_EQ(opened.size(), 1u);  // only http and https addresses open

    emit p.info_panel()->teleporter_clicked(tp);
    EXPECT_EQ(canvas->selected(), tp);
    EXPECT_EQ(p.selected_location(), tp);
    // A null location stands for a click that hit none: it clears the selection and closes the
    // panel.
    emit canvas->location_clicked(nullptr);
    EXPECT_FALSE(p.info_panel()->isVisible());
    EXPECT_EQ(canvas->selected(), nullptr);
}

TEST_F(MapsPageTest, NavigateToLocationOnThisPlanetAnotherAndAnUnknownOne) {
    MapsPage& p = make_page();
    ASSERT_TRUE(wait_loaded("calypso"));
    MapCanvas* canvas = p.canvas();
    // The planet shown: at once.
    p.navigate_to_location("Calypso", 7);
    // No waiting here: on the planet shown, the location is selected within the call.
    EXPECT_EQ(canvas->selected(), canvas->find_by_id(7));
    EXPECT_TRUE(p.info_panel()->isVisible());
    p.navigate_to_location("Calypso", 999);  // unknown here: nothing
    EXPECT_EQ(canvas->selected(), canvas->find_by_id(7));

    // Another planet: it loads, and then the location is shown.
    planets.hold("rocktropia");
    // The planet's answer is held back, so the state between request and arrival can be checked:
    // the combo has already changed, the label shows and the id is waiting.
    p.navigate_to_location("ROCKtropia", 102);
    EXPECT_EQ(planet_combo_slug(*p.planet_combo(), p.planet_combo()->currentIndex()), "rocktropia");
    EXPECT_TRUE(p.loading_label()->isVisible());
    EXPECT_EQ(p.loading_label()->text(), "Loading map...");
    EXPECT_EQ(p.pending_location_id(), 102);
    planets.release("rocktropia");
    ASSERT_TRUE(wait_loaded("rocktropia"));
    EXPECT_EQ(shown_planet(), "ROCKtropia");
    ASSERT_NE(canvas->selected(), nullptr);
    EXPECT_EQ(canvas->selected()->id, 102);
    EXPECT_TRUE(p.info_panel()->isVisible());
    // Used up once shown; otherwise the next planet to load would look for it too.
    EXPECT_FALSE(p.pending_location_id());

    // A planet the catalogue lacks keeps the id for the next planet that loads.
    p.navigate_to_location("Planet X", 201);
    EXPECT_EQ(p.pending_location_id(), 201);
    // No load starts for an unknown planet, so the map stays as it was while the id waits.
    EXPECT_EQ(shown_planet(), "ROCKtropia");
    p.navigate_to_planet("huntthething");
    ASSERT_TRUE(wait_loaded("huntthething"));
    ASSERT_NE(canvas->selected(), nullptr);
    // 201 was asked for on a planet that does not exist, yet it is found here, because the waiting
    // id is not tied to a planet.
    EXPECT_EQ(canvas->selected()->id, 201);

    // The planet shown, once loaded: nothing happens.
    service.clear_requests();
    p.navigate_to_planet("huntthething");
    // A planet that is already loaded is not fetched again, and its selection stays.
    EXPECT_FALSE(p.loader().loading());
    EXPECT_EQ(canvas->selected()->id, 201);
}

TEST_F(MapsPageTest, ARequestBeforeThePlanetListIsKept) {
    MapsPage& p = make_page();
    // The list arrives through the event loop, which has not run yet: the combo is empty.
    p.navigate_to_location("ROCKtropia", 105);
    EXPECT_EQ(p.planet_combo()->count(), 0);
    // The kept request wins over the default planet, which would otherwise be loaded when the list
    // arrives.
    ASSERT_TRUE(wait_loaded("rocktropia"));
    EXPECT_EQ(shown_planet(), "ROCKtropia");
    ASSERT_NE(p.canvas()->selected(), nullptr);
    EXPECT_EQ(p.canvas()->selected()->id, 105);
}

}  // namespace
}  // namespace quillane
