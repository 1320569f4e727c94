#pragma once
// The planet map over the game: a compact always-on-top window with a title bar (sizes S, M and L,
// close), four layer toggles, the map with a floating planet chooser and location search, and a
// footer with "Open in Maps tab" and the planet's name. The selected location's facts show in a
// small window of their own beside the overlay (S) or over the map's top-right corner (M, L). A
// click on the title minifies it to the title bar. The size is kept in map_overlay_size, the place
// in map_overlay_position; the toggles, the minified state and the planet start afresh each run.
// It loads with its own PlanetLoader ("mapoverlay-" threads); a planet or location asked for before
// its planet list arrived is kept and shown once it has. GUI thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFrame>

#include "core/json.h"
#include "maps/map_location.h"
#include "overlay/overlay_widget.h"
#include "overlay/tool_frame.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace quillane {

class DataClient;
class LocationInfoPanel;
class LocationSearchController;
class MapCanvas;
class MapSelection;
class PlanetLoader;
class SearchResultsList;
struct PlanetLoad;

struct MapOverlaySize {
    int width;
    int height;  // the map area's, the sidebar included; the window adds the title and footer
};
inline constexpr std::array<MapOverlaySize, 3> MAP_OVERLAY_SIZES{{{480, 360}, {680, 480}, {920, 620}}};
inline constexpr int MAP_OVERLAY_TITLE_H = 24;
inline constexpr int MAP_OVERLAY_FOOTER_H = 24;
inline constexpr int MAP_OVERLAY_SIDEBAR_W = 28;
inline constexpr int MAP_OVERLAY_LAYER_BUTTON = 22;
// A press and release closer than this (x plus y distance) are a click.
inline constexpr int MAP_OVERLAY_CLICK_TOLERANCE = 5;

// The window of the overlay's info panel: on top, frameless, see-through, never taking focus,
// at the overlays' opacity; the overlay alone shows, sizes and moves it.
class InfoPanelWindow : public QWidget {
    Q_OBJECT

public:
    explicit InfoPanelWindow(LocationInfoPanel* panel, double opacity);
    void set_wants_visible(bool visible) { setVisible(visible); }
    LocationInfoPanel* panel() const { return panel_; }

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    LocationInfoPanel* panel_;
};

class MapOverlay : public OverlayWidget {
    Q_OBJECT

public:
    // data_client may be null (nothing loads; the map says "Map unavailable").
    MapOverlay(SharedConfig& config, const std::string& config_path, DataClient* data_client, OverlayManager* manager);
    ~MapOverlay() override;

    // The close button: hides a shown overlay, else shows it expanded.
    void toggle_visibility();
    void set_wants_visible(bool visible) override;
    // Shows the overlay expanded at a location of a planet (named as in the game data).
    void open_at_location(const std::string& planet_name, std::int64_t location_id);
    void navigate_to_planet(const std::string& slug);
    void navigate_to_location(const std::string& planet_name, std::int64_t location_id);
    // Leaves the minified state.
    void expand();
    void set_minified(bool minified);
    bool expanded() const { return !frame_->minified(); }
    // The planet last asked for (or shown) and the location waiting for it or selected.
    const std::string& planet() const { return requested_slug_; }
    std::optional<std::int64_t> location_id() const;
    // A mob of the info panel: to open_entity's receiver, else its page on the service.
    void open_mob(const std::string& mob_name);

    // The size preset, 0 to 2 (S, M, L); another one is saved at once.
    int size_index() const { return size_index_; }
    void pick_size(int index);

    // "Open in Maps tab": shows the main window's Maps page; the location, when one is selected on
    // a known planet, is given as the planet's Name and the location's Id.
    using OpenInMapsTab = std::function<void(const std::string& planet_name, std::optional<std::int64_t> id)>;
    void set_open_in_maps_tab(OpenInMapsTab hook) { open_in_maps_tab_ = std::move(hook); }
    void open_in_maps_tab();
    // Opens addresses in the system browser; tests record them.
    void set_open_browser(std::function<void(const QString&)> open) { open_browser_ = std::move(open); }

    MapCanvas* canvas() const { return canvas_; }
    QComboBox* planet_combo() const { return planet_combo_; }
    QLineEdit* search_field() const { return search_input_; }
    SearchResultsList* search_results() const { return search_dropdown_; }
    QWidget* title_bar() const { return frame_->title_bar(); }
    QWidget* map_area() const { return map_area_; }
    QWidget* search_panel() const { return search_panel_; }
    QLabel* planet_label() const { return planet_label_; }
    QLabel* loading_label() const { return loading_label_; }
    QLabel* title_label() const { return title_label_; }
    QPushButton* maps_tab_button() const { return maps_tab_button_; }
    const std::vector<QPushButton*>& layer_toggles() const { return layer_toggles_; }
    const std::vector<QPushButton*>& size_buttons() const { return size_buttons_; }
    InfoPanelWindow* info_window() const { return info_window_; }
    LocationInfoPanel* info_panel() const { return info_panel_; }
    bool info_showing() const { return info_showing_; }
    PlanetLoader* loader() const { return loader_.get(); }

signals:
    // Asks the application to open an entity ({"Name": mob name, "Type": "Mob"}).
    void open_entity(const quillane::Json& ref);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void build_title_bar();
    void build_body();
    void build_floating();
    void apply_size();
    void restyle_size_buttons();
    void restyle_toggle(QPushButton* toggle);
    void apply_layers();
    void on_planets_ready();
    void on_planet_selected(int index);
    void on_planet_loaded(const PlanetLoad& load);
    void on_canvas_location_clicked(const MapLocation* location);
    void on_teleporter_hovered(const MapLocation* teleporter);
    void show_info_panel(const MapLocation& location);
    void hide_info_panel();
    void select_and_show(const MapLocation& location);
    void layout_floating();
    void position_info_window();
    void show_info_window_later();
    void show_loading_text(const QString& text);
    const MapLocation* selected_location() const;

    DataClient* data_client_;
    int size_index_ = 1;
    bool info_showing_ = false;
    std::string requested_slug_;
    std::optional<std::int64_t> pending_location_id_;
    std::optional<std::int64_t> selected_id_;
    OpenInMapsTab open_in_maps_tab_;
    std::function<void(const QString&)> open_browser_;

    ToolFrame* frame_ = nullptr;
    QLabel* title_label_ = nullptr;
    std::vector<QPushButton*> size_buttons_;
    std::vector<QPushButton*> layer_toggles_;
    QWidget* map_area_ = nullptr;
    MapCanvas* canvas_ = nullptr;
    QPushButton* maps_tab_button_ = nullptr;
    QLabel* planet_label_ = nullptr;
    QFrame* search_panel_ = nullptr;
    QComboBox* planet_combo_ = nullptr;
    QLineEdit* search_input_ = nullptr;
    QToolButton* search_clear_btn_ = nullptr;
    SearchResultsList* search_dropdown_ = nullptr;
    QLabel* loading_label_ = nullptr;
    LocationInfoPanel* info_panel_ = nullptr;
    InfoPanelWindow* info_window_ = nullptr;  // a window of its own, deleted with the overlay
    std::unique_ptr<MapSelection> selection_;
    std::unique_ptr<LocationSearchController> search_;
    // Last: its loads are joined before the overlay's members go.
    std::unique_ptr<PlanetLoader> loader_;
};

}  // namespace quillane
