#pragma once
// One of the user's tile grids over the game, configured as an entry of custom_grids (see
// custom_grid_layout.h). A 24 px title bar (grid icon, name, edit and hide buttons; a click
// without movement minifies) sits over the tile canvas. Each tile is a GridWidget instance from the
// grid's own WidgetRegistry, framed by a CellContainer at a column, row and spans of the grid. In
// edit mode tiles are dragged, resized by their edges and changed through a context menu, and a side
// panel beside the grid sets the tile size and grid size, adds tiles, imports and exports layout
// files and switches hot reload. Every change is saved at once.
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "overlay/grids/custom_grid_layout.h"
#include "overlay/grids/widget_registry.h"
#include "overlay/overlay_widget.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace quillane {

class CellContainer;
class CustomGridOverlay;
class DataClient;
class EventBus;
class ExchangeStore;
class GridWidget;
class HuntTracker;
class ToolFrame;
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
    // The span bounds of the tile's class.
    int min_colspan = 1;
    int max_colspan = 0;
    int min_rowspan = 1;
    int max_rowspan = 0;

    GridRect rect() const { return {col, row, colspan, rowspan}; }
};

// The dialogs a grid asks; tests answer them without showing anything.
struct GridDialogs {
    // (parent, title, default name, filter) -> chosen path; empty cancels.
    std::function<QString(QWidget*, const QString&, const QString&, const QString&)> save_file;
    std::function<QString(QWidget*, const QString&, const QString&)> open_file;
    // A Yes/No question: true for Yes.
    std::function<bool(QWidget*, const QString& title, const QString& text)> question;
    // A message box: "critical", "warning" or "information".
    std::function<void(QWidget*, const char* kind, const QString& title, const QString& text)> notice;
    // The widget picker: the chosen class, or null on cancel.
    std::function<GridWidgetClassPtr(QWidget*, WidgetRegistry&)> pick_widget;
};

// The tile canvas: paints the grid and hands its mouse to the grid's edit operations.
class GridCanvas : public QWidget {
public:
    GridCanvas(CustomGridOverlay& grid, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    CustomGridOverlay& grid_;
};

// The edit side panel: a frameless tool window beside the grid.
class GridEditPanel : public QWidget {
public:
    explicit GridEditPanel(CustomGridOverlay& grid);
    void show_values(int tile_size, int cols, int rows);

    std::vector<QPushButton*> size_buttons;
    QLabel* cols_label = nullptr;
    QLabel* rows_label = nullptr;
    QPushButton* add = nullptr;
    QPushButton* import = nullptr;
    QPushButton* exporter = nullptr;
    QCheckBox* hot_reload = nullptr;
    std::vector<QPushButton*> steppers;  // cols -, cols +, rows -, rows +
};

class CustomGridOverlay : public OverlayWidget {
    Q_OBJECT

public:
    // The registry discovers its classes here (built-ins, then the plug-in folder of the options).
    CustomGridOverlay(std::string grid_id, SharedConfig& config, const std::string& config_path, EventBus& event_bus,
                      DataClient* data_client, ExchangeStore* exchange_store, HuntTracker* hunt_tracker,
                      OverlayManager* manager, WidgetRegistryOptions registry_options = {}, GridDialogs dialogs = {});
    ~CustomGridOverlay() override;

    const std::string& grid_id() const { return grid_id_; }
    QString title() const;
    // Stores the name in the entry, shows it and saves.
    void rename(const std::string& name);

    WidgetRegistry& registry() { return registry_; }
    WidgetHotReload& hot_reload() { return *hot_reload_; }
    // The hot reload of the plug-in files, on or off.
    void set_hotswap(bool on);

    // Makes an instance of the class from settings and places it as given, without bounds or
    // overlap checks; spans of 0 take the class's defaults. Returns the tile, or null when the
    // class made no instance.
    GridTile* add_widget(const GridWidgetClassPtr& cls, const Json& settings, int col, int row, int colspan = 0,
                         int rowspan = 0);
    // Tears down and removes one tile (no save).
    void remove_tile(std::size_t index);
    // Tears every tile down (a failing teardown is logged and the rest still run).
    void teardown_widgets();
    // Re-creates every tile of the id from the class now registered under it, with its settings and
    // place kept, then saves the tiles once.
    void hot_swap(const std::string& widget_id);
    // Writes the tiles into the grid's entry and saves the configuration.
    void save_widgets();

    // Edit operations, each saving at once.
    void set_edit_mode(bool on);
    bool edit_mode() const { return edit_mode_; }
    // Picks a class and adds it at the target tile, or at the first free place without one.
    void add_widget_at(std::optional<std::pair<int, int>> target);
    void replace_slot(std::size_t index);
    void configure_slot(std::size_t index);
    void remove_slot(std::size_t index);
    // Moves a tile by one tile when the target is free.
    void move_slot(std::size_t index, int dcol, int drow);
    void set_tile_size(int index);
    void change_cols(int delta);
    void change_rows(int delta);
    void export_layout();
    void import_layout();

    void set_minified(bool minified);
    bool minified() const { return minified_; }
    QWidget* title_bar() const { return title_bar_; }

    const std::vector<GridTile>& tiles() const { return tiles_; }
    // The stored tiles this grid cannot place (their class is not registered: a plug-in declined,
    // removed, failed or built for another interface), as stored. Every save writes them back after
    // the placed tiles, so they return once their class loads again; an import replaces them.
    const std::vector<Json>& kept_slots() const { return kept_slots_; }
    int tile_pixels() const { return tile_pixels_; }
    int cols() const { return cols_; }
    int rows() const { return rows_; }
    GridCanvas* canvas() const { return canvas_; }
    GridEditPanel* edit_panel() const { return panel_; }
    QPushButton* edit_button() const { return edit_button_; }
    QPushButton* hide_button() const { return hide_button_; }
    // The tile under a canvas point, in canvas order; absent off the tiles.
    std::optional<std::size_t> slot_at(QPoint canvas_pos) const;
    // The context menu's actions for a canvas point, and the menu itself (shown when run is true).
    void open_context_menu(QPoint canvas_pos, QPoint global_pos);
    // Answers the next context menu with the entry of this text instead of showing it (tests).
    void set_menu_answer(std::function<QString(const QStringList& entries)> answer) {
        menu_answer_ = std::move(answer);
    }

protected:
    // A grid's position lives in its own entry of custom_grids.
    void save_position() override;
    void mousePressEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    // The edit panel goes and comes back with its grid.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class GridCanvas;
    friend class GridEditPanel;

    CustomGridEntry entry() const;
    void update_entry(const std::function<void(Json&)>& change);
    void apply_grid();
    void update_size();
    void place_panel();
    void place(GridTile& tile);
    std::vector<GridRect> rects() const;
    bool fits_elsewhere(const GridRect& r, std::size_t index) const;
    void restore();
    // Places a stored tile; false when its class is not registered or made no instance.
    bool place_from_slot(const GridLayoutSlot& slot, bool log_unknown);
    // Whether the grid holds GRID_MAX_TILES tiles, placed and kept.
    bool full() const;
    void show_panel_if_editing();
    // After the frame hid or showed the body: the window's size and the edit panel follow.
    void follow_minified(bool minified);
    void canvas_press(QMouseEvent* event);
    void canvas_move(QMouseEvent* event);
    void canvas_release(QMouseEvent* event);
    void canvas_double_click(QMouseEvent* event);
    void notice(const char* kind, const QString& title, const QString& text);
    bool ask(const QString& title, const QString& text);
    GridWidgetClassPtr pick();

    std::string grid_id_;
    EventBus& bus_;
    DataClient* data_client_;
    ExchangeStore* exchange_store_;
    HuntTracker* hunt_tracker_;
    GridDialogs dialogs_;
    ToolFrame* frame_ = nullptr;
    QWidget* title_bar_ = nullptr;
    QLabel* title_ = nullptr;
    QPushButton* edit_button_ = nullptr;
    QPushButton* hide_button_ = nullptr;
    QWidget* body_ = nullptr;
    GridCanvas* canvas_ = nullptr;
    GridEditPanel* panel_ = nullptr;  // a top-level window, made on first edit
    int cols_ = 12;
    int rows_ = 12;
    int tile_size_ = 0;
    int tile_pixels_ = 20;
    bool edit_mode_ = false;
    bool minified_ = false;
    WidgetRegistry registry_;
    std::vector<GridTile> tiles_;
    std::vector<Json> kept_slots_;
    WidgetHotReload* hot_reload_ = nullptr;  // a child of the grid

    // The canvas's interaction: one drag or one resize at a time.
    const GridWidget* dragged_ = nullptr;
    QPoint drag_offset_;
    const GridWidget* resized_ = nullptr;
    std::string resize_edge_;
    GridRect resize_start_;
    std::function<QString(const QStringList&)> menu_answer_;
};

}  // namespace quillane
