#pragma once
// One of the user's tile grids over the game, configured as an entry of custom_grids ({"id",
// "name", ...}). Each slot of the grid holds a tile widget that must be torn down before the
// grid is closed for good.
#include <QWidget>

#include <string>
#include <vector>

#include "overlay/overlay_widget.h"

class QLabel;
class QGridLayout;

namespace quillane {

class DataClient;
class EventBus;
class ExchangeStore;
class HuntTracker;

// A tile of a custom grid.
class GridTileWidget : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;
    // Ends the tile's subscriptions and timers.
    virtual void teardown() {}
};

class CustomGridOverlay : public OverlayWidget {
    Q_OBJECT

public:
    CustomGridOverlay(std::string grid_id, SharedConfig& config, const std::string& config_path, EventBus& event_bus,
                      DataClient* data_client, ExchangeStore* exchange_store, HuntTracker* hunt_tracker,
                      OverlayManager* manager);

    const std::string& grid_id() const { return grid_id_; }
    QString title() const;
    void rename(const std::string& name);
    // Places a tile in the next free slot; the grid owns it.
    void add_tile(GridTileWidget* tile);
    const std::vector<GridTileWidget*>& slot_widgets() const { return tiles_; }

protected:
    // A grid's position lives in its own entry of custom_grids.
    void save_position() override;

private:
    std::string grid_id_;
    EventBus& bus_;
    DataClient* data_client_;
    ExchangeStore* exchange_store_;
    HuntTracker* hunt_tracker_;
    QLabel* title_ = nullptr;
    QGridLayout* grid_ = nullptr;
    std::vector<GridTileWidget*> tiles_;
};

}  // namespace quillane
