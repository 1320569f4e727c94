/*
 * Runs one tile grid: it looks up its entry by id, sizes a canvas from it and hosts widget
 * instances in cells on that canvas. A tile passes through create, setup, create_widget, its cell
 * and place, and is torn down before its cell goes. Columns, rows and spans count tiles and become
 * pixels through tile_pixels_. The constructor places no tiles; they come in through add_widget,
 * and save_widgets writes them back with the settings each instance reports. Exceptions from the
 * widgets' own calls are caught, so one failing widget does not stop the grid.
 */
#include "overlay/custom_grid_overlay.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>

#include "core/config.h"
#include "core/logging.h"
#include "overlay/cell_container.h"
#include "overlay/grid_widget.h"
#include "overlay/widget_hot_reload.h"
#include "overlay/widget_picker_dialog.h"

namespace quillane {
namespace {

// The pixel sizes of a tile, by the entry's tile_size.
constexpr int GRID_TILE_SIZES[] = {20, 30, 40};

const Logger& grid_log() {
    static const Logger& log = get_logger("CustomGrid");
    return log;
}

// Rethrowing is the way to reach the message inside an exception_ptr. The pointer must not be
// null, which holds for current_exception() inside a catch block.
std::string grid_error_text(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

CustomGridOverlay::CustomGridOverlay(std::string grid_id, SharedConfig& config, const std::string&, EventBus& event_bus,
                                     DataClient* data_client, ExchangeStore* exchange_store, HuntTracker* hunt_tracker,
                                     OverlayManager* manager, WidgetRegistryOptions registry_options)
    : OverlayWidget(config, "", manager),
      grid_id_(std::move(grid_id)),
      bus_(event_bus),
      data_client_(data_client),
      exchange_store_(exchange_store),
      hunt_tracker_(hunt_tracker),
      registry_(std::move(registry_options)) {
    auto* layout = new QVBoxLayout(container());
    title_ = new QLabel(container());
    title_->setStyleSheet("color: white; font-weight: bold;");
    canvas_ = new QWidget(container());
    layout->addWidget(title_);
    layout->addWidget(canvas_);
    // The entry is copied out, so the rest of the constructor works on its own data. A missing
    // entry yields an empty object: the title is then the id and the sizes take their defaults.
    Json entry = config_.read([&](const AppConfig& c) {
        for (const Json& e : c.custom_grids)
            if (e.is_object() && e.value("id", std::string()) == grid_id_) return e;
        return Json::object();
    });
    title_->setText(QString::fromStdString(entry.value("name", grid_id_)));
    // The grid list is free-form in the file: a position no screen has leaves the placement alone.
    if (auto p = entry.find("position"); p != entry.end() && p->is_array() && p->size() == 2) {
        // Fractions are cut off, so 100.7 counts as 100. Both coordinates must convert, or the
        // grid is not moved.
        const auto px = json_whole<int>((*p)[0], Fraction::Truncate);
        const auto py = json_whole<int>((*p)[1], Fraction::Truncate);
        if (px && py) {
            auto [x, y] = clamp_to_screens(*px, *py);
            move(x, y);
        }
    }
    // A value outside its range takes the fallback and is not clamped: 150 columns give 12, not
    // 100.
    auto whole = [&](const char* key, int fallback, int low, int high) {
        auto it = entry.find(key);
        if (it == entry.end()) return fallback;
        const auto value = json_whole<int>(*it, Fraction::Truncate);
        return value && *value >= low && *value <= high ? *value : fallback;
    };
    cols_ = whole("cols", 12, 1, 100);
    rows_ = whole("rows", 12, 1, 100);
    // The range 0 to 2 keeps the index inside the array. A tile_size of 1 gives 30 pixels, so 12
    // columns make a canvas 360 pixels wide.
    tile_pixels_ = GRID_TILE_SIZES[whole("tile_size", 0, 0, 2)];
    canvas_->setFixedSize(cols_ * tile_pixels_, rows_ * tile_pixels_);

    registry_.discover();
    hot_reload_ = new WidgetHotReload(
        registry_, [this](const std::string& id) { hot_swap(id); }, this);
}

CustomGridOverlay::~CustomGridOverlay() {
    // Switched off first, so that no swap replaces tiles while they are being torn down.
    hot_reload_->set_enabled(false);
    teardown_widgets();
    // The cells go before the instances they share, while the plug-ins are still loaded.
    for (GridTile& tile : tiles_) delete tile.cell;
    // With the cells gone, this drops the grid's own references to the instances. Cells left to
    // the QWidget base destructor would outlive registry_, which is a member and is destroyed
    // earlier.
    tiles_.clear();
}

QString CustomGridOverlay::title() const { return title_->text(); }

void CustomGridOverlay::rename(const std::string& name) { title_->setText(QString::fromStdString(name)); }

void CustomGridOverlay::set_hotswap(bool on) { hot_reload_->set_enabled(on); }

// Only a failed create gives up the tile. When setup or create_widget throws, the error is logged
// and the tile is still placed, with null content in the second case. The returned pointer leads
// into tiles_, so a later add or removal can invalidate it.
GridTile* CustomGridOverlay::add_widget(const GridWidgetClassPtr& cls, const Json& settings, int col, int row,
                                        int colspan, int rowspan) {
    if (!cls || cls->widget_id == GridWidget::WIDGET_ID) return nullptr;
    GridTile tile;
    tile.widget_id = cls->widget_id;
    try {
        tile.widget = cls->create(settings.is_object() ? settings : Json::object());
    } catch (...) {
        grid_log().error("Widget {} could not be made: {}", cls->widget_id, grid_error_text(std::current_exception()));
        return nullptr;
    }
    try {
        tile.widget->setup(WidgetContext{bus_, data_client_, exchange_store_, hunt_tracker_, &config_});
    } catch (...) {
        grid_log().error("Widget {} setup() failed: {}", cls->widget_id, grid_error_text(std::current_exception()));
    }
    QWidget* content = nullptr;
    try {
        content = tile.widget->create_widget(canvas_);
    } catch (...) {
        grid_log().error("Widget {} create_widget() failed: {}", cls->widget_id,
                         grid_error_text(std::current_exception()));
    }
    tile.cell = new CellContainer(tile.widget, content, QString::fromStdString(cls->display_name), canvas_);
    tile.col = std::max(0, col);
    tile.row = std::max(0, row);
    // A span of 0 with a class default of 3 gives 3; a default below 1 still gives 1, so a tile
    // covers at least one square.
    tile.colspan = std::max(1, colspan > 0 ? colspan : cls->default_colspan);
    tile.rowspan = std::max(1, rowspan > 0 ? rowspan : cls->default_rowspan);
    tiles_.push_back(std::move(tile));
    GridTile& placed = tiles_.back();
    place(placed);
    placed.cell->show();
    return &placed;
}

GridTile* CustomGridOverlay::add_widget_below(const GridWidgetClassPtr& cls) {
    int row = 0;
    // The lowest bottom edge wins: a tile at row 2 with a rowspan of 3 ends at 5, so the new one
    // starts at row 5. An empty grid starts at row 0.
    for (const GridTile& tile : tiles_) row = std::max(row, tile.row + tile.rowspan);
    return add_widget(cls, Json::object(), 0, row);
}

void CustomGridOverlay::place(GridTile& tile) {
    const int width = tile.colspan * tile_pixels_;
    const int height = tile.rowspan * tile_pixels_;
    tile.cell->setGeometry(tile.col * tile_pixels_, tile.row * tile_pixels_, width, height);
    // QRect's right() and bottom() are the last pixel inside, hence the + 1. At 20 pixels a tile
    // at column 11 spanning 3 ends at pixel 279, so a canvas of 240 grows to 280. The canvas never
    // shrinks here.
    canvas_->setFixedSize(std::max(canvas_->width(), tile.cell->geometry().right() + 1),
                          std::max(canvas_->height(), tile.cell->geometry().bottom() + 1));
    try {
        tile.widget->on_resize(width, height);
    } catch (...) {
        // A widget that fails to rescale is still placed.
    }
}

void CustomGridOverlay::remove_tile(std::size_t index) {
    if (index >= tiles_.size()) return;
    // Moved out before the erase, so the instance lives through its teardown while the list no
    // longer shows it. The change is not saved here; that takes a call to save_widgets.
    GridTile tile = std::move(tiles_[index]);
    tiles_.erase(tiles_.begin() + static_cast<std::ptrdiff_t>(index));
    try {
        tile.widget->teardown();
    } catch (...) {
        grid_log().warning("Widget {} teardown() failed: {}", tile.widget_id,
                           grid_error_text(std::current_exception()));
    }
    tile.cell->hide();
    // Deferred, since the removal may come from an event of the cell itself; hiding it makes it
    // disappear at once.
    tile.cell->deleteLater();
}

// Stops the widgets but leaves the tiles in the list and their cells on the canvas.
void CustomGridOverlay::teardown_widgets() {
    for (GridTile& tile : tiles_) {
        try {
            tile.widget->teardown();
        } catch (...) {
            // A tile that fails to stop must not keep the others running.
            grid_log().warning("Widget {} teardown() failed: {}", tile.widget_id,
                               grid_error_text(std::current_exception()));
        }
    }
}

void CustomGridOverlay::hot_swap(const std::string& widget_id) {
    GridWidgetClassPtr cls = registry_.get_by_id(widget_id);
    // An id that is no longer registered leaves its running tiles as they are.
    if (!cls) return;
    // The tiles to re-create, taken first: the new tiles join the end of the list.
    std::vector<const GridWidget*> targets;
    for (const GridTile& tile : tiles_)
        if (tile.widget_id == widget_id) targets.push_back(tile.widget.get());
    // The pointers are only compared, never followed. Positions in the list would not do, because
    // each round erases one tile and appends another.
    for (const GridWidget* target : targets) {
        auto it =
            std::find_if(tiles_.begin(), tiles_.end(), [&](const GridTile& t) { return t.widget.get() == target; });
        if (it == tiles_.end()) continue;
        Json settings;
        try {
            // Read before the teardown, while the old instance is still running; if it throws, the
            // new one starts from empty settings.
            settings = it->widget->get_config();
        } catch (...) {
            settings = Json::object();
        }
        // Keeps the old instance alive through its teardown and carries the place and spans over
        // to add_widget.
        GridTile old = std::move(*it);
        tiles_.erase(it);
        try {
            old.widget->teardown();
        } catch (...) {
            grid_log().warning("Hotswap teardown failed for {}: {}", widget_id,
                               grid_error_text(std::current_exception()));
        }
        old.cell->hide();
        old.cell->deleteLater();
        add_widget(cls, settings, old.col, old.row, old.colspan, old.rowspan);
    }
    if (!targets.empty()) save_widgets();
}

// A widget whose get_config throws or returns no object is stored with empty settings, so its
// place is not lost. The list is complete before the update starts, so no widget code runs inside
// the update.
void CustomGridOverlay::save_widgets() {
    Json widgets = Json::array();
    for (const GridTile& tile : tiles_) {
        Json settings;
        try {
            settings = tile.widget->get_config();
        } catch (...) {
            settings = Json::object();
        }
        if (!settings.is_object()) settings = Json::object();
        widgets.push_back(Json{{"id", tile.widget_id},
                               {"col", tile.col},
                               {"row", tile.row},
                               {"colspan", tile.colspan},
                               {"rowspan", tile.rowspan},
                               {"config", std::move(settings)}});
    }
    config_.update([&](AppConfig& c) {
        for (Json& e : c.custom_grids)
            if (e.is_object() && e.value("id", std::string()) == grid_id_) e["widgets"] = widgets;
    });
    config_.save();
}

void CustomGridOverlay::open_widget_picker() {
    WidgetPickerDialog picker(registry_, this);
    if (picker.exec() != QDialog::Accepted || !picker.selected_class()) return;
    // Nothing is saved when the class could not be made into a tile.
    if (add_widget_below(picker.selected_class())) save_widgets();
}

void CustomGridOverlay::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* add = menu.addAction(QString::fromUtf8("Add Widget\u2026"));
    // A dismissed menu returns null, which never equals the action.
    if (menu.exec(event->globalPos()) == add) open_widget_picker();
}

void CustomGridOverlay::closeEvent(QCloseEvent* event) {
    // Nothing in this class switches the reload on again by itself; after a close that takes
    // set_hotswap.
    hot_reload_->set_enabled(false);
    OverlayWidget::closeEvent(event);
}

void CustomGridOverlay::save_position() {
    QPoint p = pos();
    config_.update([&](AppConfig& c) {
        // Stored as [x, y], the form the constructor reads back; the entry's other keys stay
        // untouched.
        for (Json& e : c.custom_grids)
            if (e.is_object() && e.value("id", std::string()) == grid_id_) e["position"] = Json::array({p.x(), p.y()});
    });
    config_.save();
}

}  // namespace quillane
