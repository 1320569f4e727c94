#pragma once
// One of the user's tile grids over the game, configured as an entry of custom_grids ({"id",
// "name", ...}). Its tiles are GridWidget instances from the grid's own WidgetRegistry, each
// framed by a CellContainer at a column, row and spans of the grid; every tile is torn down
// before it leaves the grid.
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "overlay/overlay_widget.h"
#include "overlay/widget_registry.h"

class QLabel;

namespace quillane {

class CellContainer;
class DataClient;
class EventBus;
class ExchangeStore;
class GridWidget;
class HuntTracker;
class WidgetHotReload;

// One placed tile.
struct GridTile {
    std::string widget_id;
    std::shared_ptr<GridWidget> widget;
    CellContainer* cell = nullptr;
    int col = 0;
    int row = 0;
    int colspan = 1;
    int rowspan = 1;
};

class CustomGridOverlay : public OverlayWidget {
    Q_OBJECT

public:
    // The registry discovers its classes here (built-ins, then the plug-in folder of the options).
    CustomGridOverlay(std::string grid_id, SharedConfig& config, const std::string& config_path, EventBus& event_bus,
                      DataClient* data_client, ExchangeStore* exchange_store, HuntTracker* hunt_tracker,
                      OverlayManager* manager, WidgetRegistryOptions registry_options = {});
    ~CustomGridOverlay() override;

    const std::string& grid_id() const { return grid_id_; }
    QString title() const;
    void rename(const std::string& name);

    WidgetRegistry& registry() { return registry_; }
    WidgetHotReload& hot_reload() { return *hot_reload_; }
    // The hot reload of the plug-in files, on or off.
    void set_hotswap(bool on);

    // Makes an instance of the class from settings and places it; spans of 0 take the class's
    // defaults. Returns the tile, or null when the class made no instance.
    GridTile* add_widget(const GridWidgetClassPtr& cls, const Json& settings, int col, int row, int colspan = 0,
                         int rowspan = 0);
    // Places the class below the tiles already placed.
    GridTile* add_widget_below(const GridWidgetClassPtr& cls);
    // Tears down and removes one tile.
    void remove_tile(std::size_t index);
    // Tears every tile down (a failing teardown is logged and the rest still run).
    void teardown_widgets();
    // Re-creates every tile of the id from the class now registered under it, with its settings and
    // place kept, then saves the tiles once.
    void hot_swap(const std::string& widget_id);
    // Writes the tiles into the grid's entry and saves the configuration.
    void save_widgets();
    // Opens the picker and places the chosen class.
    void open_widget_picker();

    const std::vector<GridTile>& tiles() const { return tiles_; }
    int tile_pixels() const { return tile_pixels_; }

protected:
    // A grid's position lives in its own entry of custom_grids.
    void save_position() override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void place(GridTile& tile);

    std::string grid_id_;
    EventBus& bus_;
    DataClient* data_client_;
    ExchangeStore* exchange_store_;
    HuntTracker* hunt_tracker_;
    QLabel* title_ = nullptr;
    QWidget* canvas_ = nullptr;
    int cols_ = 12;
    int rows_ = 12;
    int tile_pixels_ = 20;
    WidgetRegistry registry_;
    std::vector<GridTile> tiles_;
    WidgetHotReload* hot_reload_ = nullptr;  // a child of the grid
};

}  // namespace quillane
