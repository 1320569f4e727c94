/*
 * Builds the widgets at fixed positions, joins them through a LocationSearchController and gives
 * the canvas its planet, so the window is ready for use once constructed, though not shown. A
 * search goes through the field and the controller, and the results that the controller reports
 * collect in chosen. In contrast, pick fills the panel directly and touches neither the search nor
 * the canvas.
 */
#pragma once
// A map window as the maps page and the overlay lay one out, over the panel fixture planet: the
// canvas fills it, the search field with its clear button sits top left with the results list
// under it, and the info panel below. Header-only.
#include <memory>

#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

#include "maps/map_location.h"
#include "support/map_canvas_fixture.h"
#include "ui/maps/kit/map_canvas.h"
#include "ui/maps/location_info_panel.h"
#include "ui/maps/location_search_controller.h"
#include "ui/maps/search_results_list.h"

namespace quillane::testing {

class MapsWindow {
public:
    explicit MapsWindow(LocationSearchOptions options = {}) {
        window.resize(1100, 720);
        window.setStyleSheet("background: #222222;");
        // This and the other child widgets belong to window as their parent, so the raw pointers
        // last as long as it does and must not be deleted here.
        canvas = new MapCanvas(&window);
        canvas->setGeometry(0, 0, 1100, 720);
        field = new QLineEdit(&window);
        field->setPlaceholderText("Search locations");
        field->setGeometry(10, 10, 350, 30);
        clear = new QToolButton(&window);
        clear->setGeometry(360, 10, 30, 30);
        list = new SearchResultsList(&window);
        // The list starts 4 pixels under the field, which ends at 10 + 30 = 40, and its 380 spans
        // the field's 350 and the button's 30.
        list->setGeometry(10, 44, 380, 400);
        panel = new LocationInfoPanel(&window);
        panel->move(10, 44);
        controller = std::make_unique<LocationSearchController>(field, clear, list, canvas, options);
        QObject::connect(controller.get(), &LocationSearchController::result_chosen,
                         [this](const MapLocation* l) { chosen.push_back(l); });

        const Json fixture = load_map_fixture("panel_locations.json");
        planet = fixture["planet"];
        locations = std::make_shared<MapLocations>(make_map_locations(fixture["locations"]));
        precompute_mob_area_data(*locations);
        canvas->set_layers({"Teleporter", "MobArea", "LandArea", "Outpost", "Camp", "Npc"});
        canvas->set_planet(planet, fixture_map_image(), locations);
    }

    // The id must be one the canvas holds, as the result is dereferenced without a test.
    const MapLocation& location(std::int64_t id) const { return *canvas->find_by_id(id); }

    void search(const QString& text) {
        field->setText(text);
        controller->apply_search();
    }

    void pick(const MapLocation& l) { panel->set_location(l, planet, locations); }

    QWidget window;
    MapCanvas* canvas = nullptr;
    QLineEdit* field = nullptr;
    QToolButton* clear = nullptr;
    SearchResultsList* list = nullptr;
    LocationInfoPanel* panel = nullptr;
    // Declared after window, so it is destroyed first, while the widgets it was given still exist.
    std::unique_ptr<LocationSearchController> controller;
    Json planet;
    std::shared_ptr<MapLocations> locations;
    std::vector<const MapLocation*> chosen;
};

}  // namespace quillane::testing
