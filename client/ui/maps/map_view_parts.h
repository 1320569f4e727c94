#pragma once
// The map views the maps page and the map overlay share, each host giving them its own looks: the
// planet chooser over the location search field, the message over the map ("Loading map...",
// "Map unavailable"), choosing a planet, and what both do with the canvas's locations (a click, a
// selection, a location asked for before its planet had loaded, a hovered teleporter). And the
// service's page of a mob. GUI thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QRect;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace quillane {

class MapCanvas;
struct MapLocation;

// The planet chooser (at least combo_min_width wide, styled combo_style) and under it the location
// search field with its clear button (clear_width wide, hidden until there is text), added to column.
struct PlanetSearchBox {
    QComboBox* planets = nullptr;
    QLineEdit* search = nullptr;
    QToolButton* clear = nullptr;
};
PlanetSearchBox add_planet_search_box(QVBoxLayout* column, QWidget* parent, int combo_min_width,
                                      const QString& combo_style, int clear_width);

// A centred text over the map that lets the mouse through, hidden until shown.
QLabel* make_map_message(QWidget* parent, int font_px, const char* colour);
// Shows the text over the area, above the map's other pieces.
void show_map_message(QLabel* message, const QRect& area, const QString& text);

// Selects the planet of the slug in the chooser; the planet already chosen is chosen again
// (reselect), which loads it when it is not loaded.
void choose_planet(QComboBox& planets, const std::string& slug, const std::function<void(int)>& reselect);

// What the page and the overlay do alike with the canvas's locations; each host shows and hides its
// own info panel (show, hide).
class MapSelection {
public:
    MapSelection(MapCanvas& canvas, std::function<void(const MapLocation&)> show, std::function<void()> hide);

    // A click on the map: on a location, brings it into view and shows it; off every location,
    // hides the one shown.
    void click(const MapLocation* location);
    // Marks the location selected, brings it into view and shows it.
    void select(const MapLocation& location);
    // The same for the location of the id, when the loaded planet has one.
    void select_id(std::int64_t id);
    // The same for the location kept in pending (asked for before its planet had loaded), which is
    // let go.
    void select_pending(std::optional<std::int64_t>& pending);
    // A teleporter row under the mouse is marked and panned to; when the mouse leaves, the view
    // pans back to the selected location.
    void hover_teleporter(const MapLocation* teleporter, const MapLocation* selected);

private:
    MapCanvas& canvas_;
    std::function<void(const MapLocation&)> show_;
    std::function<void()> hide_;
};

// The service's page of the mob, or nothing when the service address is not http or https (a
// warning in logger_name's log says so).
std::optional<QString> mob_page_address(const std::string& base_url, const std::string& mob_name,
                                        const char* logger_name);

}  // namespace quillane
