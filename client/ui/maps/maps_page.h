#pragma once
// The Maps page: a planet map filling the page, with floating controls over it — the planet
// chooser and the location search at the top left (results under them), the four layer buttons at
// the bottom left (AR and OTH open checklists of kinds), the selected location's info panel at the
// top right, and a picker for the members of a clicked cluster. The layer choice is remembered per
// planet. Other pages open a planet or a location here through navigate_to_planet and
// navigate_to_location (after switching the main window to this page). GUI thread only; the loads
// run on the loader's "maps-" threads.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "maps/map_layer_state.h"
#include "maps/map_location.h"
#include "ui/shell/shell_page.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace quillane {

class ClusterPicker;
class DataClient;
class LayerButton;
class LayerChecklist;
class LocationInfoPanel;
class LocationSearchController;
class MainWindow;
class MapCanvas;
class MapSelection;
class PlanetLoader;
class SearchResultsList;
class SharedConfig;
struct ClusterClick;
struct PlanetLoad;
struct PlanetLoaderOptions;

inline constexpr int MAPS_PAGE_MARGIN = 16;

struct MapsPageServices {
    DataClient& data_client;
    SharedConfig& config;
    // Opens an address in the system browser; by default QDesktopServices.
    std::function<void(const QString&)> open_browser;
    // Where the map images are kept; by default "maps" beside the response cache.
    std::filesystem::path image_dir;
};

class MapsPage : public QWidget, public ShellPage, public MapsOperations {
    Q_OBJECT

public:
    explicit MapsPage(MapsPageServices services, QWidget* parent = nullptr);
    ~MapsPage() override;

    // MapsOperations
    void navigate_to_planet(const std::string& slug) override;
    void navigate_to_location(const std::string& planet, std::int64_t location_id) override;

    // What the page shows, for its tests and its hosts.
    MapCanvas* canvas() const { return canvas_; }
    QComboBox* planet_combo() const { return planet_combo_; }
    QLineEdit* search_field() const { return search_input_; }
    SearchResultsList* search_results() const { return search_dropdown_; }
    LocationInfoPanel* info_panel() const { return info_panel_; }
    QLabel* loading_label() const { return loading_label_; }
    QWidget* top_box() const { return top_overlay_; }
    QWidget* layer_column() const { return layer_overlay_; }
    LayerButton* layer_button(const std::string& id) const;
    LayerChecklist* areas_checklist() const { return areas_popover_; }
    LayerChecklist* other_checklist() const { return other_popover_; }
    ClusterPicker* cluster_picker() const { return cluster_picker_; }
    const MapLayerState& layer_state() const { return layers_; }
    PlanetLoader& loader() const { return *loader_; }
    std::optional<std::int64_t> pending_location_id() const { return pending_location_id_; }
    const MapLocation* selected_location() const;
    bool dismiss_filter_installed() const { return dismiss_filter_installed_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_top_box();
    void build_layers();
    void on_planets_ready();
    void on_planet_selected(int index);
    void on_planet_loaded(const PlanetLoad& load);
    void on_planet_failed(const QString& slug);
    void show_loading_text(const QString& text);
    void on_main_layer_clicked(const QString& layer_id);
    void after_layer_change();
    void refresh_layer_buttons();
    void apply_layers();
    void toggle_popover(LayerChecklist* popover);
    void position_popover(LayerChecklist* popover);
    void on_cluster_clicked(const ClusterClick& click);
    void on_cluster_member_clicked(const MapLocation* location);
    void on_canvas_location_clicked(const MapLocation* location);
    void on_teleporter_hovered(const MapLocation* teleporter);
    void on_teleporter_clicked(const MapLocation* teleporter);
    void on_mob_clicked(const QString& name);
    void show_info_panel(const MapLocation& location);
    void hide_info_panel();
    void select_and_show(const MapLocation& location);
    void position_overlays();
    void raise_pieces();
    // Hides what a press outside closes; true while something stays open.
    bool dismiss_for_press(const QPoint& global);
    void update_dismiss_filter();
    bool anything_open() const;

    DataClient& data_client_;
    SharedConfig& config_;
    std::function<void(const QString&)> open_browser_;
    MapLayerState layers_;
    std::optional<std::int64_t> pending_location_id_;
    // A planet asked for before the planet list arrived; loaded instead of the default.
    std::string pending_planet_slug_;
    std::optional<std::int64_t> selected_id_;
    bool dismiss_filter_installed_ = false;

    MapCanvas* canvas_ = nullptr;
    QWidget* top_overlay_ = nullptr;
    QComboBox* planet_combo_ = nullptr;
    QLineEdit* search_input_ = nullptr;
    QToolButton* search_clear_btn_ = nullptr;
    SearchResultsList* search_dropdown_ = nullptr;
    QWidget* layer_overlay_ = nullptr;
    std::map<std::string, LayerButton*> layer_buttons_;
    LayerChecklist* areas_popover_ = nullptr;
    LayerChecklist* other_popover_ = nullptr;
    LocationInfoPanel* info_panel_ = nullptr;
    QLabel* loading_label_ = nullptr;
    ClusterPicker* cluster_picker_ = nullptr;
    std::unique_ptr<MapSelection> selection_;
    std::unique_ptr<LocationSearchController> search_;
    // Last: its loads are joined before the page's members go.
    std::unique_ptr<PlanetLoader> loader_;
};

// The page factory of the main window's table: the page over the window's data client and
// configuration, reporting nothing to the navigation history (the page has no sub-states).
QWidget* make_maps_page(MainWindow& window);

}  // namespace quillane
